/*
 * Add starts up to kThreads threads on its first call, then queues files under lock_ and blocks
 * while kMaxWaiting wait. Each thread in Run pops a file, flushes and closes it with the lock
 * released, and calls its callback. The one condition variable changed_ serves every wait: room in
 * the queue, new work, an idle flusher for Drain, and stopping. failed_ gathers flush errors until
 * Drain reads and clears it.
 */
#include "update/install/FileFlusher.h"

#include "util/DebugTrace.h"

FileFlusher::~FileFlusher() { Stop(); }

void FileFlusher::Stop() {
    {
        ScopedLock hold(lock_);
        stopping_ = true;
        threadsTried_ = true;  // none starts after
        ::WakeAllConditionVariable(&changed_);
    }
    // Joined outside the lock: the threads need lock_ to empty the queue and return.
    for (CWinThread& thread : threads_) thread.Join();
    ScopedLock hold(lock_);
    started_ = 0;
}

DWORD FileFlusher::FlushAndClose(ScopedFileHandle file) {
    DWORD error = 0;
    if (!::FlushFileBuffers(file.Get())) {
        error = ::GetLastError();
        TraceDiskError(L"FlushFileBuffers");
    }
    // Closed here rather than by the owner's destructor: a failed close counts too.
    if (::CloseHandle(file.Release()) == FALSE) {
        // When both steps fail, the flush's error is the one reported.
        if (error == 0) error = ::GetLastError();
        TraceDiskError(L"CloseHandle");
    }
    return error;
}

void FileFlusher::Add(ScopedFileHandle file, Done done) {
    {
        ScopedLock hold(lock_);
        if (!threadsTried_) {
            threadsTried_ = true;
            for (size_t i = 0; i < kThreads; ++i) {
                // A thread that fails to begin leaves its slot to the next attempt, so started_
                // counts only running threads.
                if (threads_[started_].Begin(&FileFlusher::ThreadMain, this)) ++started_;
            }
        }
        if (started_ > 0) {
            while (waiting_.size() >= kMaxWaiting) ::SleepConditionVariableCS(&changed_, lock_.Native(), INFINITE);
            waiting_.push_back(Waiting{std::move(file), std::move(done)});
            ::WakeAllConditionVariable(&changed_);
            return;
        }
    }
    // No thread to be had: the caller waits for the disk itself.
    DWORD error = FlushAndClose(std::move(file));
    if (error != 0) {
        ScopedLock hold(lock_);
        failed_ = true;
    }
    done(error == 0, error);
}

bool FileFlusher::Drain() {
    ScopedLock hold(lock_);
    while (!waiting_.empty() || busy_ > 0) ::SleepConditionVariableCS(&changed_, lock_.Native(), INFINITE);
    bool ok = !failed_;
    failed_ = false;
    return ok;
}

UINT FileFlusher::ThreadMain(LPVOID self) {
    static_cast<FileFlusher*>(self)->Run();
    return 0;
}

void FileFlusher::Run() {
    ScopedLock hold(lock_);
    for (;;) {
        while (waiting_.empty() && !stopping_) ::SleepConditionVariableCS(&changed_, lock_.Native(), INFINITE);
        // While stopping, threads still empty the queue before returning, so Stop finishes every
        // file handed over.
        if (waiting_.empty()) return;  // stopping, and all done
        Waiting next = std::move(waiting_.front());
        waiting_.pop_front();
        ++busy_;
        ::WakeAllConditionVariable(&changed_);  // room for a waiting Add
        // The flush and the callback run unlocked so other threads and Add go on; busy_ keeps
        // Drain waiting meanwhile.
        lock_.Unlock();
        DWORD error = FlushAndClose(std::move(next.file));
        next.done(error == 0, error);
        lock_.Lock();
        --busy_;
        if (error != 0) failed_ = true;
        ::WakeAllConditionVariable(&changed_);
    }
}
