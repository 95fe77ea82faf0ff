/*
 * Each step holds the lock, so a Post from any thread and the window's take agree on the queue's
 * order and the wake-up flag.
 */
#include "launcher/UiWorkQueue.h"

bool UiWorkQueue::Post(Work work, int32_t mergeKey) {
    ScopedLock hold(lock_);
    if (mergeKey != 0 && !closures_.empty() && closures_.back().first == mergeKey) {
        closures_.back().second = std::move(work);  // only the latest matters
    } else {
        closures_.emplace_back(mergeKey, std::move(work));
    }
    // A wake-up already posted will also take this item, so only the first Post since the last
    // empty take asks for one.
    if (wakePending_) return false;
    wakePending_ = true;
    return true;
}

void UiWorkQueue::WakeFailed() {
    ScopedLock hold(lock_);
    wakePending_ = false;
}

bool UiWorkQueue::TakeNext(Work* out) {
    ScopedLock hold(lock_);
    if (closures_.empty()) {
        wakePending_ = false;
        return false;
    }
    *out = std::move(closures_.front().second);
    closures_.pop_front();
    return true;
}
