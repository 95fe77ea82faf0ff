/*
 * Lists every file below a root folder in one walk of its folders and keeps each file's folded
 * relative name and size in an open-addressed hash table, so Contains and SizeOf never ask the
 * disk. Scan drives the walk with a stack of pending folders and hands each kept file to Add,
 * which stores names in fixed blocks and indexes them. Find folds the asked name the same way and
 * probes the same table. Files with a temporary suffix go to a separate list that
 * RemoveTemporaries uses up.
 */
#include "update/lists/InstalledFiles.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <utility>
#include <vector>

#include "afx/ScopedWin.h"
#include "update/lists/ResourcePath.h"
#include "util/FileUtils.h"

namespace {

// Folder links (junctions, symbolic links) are followed, so a player's moved
// sub-folder still counts; the depth bound ends a link that points back up its
// own tree. Nothing is deleted through a link, though: it may lead out of the
// game root, to files that are not the launcher's.
const size_t kMaxDepth = 64;

// One folder still to be listed; they sit on a stack, so folders are read depth first.
struct PendingFolder {
    std::wstring relative;  // to the root, ending in "\" unless empty
    size_t depth;
    bool throughLink;       // reached through a reparse point
};

}  // namespace

bool InstalledFiles::Scan(const std::wstring& root, const std::wstring& collectBelow, size_t expectedFiles,
                          const std::function<bool()>& keepGoing) {
    Clear();
    files_.reserve(expectedFiles);
    // This picks the smallest power of two, at least 16, holding twice the expected files, so Add
    // need not grow the table during the scan: 100 expected files give 256 slots. The masks in Add
    // and Find rely on the size being a power of two.
    size_t slots = 16;
    while (slots < 2 * expectedFiles) slots *= 2;
    slots_.assign(slots, 0);
    temporaries_.clear();
    const std::wstring prefix = FoldResourceName(collectBelow);
    std::vector<PendingFolder> pending{{std::wstring(), 0, false}};
    std::wstring path;  // a file's path relative to the root, folded where it is
    while (!pending.empty()) {
        // This is checked once per folder, not per file.
        if (keepGoing && !keepGoing()) return false;
        PendingFolder folder = std::move(pending.back());
        pending.pop_back();
        WIN32_FIND_DATAW found;
        ScopedFindHandle search(::FindFirstFileExW((LongPathForm(root + folder.relative) + L"*").c_str(),
                                                   FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                                   FIND_FIRST_EX_LARGE_FETCH));
        // A folder that cannot be opened is skipped without failing the scan.
        if (!search.IsValid()) continue;
        do {
            const wchar_t* name = found.cFileName;
            // Skips "." and "..", which would list the folder itself and its parent again.
            if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) continue;
            path.assign(folder.relative).append(name);
            const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // The root is depth 0, so folders down to depth 63 are listed and anything deeper,
                // including the repeats of a looping link, is left out.
                if (folder.depth + 1 < kMaxDepth) {
                    // The link mark passes down, so everything below a link stays marked.
                    pending.push_back({path + L'\\', folder.depth + 1, folder.throughLink || link});
                }
                continue;
            }
            // This is tested before folding, so the stored full path keeps the case it has on
            // disk.
            if (HasTemporarySuffix(path)) {
                if (!folder.throughLink && !link) temporaries_.push_back(root + path);
                continue;
            }
            // The path is folded after the temporary test, because the prefix and every stored key
            // are folded forms.
            FoldResourceNameInPlace(&path[0], path.size());
            // Only paths starting with the folded collectBelow are kept, with that prefix cut off;
            // an empty prefix keeps every file.
            if (path.compare(0, prefix.size(), prefix) == 0) {
                Add(std::wstring_view(path).substr(prefix.size()),
                    (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
            }
        } while (::FindNextFileW(search.Get(), &found));
    }
    return true;
}

void InstalledFiles::Add(std::wstring_view folded, uint64_t size) {
    // At most half the slots taken, so a search ends soon at a free one.
    if (2 * (files_.size() + 1) > slots_.size()) {
        // The table doubles, to at least 16 slots, and is rebuilt from the stored hashes, so no
        // name is hashed again.
        std::vector<uint32_t> slots(std::max<size_t>(16, 2 * slots_.size()), 0);
        const size_t mask = slots.size() - 1;
        for (size_t i = 0; i < files_.size(); ++i) {
            size_t slot = files_[i].hash & mask;
            while (slots[slot] != 0) slot = (slot + 1) & mask;
            slots[slot] = static_cast<uint32_t>(i + 1);
        }
        slots_.swap(slots);
    }
    // Find must hash the folded text the same way, or the name is never found.
    const uint32_t hash = static_cast<uint32_t>(std::hash<std::wstring_view>()(folded));
    const size_t mask = slots_.size() - 1;
    size_t slot = hash & mask;
    for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
        FileRecord& held = files_[slots_[slot] - 1];
        if (held.hash == hash && std::wstring_view(held.name, held.length) == folded) {
            held.size = size;
            return;
        }
    }
    const size_t kBlockChars = 32768;
    // A name that does not fit in the last block's remainder starts a new block of at least 32768
    // characters, and the old remainder goes unused. Blocks never move, so earlier name pointers
    // stay valid.
    if (blockSize_ - blockUsed_ < folded.size()) {
        blockSize_ = std::max(kBlockChars, folded.size());
        nameBlocks_.emplace_back(new wchar_t[blockSize_]);
        blockUsed_ = 0;
    }
    // An empty name takes no block room.
    const wchar_t* name = L"";
    if (!folded.empty()) {
        wchar_t* place = nameBlocks_.back().get() + blockUsed_;
        std::wmemcpy(place, folded.data(), folded.size());
        blockUsed_ += folded.size();
        name = place;
    }
    files_.push_back(FileRecord{name, static_cast<uint32_t>(folded.size()), hash, size});
    // The free slot that ended the probe above.
    slots_[slot] = static_cast<uint32_t>(files_.size());
}

void InstalledFiles::Clear() {
    files_.clear();
    slots_.clear();
    nameBlocks_.clear();
    blockUsed_ = 0;
    blockSize_ = 0;
}

const uint64_t* InstalledFiles::Find(std::wstring_view name) const {
    // slots_ may be empty before any Scan, and the mask below needs it non-empty.
    if (files_.empty()) return nullptr;
    // Folded in a buffer kept for it: the comparison asks once per listed name.
    folded_.assign(name);
    if (!folded_.empty()) FoldResourceNameInPlace(&folded_[0], folded_.size());
    const uint32_t hash = static_cast<uint32_t>(std::hash<std::wstring_view>()(folded_));
    const size_t mask = slots_.size() - 1;
    // The table is never more than half full, so a free slot always ends the probe.
    for (size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const FileRecord& held = files_[slots_[slot] - 1];
        if (held.hash == hash && std::wstring_view(held.name, held.length) == folded_) return &held.size;
    }
    return nullptr;
}

bool InstalledFiles::Contains(std::wstring_view name) const { return Find(name) != nullptr; }

uint64_t InstalledFiles::SizeOf(std::wstring_view name) const {
    const uint64_t* size = Find(name);
    // A missing file and an empty one both give 0; Contains tells them apart.
    return size ? *size : 0;
}

std::wstring InstalledFiles::TemporaryPathKey(const std::wstring& path) {
    const wchar_t kLongPrefix[] = L"\\\\?\\";
    // The long-path prefix is dropped before folding, so the plain and the prefixed form of the
    // same path give one key.
    bool prefixed = path.compare(0, 4, kLongPrefix) == 0;
    return FoldResourceName(prefixed ? path.substr(4) : path);
}

size_t InstalledFiles::RemoveTemporaries(const std::unordered_set<std::wstring>& keep) {
    size_t removed = 0;
    for (const std::wstring& path : temporaries_) {
        if (keep.count(TemporaryPathKey(path))) continue;
        if (::DeleteFileW(LongPathForm(path).c_str())) ++removed;
    }
    // The list is dropped whether or not each delete worked, so a failed file is not tried again
    // before the next Scan.
    temporaries_.clear();
    return removed;
}
