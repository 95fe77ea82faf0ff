#pragma once
// Rebuilds one changed file from its chunks (update/ContentIndex.h) under the
// file's temporary name (target + ".drelpart"): the chunks the player already
// has come from the installed file, cut with the same chunker, and from what an
// earlier run left under the temporary name; the others arrive from the CDN.
// Unlike a file fetched whole, the temporary file is kept when the launcher
// stops or is killed: every chunk in it had its SHA-256 checked before it was
// written, so the next run starts from them. The installed file is replaced
// only by a whole file whose MD5 matches, as every other one is (its SHA-256
// is covered chunk by chunk).
//
// Prepare runs on one thread before the batch; WriteChunk, Install and Abandon
// may come from any download worker.
#include <windows.h>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "afx/ScopedWin.h"
#include "update/chunks/ContentIndex.h"
#include "update/install/FileFlusher.h"
#include "update/lists/Md5Text.h"
#include "util/FailureCause.h"
#include "util/Md5.h"

class DiskSpaceGuard;

class ChunkedFileAssembly {
public:
    // targetPath: the installed file's path (from ResourcePathUnder);
    // expectedMd5: the list's MD5 of the new file.
    ChunkedFileAssembly(const ContentIndexEntry& entry, const std::wstring& targetPath,
                        const Md5Text& expectedMd5);
    ChunkedFileAssembly(const ChunkedFileAssembly&) = delete;
    ChunkedFileAssembly& operator=(const ChunkedFileAssembly&) = delete;

    // Keeps the chunks the temporary file already holds in their places,
    // copies in those the installed file has, and gives the temporary file its
    // final size. onBytesRead (may be empty) is told each piece read, and
    // stops the work by giving false (the chunks copied so far stay). The
    // temporary file grows only when space (may be null) grants all it grows
    // by, so copying never takes the drive below the batch's floor. False when
    // it was stopped, when space refused (ERROR_DISK_FULL), or when the
    // temporary file cannot be made, read or written: the file is then
    // fetched whole.
    bool Prepare(const std::function<bool(uint64_t)>& onBytesRead, DiskSpaceGuard* space = nullptr);
    // The chunks still to fetch, by index into the entry's chunks, in order.
    const std::vector<uint32_t>& MissingChunks() const { return missing_; }
    // Where the bytes that bring a chunk lie in the member: the chunk's own,
    // and for the first one the gzip header before it as well, so that all
    // chunks together are exactly the member.
    uint32_t TaskOffset(uint32_t index) const;
    uint32_t TaskLength(uint32_t index) const;
    // What fetching the missing chunks costs.
    uint64_t MissingMemberBytes() const;
    const ContentIndexEntry& Entry() const { return entry_; }

    // Writes the inflated bytes of a chunk in place after checking their
    // length and SHA-256. *complete tells that no chunk is missing any more.
    // False when they do not match (*why: a content check) or cannot be
    // written (*why: the disk's failure). A chunk written before, or a file
    // abandoned, takes nothing and gives true.
    bool WriteChunk(uint32_t index, const std::string& bytes, bool* complete, FailureCause* why);
    // True when no chunk is missing.
    bool Complete();
    // Checks the whole file, then has it put in place: made durable, and only
    // then moved over the installed one, on the flusher's thread when there
    // is a flusher (at once without). placed hears the outcome there, once:
    // no cause when the file is in place; otherwise why not (the installed
    // copy held open, the disk), and the verified file waits under its
    // temporary name for the next run. False, with *why, when the file fails
    // its check (it is deleted: its chunks came from an index that does not
    // describe it; a content check) or cannot be read (the disk's failure).
    // Once only: a later call gives the first call's answer and does nothing.
    bool Install(FileFlusher* flusher, std::function<void(const FailureCause&)> placed, FailureCause* why);
    // The file is fetched whole instead: no further chunk is written and the
    // temporary file is closed, for the whole fetch to overwrite.
    void Abandon();
    bool Abandoned();

private:
    bool CopyFromInstalled(HANDLE part, std::vector<bool>* have, const std::function<bool(uint64_t)>& onBytesRead);
    // Whether the file's MD5 and length are the list's: read back whole
    // (*readWell false when it could not be read), or as its chunks were
    // written in order.
    bool VerifyWhole(HANDLE file, bool* readWell);
    bool VerifyHashedInOrder();
    bool MatchesList(const std::string& md5Hex, uint64_t size) const;

    const ContentIndexEntry entry_;
    const std::wstring targetPath_;
    const std::wstring partPath_;
    const Md5Text expectedMd5_;
    std::vector<uint32_t> missing_;

    CriticalSection lock_;  // what follows
    std::vector<bool> written_;
    size_t stillMissing_ = 0;
    ScopedFileHandle part_;
    bool abandoned_ = false;
    enum class Outcome { Pending, HandedOn, Failed } outcome_ = Outcome::Pending;
    FailureCause outcomeCause_;  // of a failed install
    // While every chunk written so far came in file order from the first:
    // the MD5 of the bytes up to hashedUpTo_.
    bool hashingInOrder_ = false;
    uint64_t hashedUpTo_ = 0;
    Md5Hasher inOrderMd5_;
};
