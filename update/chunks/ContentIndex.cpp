/*
 * Parses the line-based content index into a map from list name to entry, and rejects the whole
 * text at the first line that breaks the form. Parse checks the size, the header and the list
 * digest, then reads each file line followed by exactly its count of chunk lines. The helpers
 * split fields, read strict decimals and lower-case hex, check names and check that chunks tile
 * both the file and the gzip member. Entries collect in a local map that reaches entries_ only
 * when every line passed, so after a fault the index is empty.
 */
#include "update/chunks/ContentIndex.h"

#include "util/ContentChunker.h"
#include "util/TextEncoding.h"

namespace {

const char kHeaderLine[] = "drel-content-index 1";
// A gzip member starts with at least its ten-byte header.
const uint32_t kGzipHeaderBytes = 10;
// Deflate never grows a chunk by more than a few bytes per stored block; this
// only bounds what one chunk can make the launcher hold.
const uint32_t kMaxMemberChunk = ContentChunker::kMaxChunk * 2;

// Splits "a b c" at single blanks into at most `count` fields, the last one
// taking the rest of the line (a name may hold blanks).
bool SplitFields(const std::string& line, size_t count, std::vector<std::string>* fields) {
    fields->clear();
    size_t at = 0;
    while (fields->size() + 1 < count) {
        size_t blank = line.find(' ', at);
        // Example: "file d 2 my name" with count 4 gives "file", "d", "2", "my name"; a leading
        // blank or two blanks in a row would make an empty field and fail here.
        if (blank == std::string::npos || blank == at) return false;
        fields->push_back(line.substr(at, blank - at));
        at = blank + 1;
    }
    // An empty last field fails, so a line cannot end right after the blank before it.
    if (at >= line.size()) return false;
    fields->push_back(line.substr(at));
    return true;
}

bool ReadDecimal(const std::string& text, uint64_t limit, uint64_t* value) {
    // At most 19 digits stay below 2^64, so the loop below cannot wrap; a leading zero is refused,
    // so "07" fails while "0" passes and each number has one spelling.
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0')) return false;
    uint64_t read = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        read = read * 10 + static_cast<uint64_t>(c - '0');
    }
    if (read > limit) return false;
    *value = read;
    return true;
}

// 64 lower-case hex digits to 32 bytes.
bool ReadDigest(const std::string& hex, std::string* digest) {
    if (hex.size() != 64) return false;
    digest->assign(32, '\0');
    // Each pair of digits fills one byte: "ab" gives 0x0a after the first digit, then 0xab after
    // the second is shifted in below it; upper-case digits read as -1 and fail.
    for (size_t i = 0; i < 64; ++i) {
        char c = hex[i];
        int nibble = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (nibble < 0) return false;
        (*digest)[i / 2] = static_cast<char>(((*digest)[i / 2] << 4) | nibble);
    }
    return true;
}

// UTF-8 without control characters (a list name never holds one).
bool IsPlainName(const std::string& text) {
    bool ascii = true;
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        // Tab, CR and LF are below 0x20 and refused too; an all-ASCII name skips the UTF-8 check.
        if (byte < 0x20) return false;
        ascii = ascii && byte < 0x80;
    }
    return ascii || IsUtf8Text(text);
}

// Hands out LF-terminated lines in order while holding only a reference, so the bytes must outlive
// it.
class LineReader {
public:
    explicit LineReader(const std::string& bytes) : bytes_(bytes) {}
    bool Next(std::string* line) {
        if (at_ >= bytes_.size()) return false;
        size_t end = bytes_.find('\n', at_);
        if (end == std::string::npos) return false;  // every line ends in LF: a cut index is no index
        *line = bytes_.substr(at_, end - at_);
        at_ = end + 1;
        return true;
    }
    // True only when every byte was consumed by a complete line, which lets Parse tell a trailing
    // unterminated line from the true end.
    bool AtEnd() const { return at_ == bytes_.size(); }

private:
    const std::string& bytes_;
    size_t at_ = 0;
};

// Offset is capped at half of UINT64_MAX so offsets plus lengths stay far from wrapping, and zero
// lengths are refused so every chunk advances both the file and the member.
bool ReadChunk(const std::string& line, ContentChunk* chunk) {
    std::vector<std::string> fields;
    uint64_t offset, length, memberOffset, memberLength;
    if (!SplitFields(line, 6, &fields) || fields[0] != "chunk" ||
        !ReadDecimal(fields[1], UINT64_MAX / 2, &offset) ||
        !ReadDecimal(fields[2], ContentChunker::kMaxChunk, &length) || length == 0 ||
        !ReadDecimal(fields[3], UINT32_MAX, &memberOffset) ||
        !ReadDecimal(fields[4], kMaxMemberChunk, &memberLength) || memberLength == 0 ||
        !ReadDigest(fields[5], &chunk->sha256)) {
        return false;
    }
    chunk->offset = offset;
    chunk->length = static_cast<uint32_t>(length);
    // Read with UINT32_MAX as its limit, so this cast keeps the value.
    chunk->memberOffset = static_cast<uint32_t>(memberOffset);
    chunk->memberLength = static_cast<uint32_t>(memberLength);
    return true;
}

// The chunks tile the file from 0 and the member from its header on, in order.
bool ChunksTile(const std::vector<ContentChunk>& chunks) {
    uint64_t fileEnd = 0;
    uint64_t memberEnd = chunks.empty() ? 0 : chunks.front().memberOffset;
    if (!chunks.empty() && memberEnd < kGzipHeaderBytes) return false;
    for (const ContentChunk& chunk : chunks) {
        if (chunk.offset != fileEnd || chunk.memberOffset != memberEnd) return false;
        fileEnd += chunk.length;
        memberEnd += chunk.memberLength;
        // Checked at each step so MemberEnd, summed in 32 bits, never wraps.
        if (memberEnd > UINT32_MAX) return false;
    }
    return true;
}

}  // namespace

// The size limit is checked first, bounding all later work.
ContentIndexFault ContentIndex::Parse(const std::string& bytes, const std::string& listDigest) {
    entries_.clear();
    std::unordered_map<std::wstring, ContentIndexEntry> read;
    LineReader lines(bytes);
    std::string line;
    std::string named;
    if (bytes.size() > kMaxIndexBytes || !lines.Next(&line) || line != kHeaderLine || !lines.Next(&line) ||
        line.compare(0, 5, "list ") != 0 || !ReadDigest(line.substr(5), &named)) {
        return ContentIndexFault::Malformed;
    }
    // A well-formed index of another list gets its own fault, not Malformed.
    if (named != listDigest) return ContentIndexFault::OtherList;
    std::vector<std::string> fields;
    while (lines.Next(&line)) {
        uint64_t count;
        ContentIndexEntry entry;
        std::wstring name;
        if (!SplitFields(line, 4, &fields) || fields[0] != "file" || !ReadDigest(fields[1], &entry.sha256) ||
            !ReadDecimal(fields[2], bytes.size() / 16, &count) || !IsPlainName(fields[3]) ||
            !Utf8ToText(fields[3].c_str(), &name) || name.empty()) {
            return ContentIndexFault::Malformed;
        }
        // The count was limited to bytes.size()/16, and every chunk line is longer than 16 bytes,
        // so no count this text could not hold reaches this allocation.
        entry.chunks.resize(static_cast<size_t>(count));
        for (ContentChunk& chunk : entry.chunks) {
            if (!lines.Next(&line) || !ReadChunk(line, &chunk)) return ContentIndexFault::Malformed;
        }
        // emplace fails on a name already read, so a name listed twice makes the index malformed.
        if (!ChunksTile(entry.chunks) || !read.emplace(name, std::move(entry)).second) {
            return ContentIndexFault::Malformed;
        }
    }
    // Next also stops at a final line without LF, leaving bytes unread; that fails here.
    if (!lines.AtEnd()) return ContentIndexFault::Malformed;
    entries_.swap(read);
    return ContentIndexFault::None;
}

// The pointer stays valid until the next Parse clears or swaps entries_.
const ContentIndexEntry* ContentIndex::Find(const std::wstring& name) const {
    auto found = entries_.find(name);
    return found == entries_.end() ? nullptr : &found->second;
}

const wchar_t* ContentIndexFaultName(ContentIndexFault fault) {
    switch (fault) {
        case ContentIndexFault::None: return L"accepted";
        case ContentIndexFault::Malformed: return L"malformed index";
        case ContentIndexFault::OtherList: return L"index of another list";
    }
    // Reached only for a value outside the enum's three.
    return L"?";
}
