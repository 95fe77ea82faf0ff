/*
 * Repeats work on a WorkThread by posting each run after intervalMs(). The posted closure holds
 * the state only weakly, so a run that comes due after the ticker is destroyed does nothing.
 */
#include "util/Ticker.h"

struct Ticker::State {
    WorkThread& thread;
    std::function<DWORD()> intervalMs;
    std::function<void()> work;
    bool ended = false;
};

Ticker::Ticker(WorkThread& thread, std::function<DWORD()> intervalMs, std::function<void()> work)
    : state_(new State{thread, std::move(intervalMs), std::move(work)}) {
    ScheduleNext(state_);
}

Ticker::~Ticker() { state_->ended = true; }

void Ticker::ScheduleNext(const std::shared_ptr<State>& state) {
    std::weak_ptr<State> weak = state;
    state->thread.PostAfter(state->intervalMs(), [weak] {
        std::shared_ptr<State> alive = weak.lock();
        if (!alive || alive->ended) return;
        alive->work();
        // Checked again because the work may have ended the ticker itself.
        if (!alive->ended) ScheduleNext(alive);
    });
}
