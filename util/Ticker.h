#pragma once
// Work that runs again and again on a task thread, each time after the delay
// its interval gives, for as long as the ticker lives. A run already posted
// when the ticker goes finds it gone and does nothing; the work may end the
// ticker itself. Made, used and ended on that thread.
#include <windows.h>
#include <functional>
#include <memory>

#include "util/WorkThread.h"

class Ticker {
public:
    // The first run comes after intervalMs() from now.
    Ticker(WorkThread& thread, std::function<DWORD()> intervalMs, std::function<void()> work);
    ~Ticker();
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

private:
    struct State;
    static void ScheduleNext(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};
