#pragma once
// Writes one installed file: the bytes collect in a large buffer (few, large
// writes), are hashed with MD5 on their way to the disk, and ask the batch's
// disk-space guard before each write. A launcher that quits or is killed
// while a file arrives leaves no unverified bytes under its name, whatever the
// workers were doing:
// - a file that fits the buffer (most files of a game) is created only when
//   its owner keeps it, after its digest was checked: nothing is on the disk
//   before, and it costs no more system calls than writing it plainly;
// - a larger file is created when the buffer first fills, marked for deletion
//   when closed until its owner keeps it.
#include <cstdint>
#include <memory>
#include <string>

#include "afx/File.h"
#include "update/install/DiskSpaceGuard.h"
#include "update/install/GzipStream.h"
#include "util/Md5.h"

class InstallFileWriter : public ByteSink {
public:
    static const size_t kBufferSize = 256 * 1024;

    InstallFileWriter() = default;
    ~InstallFileWriter() override;
    InstallFileWriter(const InstallFileWriter&) = delete;
    InstallFileWriter& operator=(const InstallFileWriter&) = delete;

    // Starts the file at path: nothing is on the disk until its bytes outgrow
    // the buffer or Keep. The file is then created or truncated; missing
    // folders are made only when Windows says the folder is missing, so a file
    // in an existing folder costs one open.
    void Open(const std::wstring& path, DiskSpaceGuard* diskSpace);
    bool IsOpen() const { return open_; }

    char* Space(size_t* available) override;
    bool Commit(size_t count) override;

    // From the next Open on, the bytes are hashed with SHA-256 as well (when
    // the content index gives the file's SHA-256).
    void HashSha256Too() { sha256Wanted_ = true; }
    // Gives the MD5 of every byte as 32 upper-case hex digits, and their
    // SHA-256 (32 bytes) when asked for and sha256 is given. A file already on
    // the disk gets what is buffered and stays open, marked for deletion; one
    // that fits the buffer is still not created. Then Keep or Discard.
    bool Finish(std::string* md5Hex, std::string* sha256 = nullptr);
    // After Finish: the file is written if it was not yet, and no longer
    // deleted on close; it is made durable (FlushFileBuffers) and closed, or,
    // with keepOpen, handed over there unflushed for the caller to make durable
    // later. False (the file then goes) when it cannot be kept.
    bool Keep(ScopedFileHandle* keepOpen = nullptr);
    // Closes the file, if open, and deletes it if this writer created it.
    void Discard();
    // The system's error code of the step that failed since Open (the batch's
    // floor refusing a write counts as ERROR_DISK_FULL), 0 when none failed,
    // and the step's name ("CreateFile", "WriteFile", ...). Both stay until
    // the next Open, also after Discard.
    DWORD Error() const { return error_; }
    const wchar_t* FailedStep() const { return failedStep_; }

private:
    // Creates or truncates path_ (making missing folders), marked for
    // deletion on close or not.
    bool Create(bool markedForDeletion);
    // Sets or clears the file's delete-on-close disposition.
    bool MarkForDeletion(bool deleteOnClose);
    bool Hash(const char* bytes, size_t count);
    // Writes what is buffered (already hashed or not) to the created file.
    bool Drain(bool hashed = false);
    // Records step and the system's error: the file is done for.
    bool Failed(const wchar_t* step);
    void ReleaseBuffer();

    CFile file_;
    std::wstring path_;
    DiskSpaceGuard* diskSpace_ = nullptr;
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;
    bool open_ = false;     // between Open and Keep or Discard
    bool failed_ = false;
    DWORD error_ = 0;       // why failed_ was set
    const wchar_t* failedStep_ = nullptr;
    bool created_ = false;  // this writer made the file at path_
    Md5Hasher hasher_;
    bool sha256Wanted_ = false;
    std::unique_ptr<CngHasher> sha256_;  // while a file is open, when wanted
};
