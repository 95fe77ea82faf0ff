#include "update/lists/ResourceList.h"

#include <cwchar>
#include <cstdlib>

#include "util/DebugTrace.h"
#include "util/TextEncoding.h"

namespace {

// Columns 4 and 5 read like the C library's base-10 conversions: optional sign,
// digits up to the first other character, 0 without a digit, saturation. A
// field is read where it stands.
int64_t ParseInt64(const wchar_t* field) { return static_cast<int64_t>(std::wcstoll(field, nullptr, 10)); }

static_assert(sizeof(long) == 4, "wcstol must saturate at the 32-bit limits");
int32_t ParseInt32(const wchar_t* field) { return static_cast<int32_t>(std::wcstol(field, nullptr, 10)); }

void AppendEntryLine(std::wstring_view name, std::wstring_view md5, std::wstring* out) {
    out->append(name).append(L"=").append(md5).append(L"\r\n");
}

void AppendInstalledLine(std::wstring_view name, const Md5Text& md5, std::wstring* out) {
    out->append(name).append(L"=");
    md5.AppendTo(out);
    out->append(L"\r\n");
}

}  // namespace

namespace {

const int kListFields = 6;  // columns past the sixth are ignored

// Calls take(fields, count) for each line of a list text with at least two
// fields. A run of CR/LF is one separator; a line of blanks ends the list (the
// walk stops at the first token that is empty after trimming). Lists run to a
// hundred thousand lines, so fields are seen in place, not copied out first.
// TakeListLine does it for one line, trimmed and not empty.
template <typename Take>
void TakeListLine(const wchar_t* line, const wchar_t* lineEnd, Take& take) {
    std::wstring_view fields[kListFields];
    int count = 0;
    auto isEquals = [](wchar_t c) { return c == L'='; };
    ForEachToken(line, lineEnd, isEquals, [&fields, &count](const wchar_t* first, const wchar_t* last) {
        if (count == kListFields) return false;
        fields[count++] = std::wstring_view(first, static_cast<size_t>(last - first));
        return true;
    });
    if (count >= 2) take(fields, count);
}

template <typename Take>
void ForEachListLine(const std::wstring& text, Take take) {
    const wchar_t* begin = text.data();
    auto isLineBreak = [](wchar_t c) { return c == L'\r' || c == L'\n'; };
    ForEachToken(begin, begin + text.size(), isLineBreak, [&take](const wchar_t* line, const wchar_t* lineEnd) {
        TakeListLine(line, lineEnd, take);
        return true;
    });
}

// The same for the text of UTF-8 bytes as Utf8BytesToText reads them.
// Well-formed bytes are decoded a line at a time into one buffer (no UTF-8
// sequence holds a line break's byte), so no copy of the whole list is made.
template <typename Take>
void ForEachListLine(const std::string& utf8, Take take) {
    if (!IsWellFormedUtf8(utf8.data(), utf8.size())) {
        ForEachListLine(Utf8BytesToText(utf8.data(), utf8.size()), take);
        return;
    }
    std::wstring line;
    for (size_t start = 0; start < utf8.size();) {
        size_t end = start;
        while (end < utf8.size() && utf8[end] != '\r' && utf8[end] != '\n') ++end;
        if (end > start) {
            DecodeWellFormedUtf8(utf8.data() + start, end - start, &line);
            const wchar_t* first = line.data();
            const wchar_t* last = first + line.size();
            while (first < last && IsWhiteSpace(*first)) ++first;
            while (last > first && IsWhiteSpace(last[-1])) --last;
            if (first == last) return;  // a blank line ends the list
            TakeListLine(first, last, take);
        }
        start = end;
        while (start < utf8.size() && (utf8[start] == '\r' || utf8[start] == '\n')) ++start;
    }
}

size_t LineBreaks(const std::wstring& text) {
    size_t breaks = 1;
    for (wchar_t c : text) breaks += c == L'\n';
    return breaks;
}

bool InsertInstalled(ResourceInfoMap* map, std::wstring_view name, std::wstring_view md5,
                     const wchar_t* tracePrefix) {
    if (map->Insert(name, md5)) return true;
    DebugTrace(tracePrefix + std::wstring(name));
    return false;
}

}  // namespace

void ParseResourceList(const std::wstring& text, std::vector<ResoureConfigInfo>* out) {
    // Room for every line at once: the entries are not moved again as it grows.
    out->reserve(out->size() + LineBreaks(text));
    ForEachListLine(text, [out](const std::wstring_view (&fields)[kListFields], int count) {
        ResoureConfigInfo entry;
        entry.name.assign(fields[0]);
        entry.md5.assign(fields[1]);
        if (count > 2) entry.remoteFolder.assign(fields[2]);
        // What follows a trimmed field (white space, "=", a line break or the
        // text's end) always stops the conversion.
        if (count > 3) entry.offset = ParseInt64(fields[3].data());
        if (count > 4) entry.size = static_cast<uint32_t>(ParseInt32(fields[4].data()));
        if (count > 5) entry.category.assign(fields[5]);
        out->push_back(std::move(entry));
    });
}

namespace {

// Room for every line and every character (names are shorter than their
// lines), so a list read in name order never copies what it has read: the
// room beyond what the names take is never touched.
template <typename Text>
void ReadInstalledLines(const Text& text, ResourceInfoMap* map, const wchar_t* tracePrefix) {
    size_t breaks = 1;
    for (auto c : text) breaks += c == '\n';
    map->Reserve(breaks, text.size());
    ForEachListLine(text, [map, tracePrefix](const std::wstring_view (&fields)[kListFields], int) {
        InsertInstalled(map, fields[0], fields[1], tracePrefix);
    });
}

}  // namespace

void ReadInstalledList(const std::wstring& text, ResourceInfoMap* map, const wchar_t* tracePrefix) {
    ReadInstalledLines(text, map, tracePrefix);
}

void ReadInstalledList(const std::string& utf8, ResourceInfoMap* map, const wchar_t* tracePrefix) {
    ReadInstalledLines(utf8, map, tracePrefix);
}

bool FormatResourceList(const std::vector<ResoureConfigInfo>& entries, std::wstring* out) {
    if (entries.empty()) return false;
    for (const ResoureConfigInfo& entry : entries) AppendEntryLine(entry.name, entry.md5, out);
    return true;
}

bool FormatResourceList(const ResourceInfoMap& map, std::wstring* out) {
    if (map.Empty()) return false;
    // Sized once: version.txt is written about once a second while a batch
    // runs, and a text grown by doubling would briefly take twice its room.
    size_t size = out->size();
    for (const ResourceInfoMap::Entry entry : map) size += entry.name.size() + entry.md5.size() + 3;
    out->reserve(size);
    for (const ResourceInfoMap::Entry entry : map) AppendInstalledLine(entry.name, entry.md5, out);
    return true;
}

bool InsertResourceEntry(ResourceInfoMap* map, const ResoureConfigInfo& entry, const wchar_t* tracePrefix) {
    return InsertInstalled(map, entry.name, entry.md5, tracePrefix);
}

bool IsLauncherCategory(std::wstring_view category) {
    return category.size() == 8 && _wcsnicmp(category.data(), L"launcher", 8) == 0;
}
