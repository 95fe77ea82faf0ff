#include "update/lists/ResourceListCheck.h"

#include <windows.h>
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <functional>
#include <memory>
#include <vector>

#include "update/lists/ResourcePath.h"
#include "util/FileUtils.h"
#include "util/TextEncoding.h"

namespace {

const size_t kMd5Digits = 32;

bool IsHexDigits(std::wstring_view field, size_t count) {
    if (field.size() != count) return false;
    for (wchar_t c : field) {
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'))) return false;
    }
    return true;
}

// Plain decimal digits whose value is at most max.
bool ParseDigits(std::wstring_view field, uint64_t max, uint64_t* value) {
    if (field.empty()) return false;
    uint64_t v = 0;
    for (wchar_t c : field) {
        if (c < L'0' || c > L'9') return false;
        uint64_t digit = static_cast<uint64_t>(c - L'0');
        if (v > (max - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

std::wstring_view Trimmed(std::wstring_view text) {
    while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsWhiteSpace(text.back())) text.remove_suffix(1);
    return text;
}

const size_t kMaxFields = 6;

// The fields between single "=" signs, trimmed, seen in place: a list runs to
// a hundred thousand lines, read on every launch. False unless there are five
// or six and none is empty.
bool SplitFields(std::wstring_view line, std::wstring_view (&fields)[kMaxFields], size_t* count) {
    *count = 0;
    for (;;) {
        size_t end = line.find(L'=');
        std::wstring_view field = Trimmed(line.substr(0, end));
        if (field.empty() || *count == kMaxFields) return false;
        fields[(*count)++] = field;
        if (end == std::wstring_view::npos) break;
        line.remove_prefix(end + 1);
    }
    return *count >= 5;
}

// Whether Windows can hold the file and its temporary file beside it: no name
// in the entry's name longer than 255 characters (the last with the temporary
// suffix), the whole path (root, then name) shorter than 32,767 in the long
// form ResourcePathUnder gives.
bool FitsWindowsPath(const std::wstring& root, std::wstring_view name) {
    const size_t kMaxName = 255;
    const size_t kMaxPath = 32767;
    const size_t suffix = wcslen(kResourceTemporarySuffix);
    const size_t length = root.size() + name.size();
    if (LongPathPrefixLength(root, length) + length + suffix >= kMaxPath) return false;
    size_t start = 0;
    for (;;) {
        size_t end = name.find_first_of(L"\\/", start);
        size_t segment = (end == std::wstring_view::npos ? name.size() : end) - start;
        if (end == std::wstring_view::npos) return segment + suffix <= kMaxName;
        if (segment > kMaxName) return false;
        start = end + 1;
    }
}

// The files the entries land in, each once, with the launcher's own files
// among them: an entry is refused when its file is already there. A file is
// known by its path as Windows compares it (FoldResourceName), relative to
// the root that holds the other (a launcher entry "game\\a" and a game entry
// "a" are one file when the game folder is "game\\" under the launcher's).
// An open-addressed table finds them, and a name is read back from the list
// that holds it only when its hash is met again: no allocation and no second
// copy of the names, for a hundred thousand of them on every launch. Each
// slot's byte of hash lies apart from its file, in an array small enough to
// stay in the processor's cache: a new name (nearly every one) is told from
// those held without a miss on the larger array, which it only writes.
class LandingFiles {
public:
    enum Outcome { kNew, kTaken, kOwn };

    // expected: how many entries may come. A name found new lands in its
    // list of entries next, as that list's next entry, where it is read back.
    LandingFiles(const CdnListTargets& targets, size_t expected, const CdnListEntries* entries) : entries_(entries) {
        const std::wstring launcher = FoldResourceName(targets.launcherRoot);
        const std::wstring game = FoldResourceName(targets.resourceFilesFolder);
        if (game.compare(0, launcher.size(), launcher) == 0) {
            rootParts_[1] = game.substr(launcher.size());
        } else if (launcher.compare(0, game.size(), game) == 0) {
            rootParts_[0] = launcher.substr(game.size());
        } else {
            // Apart: never one file. The marks cannot be in a name.
            rootParts_[0] = std::wstring(1, L'\x01');
            rootParts_[1] = std::wstring(1, L'\x02');
        }
        size_t slots = 16;
        while (slots < 2 * (expected + targets.ownFiles.size())) slots *= 2;
        tags_.assign(slots, 0);
        // Read only where a tag is set, so never cleared.
        files_.reset(new uint32_t[slots]);
        for (const std::wstring& file : targets.ownFiles) {
            const std::wstring path = FoldResourceName(file);
            for (int root = 0; root < 2; ++root) {
                const std::wstring& folder = root == 0 ? launcher : game;
                if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0) {
                    candidate_ = rootParts_[root] + path.substr(folder.size());
                    own_.push_back(candidate_);
                    Insert(kOwnMark | static_cast<uint32_t>(own_.size() - 1));
                    break;
                }
            }
        }
    }

    // root: 0 the launcher's, 1 the game's; name as listed.
    Outcome Add(int root, std::wstring_view name) {
        candidate_.assign(rootParts_[root]);
        const size_t named = candidate_.size();
        candidate_.append(name);
        FoldResourceNameInPlace(&candidate_[named], name.size());
        // Lists hold fewer than 2^30 entries: their texts stay under 4 G characters.
        const size_t index = (root == 0 ? entries_->launcher : entries_->game).Size();
        return Insert(static_cast<uint32_t>(root) << kRootShift | static_cast<uint32_t>(index));
    }

private:
    static const uint32_t kOwnMark = 1u << 31;
    static const int kRootShift = 30;
    static const uint32_t kIndexMask = (1u << kRootShift) - 1;

    // Adds candidate_ as the file of that code (kOwnMark | index in own_, or
    // root << kRootShift | index in the root's list) unless it is there.
    Outcome Insert(uint32_t code) {
        const uint32_t hash = static_cast<uint32_t>(std::hash<std::wstring_view>()(candidate_));
        // The tag comes from the hash's top byte, the slot from its low bits.
        const uint8_t tag = static_cast<uint8_t>(1 + (hash >> 24) % 255);
        const size_t mask = tags_.size() - 1;
        for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            if (tags_[slot] == 0) {
                tags_[slot] = tag;
                files_[slot] = code;
                return kNew;
            }
            if (tags_[slot] == tag && HeldPath(files_[slot]) == candidate_) {
                return (files_[slot] & kOwnMark) != 0 ? kOwn : kTaken;
            }
        }
    }

    // The folded path of a file in the table.
    const std::wstring& HeldPath(uint32_t code) {
        if (code & kOwnMark) return own_[code & ~kOwnMark];
        const int root = static_cast<int>(code >> kRootShift);
        const std::wstring_view name = (root == 0 ? entries_->launcher : entries_->game)[code & kIndexMask].name;
        held_.assign(rootParts_[root]);
        const size_t named = held_.size();
        held_.append(name);
        FoldResourceNameInPlace(&held_[named], name.size());
        return held_;
    }

    const CdnListEntries* entries_;
    std::wstring rootParts_[2];
    std::vector<std::wstring> own_;  // the own files' folded paths
    std::vector<uint8_t> tags_;          // per slot: 0 free, else 1..255 from the file's hash
    std::unique_ptr<uint32_t[]> files_;  // per slot with a tag: the file's code
    std::wstring candidate_;  // the folded path being added
    std::wstring held_;       // a listed file's folded path, read back
};

// The fault of one line, given the files earlier lines land in; without one,
// the entry is added to the list of its root.
CdnListFault CheckLine(std::wstring_view line, const CdnListTargets& targets, LandingFiles* landing,
                       CdnListEntries* entries) {
    std::wstring_view fields[kMaxFields];
    size_t count = 0;
    if (!SplitFields(line, fields, &count)) return CdnListFault::Fields;
    if (!IsHexDigits(fields[1], kMd5Digits)) return CdnListFault::Md5;
    uint64_t offset = 0;
    uint64_t size = 0;
    if (!ParseDigits(fields[3], INT64_MAX, &offset) || !ParseDigits(fields[4], UINT32_MAX, &size) ||
        size > static_cast<uint64_t>(INT64_MAX) - offset) {
        return CdnListFault::Number;
    }
    // IsSafeResourceName refuses temporary files' names too.
    const std::wstring_view name = fields[0];
    if (!IsSafeResourceName(name)) return CdnListFault::Name;
    const bool launcher = count > 5 && IsLauncherCategory(fields[5]);
    if (size == 0 || !FitsWindowsPath(launcher ? targets.launcherRoot : targets.resourceFilesFolder, name)) {
        return CdnListFault::Uninstallable;
    }
    switch (landing->Add(launcher ? 0 : 1, name)) {
        case LandingFiles::kOwn: return CdnListFault::OwnFile;
        case LandingFiles::kTaken: return CdnListFault::Duplicate;
        case LandingFiles::kNew: break;
    }
    // The path check above and the reader's limit on the whole text keep
    // every entry within what a list holds.
    if (!(launcher ? entries->launcher : entries->game)
             .Add(name, fields[1], fields[2], static_cast<int64_t>(offset), static_cast<uint32_t>(size))) {
        return CdnListFault::Uninstallable;
    }
    return CdnListFault::None;
}

// Breaks lines, in a text of either width, as the list's lines are counted:
// CR LF, a lone CR and a lone LF each end one.
template <typename Char>
size_t LineBreaks(std::basic_string_view<Char> all) {
    size_t feeds = 0;
    size_t returns = 0;
    for (Char c : all) {
        feeds += c == Char('\n');
        returns += c == Char('\r');
    }
    return feeds > returns ? feeds : returns;
}

// Reads the lines of all (UTF-16 text, or UTF-8 bytes that toText decodes a
// line at a time) into entries. textChars: at least the UTF-16 length of all.
template <typename Char, typename ToText>
CdnListCheck ReadLines(std::basic_string_view<Char> all, size_t textChars, ToText toText,
                       const CdnListTargets& targets, CdnListEntries* entries) {
    CdnListCheck check;
    entries->game.Clear();
    entries->launcher.Clear();
    // Texts are held by offsets of 32 bits here and in the lists; no list comes near.
    if (textChars >= UINT32_MAX) {
        check.fault = CdnListFault::Fields;
        check.line = 1;
        return check;
    }
    // Sized once for every line, so nothing grows (and copies) on the way.
    const size_t breaks = 1 + LineBreaks(all);
    LandingFiles landing(targets, breaks, entries);
    // The game's entries are nearly all of them; the few launcher files grow
    // their list as they come.
    entries->game.Reserve(breaks, textChars);
    int blank = 0;  // the first blank line, counted from 1, if any
    int number = 0;
    for (size_t start = 0; start < all.size();) {
        size_t end = start;
        while (end < all.size() && all[end] != Char('\r') && all[end] != Char('\n')) ++end;
        const std::wstring_view line = toText(all.substr(start, end - start));
        if (end < all.size() && all[end] == Char('\r') && end + 1 < all.size() && all[end + 1] == Char('\n')) ++end;
        start = end + 1;
        ++number;
        if (Trimmed(line).empty()) {
            if (blank == 0) blank = number;
            continue;
        }
        CdnListFault fault = blank != 0 ? CdnListFault::BlankLine : CheckLine(line, targets, &landing, entries);
        if (fault != CdnListFault::None) {
            check.fault = fault;
            check.line = fault == CdnListFault::BlankLine ? blank : number;
            if (fault != CdnListFault::BlankLine) check.lineText.assign(line);
            entries->game.Clear();
            entries->launcher.Clear();
            return check;
        }
    }
    // A line that names a file twice was refused above, so nothing is traced here.
    entries->game.Seal(L"");
    entries->launcher.Seal(L"");
    return check;
}

}  // namespace

CdnListCheck ReadCdnResourceList(const std::wstring& text, const CdnListTargets& targets, CdnListEntries* entries) {
    return ReadLines(std::wstring_view(text), text.size(), [](std::wstring_view line) { return line; }, targets,
                     entries);
}

CdnListCheck ReadCdnResourceList(const std::string& bytes, const CdnListTargets& targets, CdnListEntries* entries) {
    if (!IsWellFormedUtf8(bytes.data(), bytes.size())) {
        // An ANSI list, or UTF-8 with faults: decoded whole, as ReceivedBytesToText reads it.
        return ReadCdnResourceList(ReceivedBytesToText(bytes), targets, entries);
    }
    // Well-formed UTF-8 decodes line by line to what the whole would give (no
    // sequence holds a line break): one pass over the bytes, with no second
    // copy of a list of megabytes.
    std::wstring decoded;
    auto toText = [&decoded](std::string_view line) {
        DecodeWellFormedUtf8(line.data(), line.size(), &decoded);
        return std::wstring_view(decoded);
    };
    return ReadLines(std::string_view(bytes), bytes.size(), toText, targets, entries);
}
