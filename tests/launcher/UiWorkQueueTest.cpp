/*
 * Tests a closure queue drained by one consumer. Post returns true only when the caller must wake
 * the consumer. A keyed closure replaces a waiting one of the same key only while that one is the
 * newest entry. WakeFailed makes the next Post ask for a wake-up again.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <thread>

#include "launcher/UiWorkQueue.h"

namespace {
// Runs all the waiting work; gives how many closures ran.
int RunAll(UiWorkQueue& queue) {
    int ran = 0;
    UiWorkQueue::Work work;
    // TakeNext fills work and gives false once nothing waits, so the loop ends with the queue
    // empty.
    while (queue.TakeNext(&work)) {
        work();
        ++ran;
    }
    return ran;
}
}  // namespace

TEST(UiWorkQueue, KeepsOrderMergesByKeyAndWakesOnce) {
    UiWorkQueue queue;
    std::string log;
    EXPECT_TRUE(queue.Post([&] { log += "started "; }));
    EXPECT_FALSE(queue.Post([&] { log += "10 "; }, 15));
    EXPECT_FALSE(queue.Post([&] { log += "60 "; }, 15));  // replaces the waiting 10
    EXPECT_FALSE(queue.Post([&] { log += "verify "; }, 19));
    EXPECT_FALSE(queue.Post([&] { log += "70 "; }, 15));  // not merged across another key
    EXPECT_FALSE(queue.Post([&] { log += "done"; }));
    EXPECT_EQ(5, RunAll(queue));
    EXPECT_EQ("started 60 verify 70 done", log);
    EXPECT_TRUE(queue.Post([] {}));  // emptied: wakes again
}

TEST(UiWorkQueue, RefusedWakeUpLosesNothing) {
    UiWorkQueue queue;
    std::string log;
    ASSERT_TRUE(queue.Post([&] { log += "a"; }));
    queue.WakeFailed();  // the post was refused
    // Even a keyed post returns true here, because the earlier wake-up never reached the consumer.
    EXPECT_TRUE(queue.Post([&] { log += "b"; }, 15));
    EXPECT_EQ(2, RunAll(queue));
    EXPECT_EQ("ab", log);
}

TEST(UiWorkQueue, ManyThreadsFloodingStaySmallAndKeepEveryOtherTask) {
    UiWorkQueue queue;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&queue] {
            for (int i = 0; i < 100000; ++i) queue.Post([] {}, 15);
        });
    }
    for (auto& t : threads) t.join();
    bool finished = false;
    queue.Post([&] { finished = true; });
    // The 300000 posts of key 15 collapse into one waiting closure, plus the unkeyed last one, so
    // at most 2 run.
    EXPECT_LE(RunAll(queue), 2);
    EXPECT_TRUE(finished);
}
