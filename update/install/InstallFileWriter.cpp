#include "update/install/InstallFileWriter.h"

#include <windows.h>

#include <vector>

#include "util/FileUtils.h"

namespace {

// Buffers go back to a small pool instead of the heap: a batch of tens of
// thousands of small files would otherwise map and unmap 256 KiB for each.
class BufferPool {
public:
    std::unique_ptr<char[]> Take() {
        ScopedLock hold(lock_);
        if (free_.empty()) return std::unique_ptr<char[]>(new char[InstallFileWriter::kBufferSize]);
        std::unique_ptr<char[]> buffer = std::move(free_.back());
        free_.pop_back();
        return buffer;
    }
    void Give(std::unique_ptr<char[]> buffer) {
        ScopedLock hold(lock_);
        if (free_.size() < kKept) free_.push_back(std::move(buffer));
    }

private:
    static const size_t kKept = 4;  // one per download worker, and a spare
    CriticalSection lock_;
    std::vector<std::unique_ptr<char[]>> free_;
};

BufferPool& Pool() {
    static BufferPool* pool = new BufferPool();  // outlives every worker
    return *pool;
}

}  // namespace

InstallFileWriter::~InstallFileWriter() {
    if (open_) Discard();
    ReleaseBuffer();
}

void InstallFileWriter::ReleaseBuffer() {
    if (buffer_) Pool().Give(std::move(buffer_));
    used_ = 0;
}

void InstallFileWriter::Open(const std::wstring& path, DiskSpaceGuard* diskSpace) {
    if (open_) Discard();
    path_ = path;
    diskSpace_ = diskSpace;
    open_ = true;
    failed_ = false;
    error_ = 0;
    failedStep_ = nullptr;
    created_ = false;
    used_ = 0;  // the digest starts over already: Finish and Discard restart it
    if (!buffer_) buffer_ = Pool().Take();
    sha256_.reset(sha256Wanted_ ? new CngHasher(HashAlgorithm::Sha256) : nullptr);
}

char* InstallFileWriter::Space(size_t* available) {
    if (!open_ || failed_) return nullptr;
    if (used_ == kBufferSize && !Drain()) return nullptr;
    *available = kBufferSize - used_;
    return buffer_.get() + used_;
}

bool InstallFileWriter::Commit(size_t count) {
    if (!open_ || failed_ || count > kBufferSize - used_) return false;
    used_ += count;
    return used_ < kBufferSize || Drain();
}

bool InstallFileWriter::Failed(const wchar_t* step) {
    error_ = ::GetLastError();
    if (error_ == 0) error_ = ERROR_GEN_FAILURE;  // a failure never reads as none
    failedStep_ = step;
    failed_ = true;
    return false;
}

bool InstallFileWriter::Hash(const char* bytes, size_t count) {
    return hasher_.Update(bytes, count) && (!sha256_ || sha256_->Update(bytes, count));
}

bool InstallFileWriter::Drain(bool hashed) {
    if (failed_) return false;
    if (used_ == 0) return true;
    // Bytes beyond one buffer: the file is on the disk, marked, from now on.
    if (!file_.IsOpen() && !Create(true)) return false;
    if (diskSpace_ && !diskSpace_->Reserve(used_)) {
        // The drive would keep less than the batch's floor: as full as it may get.
        ::SetLastError(ERROR_DISK_FULL);
        return Failed(L"WriteFile");
    }
    if ((!hashed && !Hash(buffer_.get(), used_)) || !file_.Write(buffer_.get(), static_cast<uint32_t>(used_))) {
        return Failed(L"WriteFile");
    }
    used_ = 0;
    return true;
}

bool InstallFileWriter::Create(bool markedForDeletion) {
    // Written only by this writer (no sharing), with DELETE access for the mark.
    const DWORD access = GENERIC_WRITE | (markedForDeletion ? DELETE : 0);
    auto createAlways = [this, access] {
        return ::CreateFileW(path_.c_str(), access, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE handle = createAlways();
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        std::wstring folder;
        if ((error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_NOT_FOUND) || !GetParentFolder(path_, &folder)) {
            return Failed(L"CreateFile");
        }
        CreateFolderPath(folder);
        handle = createAlways();
        if (handle == INVALID_HANDLE_VALUE) return Failed(L"CreateFile");
    }
    file_.Attach(handle);
    created_ = true;
    if (markedForDeletion && !MarkForDeletion(true)) return Failed(L"SetFileInformationByHandle");
    return true;
}

bool InstallFileWriter::MarkForDeletion(bool deleteOnClose) {
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = deleteOnClose ? TRUE : FALSE;
    return ::SetFileInformationByHandle(file_.Handle(), FileDispositionInfo, &disposition,
                                        sizeof(disposition)) != FALSE;
}

bool InstallFileWriter::Finish(std::string* md5Hex, std::string* sha256) {
    if (!open_) return false;
    bool ok;
    if (file_.IsOpen()) {
        ok = Drain();
        ReleaseBuffer();
    } else {
        // Still all in the buffer: hashed now, written by Keep once verified.
        ok = !failed_ && (used_ == 0 || Hash(buffer_.get(), used_) || Failed(L"WriteFile"));
    }
    std::string digest;
    ok = hasher_.FinishHex(&digest) && ok;
    if (ok) *md5Hex = digest;
    if (sha256_) {
        std::string sha;
        ok = sha256_->Finish(&sha) && ok;
        if (ok && sha256) *sha256 = sha;
        sha256_.reset();
    }
    return ok;
}

bool InstallFileWriter::Keep(ScopedFileHandle* keepOpen) {
    if (!open_ || failed_) {
        Discard();
        return false;
    }
    if (!file_.IsOpen()) {
        // Verified bytes that fit the buffer: created plainly and written at once.
        if (!Create(false) || !Drain(true)) {
            Discard();
            return false;
        }
        ReleaseBuffer();
    } else if (!MarkForDeletion(false)) {
        Failed(L"SetFileInformationByHandle");
        Discard();
        return false;
    }
    open_ = false;
    created_ = false;  // from here on the caller decides what becomes of the file
    std::wstring().swap(path_);  // kept by the batch's processor until the batch ends
    if (keepOpen) {
        keepOpen->Reset(file_.Detach());
        return true;
    }
    bool flushed = file_.Flush() || Failed(L"FlushFileBuffers");
    file_.Close();
    return flushed;
}

void InstallFileWriter::Discard() {
    file_.Close();
    ReleaseBuffer();
    std::string ignored;
    hasher_.FinishHex(&ignored);
    sha256_.reset();
    // Only what this writer made: a file it could not open is somebody else's.
    if (created_) ::DeleteFileW(path_.c_str());
    open_ = false;
    created_ = false;
    failed_ = false;
}
