/*
 * Test helpers that gzip a whole buffer, or gzip it in pieces recorded in a ContentIndexEntry so
 * each piece can be located and checked alone. They also hash bytes with SHA-256 as raw or
 * lowercase hex, read files and whole folder trees, wait on events, and build repeatable printable
 * sample data.
 */
#include "update/UpdateTestSupport.h"

#include <zlib.h>

#include <vector>

#include "util/FileUtils.h"
#include "util/Sha256.h"

std::string Gzip(const std::string& data) {
    z_stream stream = {};
    // Window bits of 15 + 16 make zlib write a gzip header and trailer instead of a zlib wrapper;
    // if setup fails the result is an empty string.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::string();
    // The 32 bytes of slack beyond deflateBound let a single Z_FINISH call finish the stream.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&stream, Z_FINISH);
    // Any result other than Z_STREAM_END gives an empty string rather than partial output.
    out.resize(result == Z_STREAM_END ? stream.total_out : 0);
    deflateEnd(&stream);
    return out;
}

std::string GzipInChunks(const std::string& data, const std::vector<uint64_t>& chunkEnds, ContentIndexEntry* entry) {
    z_stream stream = {};
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::string();
    // Each flush point adds a few marker bytes, so 64 bytes of slack are reserved per chunk.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 64 * (chunkEnds.size() + 1), '\0');
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    entry->chunks.clear();
    entry->sha256 = Sha256Raw(data);
    uint64_t start = 0;
    for (size_t i = 0; i < chunkEnds.size(); ++i) {
        bool last = i + 1 == chunkEnds.size();
        // The first piece starts after the default 10-byte gzip header; Z_FULL_FLUSH byte-aligns
        // and resets history, so later pieces start exactly at total_out.
        uint32_t memberStart = i == 0 ? 10 : static_cast<uint32_t>(stream.total_out);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + start));
        stream.avail_in = static_cast<uInt>(chunkEnds[i] - start);
        // chunkEnds must not decrease; a failed flush or finish returns an empty string.
        if (deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH) != (last ? Z_STREAM_END : Z_OK)) return std::string();
        ContentChunk chunk;
        chunk.offset = start;
        chunk.length = static_cast<uint32_t>(chunkEnds[i] - start);
        chunk.memberOffset = memberStart;
        // For the last chunk this length includes the gzip trailer, because total_out is read
        // after Z_FINISH.
        chunk.memberLength = static_cast<uint32_t>(stream.total_out) - memberStart;
        chunk.sha256 = Sha256Raw(data.substr(static_cast<size_t>(start), chunk.length));
        entry->chunks.push_back(chunk);
        start = chunkEnds[i];
    }
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string Sha256Raw(const std::string& bytes) {
    std::string digest;
    Sha256Of(bytes, &digest);
    return digest;
}

std::string Sha256Hex(const std::string& bytes) {
    // Each digest byte becomes its high then low nibble, so 0xA7 becomes "a7".
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : Sha256Raw(bytes)) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

std::string FileBytes(const std::wstring& path) {
    std::string bytes;
    ReadFileBytes(path, &bytes);
    return bytes;
}

bool FileExists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A timeout or a failed wait returns false.
bool WaitFor(HANDLE event, DWORD timeoutMs) { return ::WaitForSingleObject(event, timeoutMs) == WAIT_OBJECT_0; }

std::map<std::wstring, std::string> TreeBytes(const std::wstring& folder) {
    std::map<std::wstring, std::string> files;
    // The stack holds relative subfolder prefixes ending in a backslash, starting with the root
    // "". So folder itself must end with a backslash.
    std::vector<std::wstring> pending(1, L"");
    while (!pending.empty()) {
        std::wstring relative = pending.back();
        pending.pop_back();
        WIN32_FIND_DATAW found;
        HANDLE find = ::FindFirstFileW((folder + relative + L"*").c_str(), &found);
        if (find == INVALID_HANDLE_VALUE) continue;
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                pending.push_back(relative + name + L"\\");
            } else {
                files[relative + name] = FileBytes(folder + relative + name);
            }
        } while (::FindNextFileW(find, &found));
        ::FindClose(find);
    }
    return files;
}

std::string ChunkySample(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t state = seed;
    for (size_t i = 0; i < size; ++i) {
        // This linear congruential step depends only on the seed. (state >> 16) % 64 + 32 keeps
        // each byte in 32..95, which is printable ASCII.
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<char>((state >> 16) % 64 + 32);
    }
    return bytes;
}
