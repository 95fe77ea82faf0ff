#pragma once
// Which resource files are on disk, learnt by reading every folder once: with
// tens of thousands of installed files, asking Windows about each one costs a
// round trip per file, a folder listing one per folder.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class InstalledFiles {
public:
    // Lists the files below root (ending in a backslash); those below root +
    // collectBelow ("game\", or empty for all) are remembered by their path
    // relative to that folder. Files under a temporary name (a download's
    // leftovers) are noted for RemoveTemporaries, never counted as installed.
    // expectedFiles (the installed list's size, say) sizes the set once.
    // keepGoing (may be null) is asked before each folder: false ends the
    // scan, which then gives false and knows only part of the files.
    bool Scan(const std::wstring& root, const std::wstring& collectBelow, size_t expectedFiles = 0,
              const std::function<bool()>& keepGoing = nullptr);
    // Whether the entry name (relative to the collected folder) is a file on disk.
    bool Contains(std::wstring_view name) const;
    // Its size in bytes; 0 when it is not there.
    uint64_t SizeOf(std::wstring_view name) const;
    size_t Size() const { return files_.size(); }
    // Deletes the temporary files the scan found, except those whose path
    // (folded by FoldResourceName, as TemporaryPathKey gives it) is in keep: a
    // file being rebuilt from chunks keeps what an earlier run verified.
    // Nothing reached through a folder link is deleted. Gives how many went.
    size_t RemoveTemporaries(const std::unordered_set<std::wstring>& keep);
    // The key RemoveTemporaries compares: the path without a "\\?\" prefix, folded.
    static std::wstring TemporaryPathKey(const std::wstring& path);

private:
    // The size of the file of that entry name, or null.
    const uint64_t* Find(std::wstring_view name) const;

    // Keeps the folded name's file (its size), or gives it a new size when
    // the name is there already (a case-sensitive disk may hold two).
    void Add(std::wstring_view folded, uint64_t size);
    void Clear();

    // A hundred thousand files are listed on every launch: their folded
    // relative names lie one after another in blocks that never move (no
    // allocation per file, nothing copied as the list grows), and an
    // open-addressed table of hashes finds them.
    struct FileRecord {
        const wchar_t* name;
        uint32_t length;
        uint32_t hash;
        uint64_t size;
    };
    std::vector<std::unique_ptr<wchar_t[]>> nameBlocks_;
    size_t blockUsed_ = 0;  // characters taken in the last block
    size_t blockSize_ = 0;  // and its size
    std::vector<FileRecord> files_;
    std::vector<uint32_t> slots_;  // 0: free, else 1 + the index in files_
    std::vector<std::wstring> temporaries_;             // deletable temporary files, full paths
    mutable std::wstring folded_;                       // Find's buffer: one thread asks at a time
};
