#pragma once
// One thread that owns some state and runs the work other threads hand it:
// closures, one at a time, in the order they were posted. Whatever only these
// closures touch needs no lock: other threads never reach it but through Post.
// A closure posted with a delay runs once its time has come, after the
// closures that were waiting then. Stop drops what still waits; a closure
// dropped that way is destroyed without being run.
#include <windows.h>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>

#include "afx/ScopedWin.h"
#include "afx/WinThread.h"

class WorkThread {
public:
    using Work = std::function<void()>;

    WorkThread() = default;
    // Stop.
    ~WorkThread();
    WorkThread(const WorkThread&) = delete;
    WorkThread& operator=(const WorkThread&) = delete;

    // Starts the thread; nothing when it runs already. False when it could not
    // be started: every post is then refused.
    bool Start();
    // Any thread. False when the thread does not run (never started, or
    // stopped): the work is dropped unrun.
    bool Post(Work work);
    // Runs work no earlier than delayMs from now.
    bool PostAfter(DWORD delayMs, Work work);
    // Posts work and waits until it has run; on the thread itself it runs at
    // once. False when it was dropped unrun (the thread does not run or was
    // stopped before its turn). The thread must never wait for the caller.
    bool Call(Work work);
    // Lets the work under way end, drops every waiting one, ends the thread and
    // waits for it. Any thread but this one; nothing when it does not run.
    void Stop();
    bool IsCurrentThread() const;

private:
    static UINT ThreadMain(LPVOID self);
    void Run();

    CriticalSection lock_;
    std::deque<Work> ready_;                   // under lock_
    std::multimap<ULONGLONG, Work> delayed_;   // by when they are due, under lock_
    bool accepting_ = false;                   // under lock_
    // Wakes the thread for new work or a stop. A condition variable, not an
    // event: a batch of thousands of small files posts a few closures per file,
    // and under Wine every event set and wait is a round trip to its server.
    CONDITION_VARIABLE changed_ = CONDITION_VARIABLE_INIT;
    CWinThread thread_;
    volatile DWORD threadId_ = 0;
};
