// Choosing a CDN host on a clock the test moves: no sleeping, no network.
#include <gtest/gtest.h>

#include "download/HostHealth.h"

namespace {
const uint32_t kNoneTried = 0;
}

TEST(HostHealth, OneHostIsAlwaysTheOneUntilTried) {
    HostHealth hosts(1);
    EXPECT_EQ(0u, hosts.Pick(kNoneTried, 0));
    hosts.Failed(0, 10);
    // Set aside, but the only one: a request that has not tried it still goes there.
    EXPECT_EQ(0u, hosts.Pick(kNoneTried, 20));
    EXPECT_EQ(HostHealth::kNone, hosts.Pick(1u << 0, 20));
}

TEST(HostHealth, EachHostIsMeasuredOnceThenTheFastestServes) {
    HostHealth hosts(2);
    // Nothing known: the primary, then the mirror for the next request.
    ASSERT_EQ(0u, hosts.Pick(kNoneTried, 0));
    hosts.RequestStarted(0);
    ASSERT_EQ(1u, hosts.Pick(kNoneTried, 0));
    hosts.RequestStarted(1);
    // Both under way, neither measured: spread over both.
    EXPECT_EQ(0u, hosts.Pick(kNoneTried, 0));
    hosts.RequestStarted(0);
    EXPECT_EQ(1u, hosts.Pick(kNoneTried, 0));

    hosts.Delivered(1, 10 << 20, 100);  // the mirror: 100 MiB/s
    hosts.RequestEnded(1);
    hosts.Delivered(0, 1 << 20, 1000);  // the primary: 1 MiB/s
    hosts.RequestEnded(0);
    EXPECT_EQ(1u, hosts.Pick(kNoneTried, 0));
    hosts.RequestStarted(1);
    hosts.RequestStarted(1);
    EXPECT_EQ(1u, hosts.Pick(kNoneTried, 0));  // still the fastest, however busy
    EXPECT_EQ(0u, hosts.Pick(1u << 1, 0));     // a request the mirror failed goes to the primary
}

TEST(HostHealth, ASetAsideHostWaitsItsTimeUnlessNoOtherIsLeft) {
    HostHealth hosts(3);
    hosts.Failed(0, 1000);
    hosts.Failed(1, 2000);
    EXPECT_TRUE(hosts.IsSetAside(0, 1000));
    EXPECT_EQ(2u, hosts.Pick(kNoneTried, 3000));
    // A request host 2 failed: of the two set aside, the one set aside longest ago.
    EXPECT_EQ(0u, hosts.Pick(1u << 2, 3000));
    EXPECT_EQ(1u, hosts.Pick((1u << 2) | (1u << 0), 3000));
    EXPECT_EQ(HostHealth::kNone, hosts.Pick(0x7, 3000));
    // Its time over, a host is chosen again like any other.
    EXPECT_FALSE(hosts.IsSetAside(0, 1000 + HostHealth::kSetAsideMs));
    EXPECT_EQ(0u, hosts.Pick(1u << 2, 1000 + HostHealth::kSetAsideMs));
    // A host that delivers again is no longer set aside.
    hosts.Delivered(1, 1000, 10);
    EXPECT_FALSE(hosts.IsSetAside(1, 3000));
}

TEST(HostHealth, SpeedsFollowTheLaterSamples) {
    HostHealth hosts(1);
    EXPECT_EQ(0u, hosts.Speed(0));
    hosts.Delivered(0, 4000, 1000);
    EXPECT_EQ(4000u, hosts.Speed(0));
    hosts.Delivered(0, 2000, 1000);
    EXPECT_EQ(3000u, hosts.Speed(0));
    hosts.Delivered(0, 0, 0);  // an empty request still counts as measured
    EXPECT_EQ(1500u, hosts.Speed(0));
}

TEST(HostHealth, InOrderThePrimaryWhileItWorksWhateverTheSpeeds) {
    HostHealth hosts(3);
    hosts.Delivered(2, 100 << 20, 1000);  // the fastest is a mirror
    hosts.Delivered(0, 1 << 20, 1000);
    hosts.Delivered(1, 2 << 20, 1000);
    EXPECT_EQ(2u, hosts.Pick(kNoneTried, 0));
    EXPECT_EQ(0u, hosts.PickInOrder(kNoneTried, 0));
    EXPECT_EQ(1u, hosts.PickInOrder(1u << 0, 0));
    hosts.Failed(0, 10);
    EXPECT_EQ(1u, hosts.PickInOrder(kNoneTried, 20));
    hosts.Failed(1, 30);
    EXPECT_EQ(2u, hosts.PickInOrder(kNoneTried, 40));
    EXPECT_EQ(0u, hosts.PickInOrder(1u << 2, 40));  // both others set aside: the earlier one
    EXPECT_EQ(HostHealth::kNone, hosts.PickInOrder(0x7, 40));
}

TEST(HostHealth, ARangeLeavesAHostFarSlowerThanAnotherWhenTheRestIsWorthIt) {
    const uint64_t MiB = 1 << 20;
    HostHealth hosts(3);
    hosts.Delivered(1, 100 * MiB, 1000);  // host 1: 100 MiB/s
    struct Case {
        const char* what;
        uint32_t tried;
        uint64_t bytes, left, elapsedMs;
        bool leave;
    } cases[] = {
        {"1 MiB/s on host 0 against 100 MiB/s, 8 s left", 1u << 0, 1 * MiB, 8 * MiB, 1000, true},
        {"not judged in its first 400 ms", 1u << 0, 1 * MiB / 4, 8 * MiB, 399, false},
        {"nothing at all in a second", 1u << 0, 0, 8 * MiB, 1000, true},
        {"the rest takes under a second at its pace", 1u << 0, 10 * MiB, 9 * MiB, 1000, false},
        {"60 MiB/s is not far slower than 100", 1u << 0, 60 * MiB, 600 * MiB, 1000, false},
        {"the faster host already failed this range", (1u << 0) | (1u << 1), 1 * MiB, 8 * MiB, 1000, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.leave, hosts.ShouldLeave(0, c.tried, c.bytes, c.left, c.elapsedMs, 5000)) << c.what;
    }
    // Host 2 was never measured: nothing says it is faster.
    EXPECT_FALSE(hosts.ShouldLeave(1, 1u << 1, 0, 8 * MiB, 1000, 5000));
    // A set-aside host is no place to go.
    hosts.Failed(1, 5000);
    EXPECT_FALSE(hosts.ShouldLeave(0, 1u << 0, 1 * MiB, 8 * MiB, 1000, 6000));
}

TEST(HostHealth, ARequestUnderWayTellsItsHostsPace) {
    const uint64_t MiB = 1 << 20;
    HostHealth hosts(2);
    hosts.Delivered(0, MiB / 2, 1000);  // the primary's list: 0.5 MiB/s
    hosts.RequestStarted(1);
    // The mirror has ended no request, but one there delivers 10 MiB/s.
    EXPECT_FALSE(hosts.ShouldLeave(0, 1u << 0, MiB / 2, 8 * MiB, 1000, 0));
    hosts.Paced(1, 3 * MiB, 300);  // too early to tell
    EXPECT_FALSE(hosts.ShouldLeave(0, 1u << 0, MiB / 2, 8 * MiB, 1000, 0));
    hosts.Paced(1, 5 * MiB, 500);
    EXPECT_TRUE(hosts.ShouldLeave(0, 1u << 0, MiB / 2, 8 * MiB, 1000, 0));
    // And the next request goes there, busy as it is.
    EXPECT_EQ(1u, hosts.Pick(0, 0));
}

TEST(HostHealth, APaceCountsOnlyUntilARequestThereEnds) {
    const uint64_t MiB = 1 << 20;
    HostHealth hosts(2);
    hosts.Delivered(0, MiB, 1000);      // the primary: 1 MiB/s
    hosts.Delivered(1, 4 * MiB, 1000);  // the mirror: 4 MiB/s
    // A range on the primary starts with a burst: 10 MiB/s so far.
    hosts.Paced(0, 4 * MiB, 400);
    EXPECT_EQ(0u, hosts.Pick(0, 0));
    // It ends at 1 MiB/s after all: the burst no longer counts.
    hosts.Delivered(0, MiB, 1000);
    EXPECT_EQ(1u, hosts.Pick(0, 0));
}

TEST(HostHealth, OnlyHostsNotSetAsideAreAlternatives) {
    HostHealth hosts(3);
    EXPECT_EQ(2u, hosts.CountUsable(1u << 0, 0));
    hosts.Failed(1, 100);
    // Host 0's request has host 2 left; once host 2 fails too, none.
    EXPECT_EQ(1u, hosts.CountUsable(1u << 0, 200));
    hosts.Failed(2, 300);
    EXPECT_EQ(0u, hosts.CountUsable(1u << 0, 400));
    EXPECT_EQ(1u, hosts.CountUsable(1u << 0, 100 + HostHealth::kSetAsideMs));  // host 1's time is over
}

TEST(HostHealth, ASuccessThatIsNoSampleTakesAHostBackWithoutASpeed) {
    HostHealth hosts(2);
    hosts.Failed(0, 10);
    hosts.Succeeded(0);
    EXPECT_FALSE(hosts.IsSetAside(0, 20));
    EXPECT_EQ(0u, hosts.Speed(0));
    // Unmeasured still: the next range is offered to it first.
    EXPECT_EQ(0u, hosts.Pick(0, 20));
}
