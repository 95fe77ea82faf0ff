/*
 * Builds a compact, name-sorted list. Add appends each name, and any MD5 kept as text, to the
 * shared text_, and stores each folder once through folderIndex_. A fixed Record holds offsets
 * into these. Seal drops the building map, sorts by name when needed and removes later duplicates.
 * Find binary-searches by name, so it relies on Seal having run, and operator[] rebuilds an entry
 * as views into the stored texts.
 */
#include "update/lists/CdnResourceList.h"

#include <algorithm>

#include "util/DebugTrace.h"

void CdnResourceList::Reserve(size_t entries, size_t textChars) {
    records_.reserve(entries);
    text_.reserve(textChars);
}

bool CdnResourceList::Add(std::wstring_view name, std::wstring_view md5, std::wstring_view remoteFolder,
                          int64_t offset, uint32_t size) {
    Record record;
    // For forms other than kText, Read fills md5Bytes; a kText MD5 keeps its characters in text_
    // right after the name.
    const Md5View::Form form = Md5View::Read(md5, record.md5Bytes);
    const size_t textChars = name.size() + (form == Md5View::kText ? md5.size() : 0);
    // nameLength is a 30-bit field, and record offsets are 32-bit. Comparing against UINT32_MAX
    // minus the used size keeps the sum itself from overflowing.
    if (name.size() >= (size_t{1} << kNameLengthBits) || textChars >= UINT32_MAX - text_.size()) return false;
    // Entries of one package usually arrive together, so the same folder skips the hash lookup;
    // UINT32_MAX means no folder has been added since Clear or Seal.
    if (lastFolder_ == UINT32_MAX || folders_[lastFolder_] != remoteFolder) {
        std::wstring folder(remoteFolder);
        auto found = folderIndex_.find(folder);
        if (found == folderIndex_.end()) {
            // The new index is folders_.size() before the push, so it matches the folder's
            // position.
            found = folderIndex_.emplace(folder, static_cast<uint32_t>(folders_.size())).first;
            folders_.push_back(std::move(folder));
        }
        lastFolder_ = found->second;
    }
    record.offset = offset;
    record.name = static_cast<uint32_t>(text_.size());
    record.nameLength = static_cast<uint32_t>(name.size());
    record.md5Form = form;
    record.folder = lastFolder_;
    record.size = size;
    text_.append(name);
    if (form == Md5View::kText) {
        record.md5Length = static_cast<uint32_t>(md5.size());
        text_.append(md5);
    }
    records_.push_back(record);
    return true;
}

void CdnResourceList::Seal(const wchar_t* tracePrefix) {
    std::unordered_map<std::wstring, uint32_t>().swap(folderIndex_);
    lastFolder_ = UINT32_MAX;
    auto byName = [this](const Record& a, const Record& b) { return NameOf(a) < NameOf(b); };
    // The packer writes its lists in name order: then one look tells.
    if (!std::is_sorted(records_.begin(), records_.end(), byName)) {
        // A stable sort keeps same-name entries in Add order, so the removal below keeps the first
        // one added.
        std::stable_sort(records_.begin(), records_.end(), byName);
    }
    auto kept = records_.begin();
    for (auto next = records_.begin(); next != records_.end(); ++next) {
        // Compares against the last kept record, so in a, b, b, b, c the three b's become one,
        // with two traces.
        if (next != records_.begin() && NameOf(*next) == NameOf(*(kept - 1))) {
            DebugTrace(tracePrefix + std::wstring(NameOf(*next)));
            continue;
        }
        *kept++ = *next;
    }
    // Text of dropped entries stays in text_, unused.
    records_.erase(kept, records_.end());
    // Room reserved beyond what was used is never touched, so it takes no
    // memory; trimming it would copy megabytes into fresh pages, which costs
    // more than all the rest of the reading on some machines.
}

void CdnResourceList::Assign(const std::vector<ResoureConfigInfo>& entries, const wchar_t* tracePrefix) {
    Clear();
    for (const ResoureConfigInfo& entry : entries) {
        if (!Add(entry.name, entry.md5, entry.remoteFolder, entry.offset, entry.size)) {
            // The trace shows at most the first 260 characters of the name.
            DebugTrace(tracePrefix + entry.name.substr(0, 260));
        }
    }
    Seal(tracePrefix);
}

void CdnResourceList::Clear() {
    // Swapping with empty containers frees their memory, which clear() would keep.
    std::wstring().swap(text_);
    std::vector<Record>().swap(records_);
    std::vector<std::wstring>().swap(folders_);
    std::unordered_map<std::wstring, uint32_t>().swap(folderIndex_);
    lastFolder_ = UINT32_MAX;
}

CdnListEntry CdnResourceList::operator[](size_t index) const {
    const Record& record = records_[index];
    CdnListEntry entry;
    entry.name = NameOf(record);
    const Md5View::Form form = static_cast<Md5View::Form>(record.md5Form);
    if (form == Md5View::kText) {
        entry.md5 = Md5View::OfText(std::wstring_view(text_.data() + record.name + record.nameLength, record.md5Length));
    } else {
        entry.md5 = Md5View::OfBytes(record.md5Bytes, form);
    }
    entry.remoteFolder = folders_[record.folder];
    entry.offset = record.offset;
    entry.size = record.size;
    return entry;
}

bool CdnResourceList::Find(std::wstring_view name, CdnListEntry* entry) const {
    // lower_bound gives the first name not less than the key; the equality check rejects a near
    // miss.
    auto found = std::lower_bound(records_.begin(), records_.end(), name,
                                  [this](const Record& record, std::wstring_view key) { return NameOf(record) < key; });
    if (found == records_.end() || NameOf(*found) != name) return false;
    *entry = (*this)[static_cast<size_t>(found - records_.begin())];
    return true;
}
