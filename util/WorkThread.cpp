#include "util/WorkThread.h"

#include <memory>
#include <utility>

namespace {

// What a caller waiting in Call learns: the event is set once the work is gone,
// run or dropped, so the caller never waits for work that will not run.
struct CallState {
    ScopedHandle done{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    volatile bool ran = false;
};

// Held by the posted work (and its copies): sets the event when the last goes.
class SignalWhenGone {
public:
    explicit SignalWhenGone(std::shared_ptr<CallState> state) : state_(std::move(state)) {}
    ~SignalWhenGone() { ::SetEvent(state_->done.Get()); }
    SignalWhenGone(const SignalWhenGone&) = delete;
    SignalWhenGone& operator=(const SignalWhenGone&) = delete;
    void Ran() { state_->ran = true; }

private:
    std::shared_ptr<CallState> state_;
};

}  // namespace

WorkThread::~WorkThread() { Stop(); }

bool WorkThread::Start() {
    {
        ScopedLock hold(lock_);
        if (accepting_) return true;
        accepting_ = true;
    }
    if (!thread_.Begin(&WorkThread::ThreadMain, this)) {
        ScopedLock hold(lock_);
        accepting_ = false;
        return false;
    }
    return true;
}

bool WorkThread::Post(Work work) { return PostAfter(0, std::move(work)); }

bool WorkThread::PostAfter(DWORD delayMs, Work work) {
    {
        ScopedLock hold(lock_);
        if (!accepting_) return false;
        if (delayMs == 0) {
            ready_.push_back(std::move(work));
        } else {
            delayed_.emplace(::GetTickCount64() + delayMs, std::move(work));
        }
    }
    ::WakeConditionVariable(&changed_);
    return true;
}

bool WorkThread::Call(Work work) {
    if (IsCurrentThread()) {
        work();
        return true;
    }
    std::shared_ptr<CallState> state = std::make_shared<CallState>();
    if (!state->done.IsValid()) return false;
    std::shared_ptr<SignalWhenGone> signal = std::make_shared<SignalWhenGone>(state);
    bool posted = Post([work, signal]() {
        work();
        signal->Ran();
    });
    signal.reset();  // from now on only the posted work holds it
    if (!posted) return false;
    ::WaitForSingleObject(state->done.Get(), INFINITE);
    return state->ran;
}

void WorkThread::Stop() {
    std::deque<Work> dropped;
    std::multimap<ULONGLONG, Work> droppedLater;
    {
        ScopedLock hold(lock_);
        accepting_ = false;
        dropped.swap(ready_);
        droppedLater.swap(delayed_);
    }
    ::WakeAllConditionVariable(&changed_);
    // Destroyed here, without the lock: a waiting Call learns that its work is gone.
    dropped.clear();
    droppedLater.clear();
    thread_.Join();
}

bool WorkThread::IsCurrentThread() const { return threadId_ != 0 && threadId_ == ::GetCurrentThreadId(); }

UINT WorkThread::ThreadMain(LPVOID self) {
    WorkThread* owner = static_cast<WorkThread*>(self);
    owner->threadId_ = ::GetCurrentThreadId();
    owner->Run();
    owner->threadId_ = 0;
    return 0;
}

void WorkThread::Run() {
    for (;;) {
        Work next;
        {
            ScopedLock hold(lock_);
            for (;;) {
                if (!accepting_) return;
                ULONGLONG now = ::GetTickCount64();
                while (!delayed_.empty() && delayed_.begin()->first <= now) {
                    ready_.push_back(std::move(delayed_.begin()->second));
                    delayed_.erase(delayed_.begin());
                }
                if (!ready_.empty()) {
                    next = std::move(ready_.front());
                    ready_.pop_front();
                    break;
                }
                // Sleeps without the lock; a post or a stop wakes it, and so
                // does the time of the first delayed work.
                const DWORD wait = delayed_.empty() ? INFINITE : static_cast<DWORD>(delayed_.begin()->first - now);
                ::SleepConditionVariableCS(&changed_, lock_.Native(), wait);
            }
        }
        if (next) next();
    }
}
