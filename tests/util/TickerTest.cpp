#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

#include "afx/ScopedWin.h"
#include "util/Ticker.h"

// Runs again and again while it lives; a run already posted when it goes, or
// the run that ends it, is its last. Waits on events only: no timing.
TEST(Ticker, RunsUntilItGoesEvenWhenItsOwnWorkEndsIt) {
    WorkThread thread;
    ASSERT_TRUE(thread.Start());
    std::unique_ptr<Ticker> ticker;  // made, used and ended on the thread
    int runs = 0;
    ScopedHandle third(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(thread.Call([&] {
        ticker.reset(new Ticker(thread, [] { return DWORD(1); }, [&] {
            if (++runs == 3) {
                ticker.reset();  // ended from inside its own run
                ::SetEvent(third.Get());
            }
        }));
    }));
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(third.Get(), 60000));
    // Anything still posted would run before this delayed call.
    ScopedHandle later(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(thread.PostAfter(50, [&] { ::SetEvent(later.Get()); }));
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(later.Get(), 60000));
    int seen = 0;
    ASSERT_TRUE(thread.Call([&] { seen = runs; }));
    EXPECT_EQ(3, seen);

    // Ended from outside its runs: the run already posted does nothing.
    int atEnd = -1;
    ASSERT_TRUE(thread.Call([&] { ticker.reset(new Ticker(thread, [] { return DWORD(0); }, [&] { ++runs; })); }));
    ASSERT_TRUE(thread.Call([&] {
        atEnd = runs;
        ticker.reset();
    }));
    ::ResetEvent(later.Get());
    ASSERT_TRUE(thread.PostAfter(50, [&] { ::SetEvent(later.Get()); }));
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(later.Get(), 60000));
    ASSERT_TRUE(thread.Call([&] { seen = runs; }));
    EXPECT_EQ(atEnd, seen);
}
