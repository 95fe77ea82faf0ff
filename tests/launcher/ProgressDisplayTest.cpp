#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <vector>

#include "launcher/ProgressDisplay.h"

namespace {
ProgressDisplay Fresh() {
    ProgressDisplay d;
    d.Opened();
    d.RunStarted();
    return d;
}

// A batch under way with bytes received of 100: the bar at the given point.
ProgressDisplay Downloading(int64_t received) {
    ProgressDisplay d = Fresh();
    d.BatchStarted();
    d.BytesArrived(received, 100);
    return d;
}

std::wstring TipAfterATick(ProgressDisplay& d) {
    std::wstring status, speed;
    return d.UpdateSpeedLine(&status, &speed) ? status : L"(lines left alone)";
}

const wchar_t kFirstTip[] = L"美女指挥官正在为您调配游戏资源...";
const wchar_t kShipsTip[] = L"正在加载精致战舰模型";
const wchar_t kSeasTip[] = L"正在加载世界各大海域资源";
}  // namespace

TEST(ProgressDisplay, BarFillsThreeTimesPerBatch) {
    const struct { int64_t d, t; float bar; } cases[] = {
        {0, 100, 0.0f}, {25, 100, 0.5f}, {50, 100, 1.0f}, {60, 100, 0.26f}, {95, 100, 0.5666666f}, {100, 100, 1.0f},
    };
    for (const auto& c : cases) {
        ProgressDisplay d = Fresh();
        d.BytesArrived(c.d, c.t);
        EXPECT_NEAR(c.bar, d.BarFraction(), 1e-5) << c.d;
    }
    ProgressDisplay exact = Fresh();
    exact.BytesArrived(100, 100);
    EXPECT_EQ(1.0f, exact.BarFraction());  // exactly full at the end
}

// Each pass of the bar has its tips, chosen by the fraction within the pass.
TEST(ProgressDisplay, TipsFollowThePassAndTheFraction) {
    const struct { int64_t received; const wchar_t* tip; } cases[] = {
        {0, kFirstTip}, {39, kFirstTip}, {40, kShipsTip}, {60, kShipsTip}, {95, kSeasTip},
    };
    for (const auto& c : cases) {
        ProgressDisplay d = Downloading(c.received);
        EXPECT_EQ(c.tip, TipAfterATick(d)) << c.received;
    }
    ProgressDisplay d = Downloading(95);
    TipAfterATick(d);
    d.BytesArrived(100, 100);  // no tip covers a full last pass: the current one stays
    EXPECT_EQ(kSeasTip, TipAfterATick(d));
}

// The pass only grows, also when the bytes go back (a retried batch), until
// the installed list is read again at the start of a run.
TEST(ProgressDisplay, ThePassGoesBackOnlyWhenTheInstalledListIsRead) {
    const struct {
        int64_t before;
        std::function<void(ProgressDisplay&)> between;
        const wchar_t* tip;  // at 10 bytes of 100 after it
    } cases[] = {
        {50, [](ProgressDisplay&) {}, kFirstTip},  // half the bytes: still the first pass
        {60, [](ProgressDisplay&) {}, kShipsTip},
        {95, [](ProgressDisplay&) {}, kSeasTip},
        {95, [](ProgressDisplay& d) { d.BatchEnded(); }, kSeasTip},
        {95, [](ProgressDisplay& d) { d.RunStarted(); }, kSeasTip},
        {95, [](ProgressDisplay& d) { d.StepStarted(); }, kSeasTip},
        {95, [](ProgressDisplay& d) { d.StepEnded(); }, kSeasTip},
        {95, [](ProgressDisplay& d) { d.LocalCheckStarted(); }, kFirstTip},
    };
    for (const auto& c : cases) {
        ProgressDisplay d = Downloading(c.before);
        c.between(d);
        d.BatchStarted();
        d.BytesArrived(10, 100);
        EXPECT_EQ(c.tip, TipAfterATick(d)) << c.before;
    }
}

// What each transition does to the bar and to the once-a-second lines, from a
// batch under way at half the bar: steps and batches empty or fill the bar,
// the counters, the pause and the end of a batch leave it where it is; the
// lines move only while a batch's bytes are arriving, and otherwise the tick
// leaves them as they are.
TEST(ProgressDisplay, EachTransitionDecidesTheBarAndWhetherTheLinesMove) {
    const struct {
        const char* name;
        std::function<void(ProgressDisplay&)> transition;
        float bar;
        bool moving;
    } cases[] = {
        {"opened", [](ProgressDisplay& d) { d.Opened(); }, 0.0f, false},
        {"run started", [](ProgressDisplay& d) { d.RunStarted(); }, 0.5f, false},
        {"step started", [](ProgressDisplay& d) { d.StepStarted(); }, 0.0f, true},
        {"local check started", [](ProgressDisplay& d) { d.LocalCheckStarted(); }, 0.0f, true},
        {"step ended", [](ProgressDisplay& d) { d.StepEnded(); }, 1.0f, true},
        {"batch started", [](ProgressDisplay& d) { d.BatchStarted(); }, 0.0f, true},
        {"paused", [](ProgressDisplay& d) { d.Paused(); }, 0.5f, false},
        {"resumed", [](ProgressDisplay& d) { d.Resumed(); }, 0.5f, true},
        {"paused, resumed", [](ProgressDisplay& d) { d.Paused(); d.Resumed(); }, 0.5f, true},
        {"batch ended", [](ProgressDisplay& d) { d.BatchEnded(); }, 0.5f, false},
        {"batch ended, next batch", [](ProgressDisplay& d) { d.BatchEnded(); d.BatchStarted(); }, 0.0f, true},
    };
    for (const auto& c : cases) {
        ProgressDisplay d = Downloading(25);
        TipAfterATick(d);
        c.transition(d);
        EXPECT_EQ(c.bar, d.BarFraction()) << c.name;
        std::wstring status = L"state text", speed = L"speed text";
        EXPECT_EQ(c.moving, d.UpdateSpeedLine(&status, &speed)) << c.name;
        if (!c.moving) {
            EXPECT_EQ(L"state text", status) << c.name;
            EXPECT_EQ(L"speed text", speed) << c.name;
        }
    }
    ProgressDisplay idle = Fresh();  // no batch yet
    std::wstring status = L"state text", speed = L"speed text";
    EXPECT_FALSE(idle.UpdateSpeedLine(&status, &speed));
    EXPECT_EQ(L"state text", status);
}

TEST(ProgressDisplay, ProgressTextAndZeroTotal) {
    ProgressDisplay d = Fresh();
    d.BytesArrived(1536, 3145728);
    EXPECT_EQ(L"2KB/3.00MB", d.ProgressText());
    EXPECT_EQ(1536, d.Downloaded());
    EXPECT_EQ(3145728, d.Total());
    d.BytesArrived(4000, 3000);  // never past the total
    EXPECT_EQ(3000, d.Downloaded());
    EXPECT_EQ(1.0f, d.BarFraction());
    d.BytesArrived(0, 0);
    EXPECT_EQ(0.0f, d.BarFraction());  // no fraction without a total, and no NaN
}

TEST(ProgressDisplay, ACheckShowsTheShareReadOnTheBarAndTheStatusLine) {
    const struct { int64_t read, total; float bar; const wchar_t* status; } cases[] = {
        {0, 100, 0.0f, L"正在校验游戏文件 0%"},
        {42, 100, 0.42f, L"正在校验游戏文件 42%"},
        {1, 3, 0.3333333f, L"正在校验游戏文件 33%"},
        {100, 100, 1.0f, L"正在校验游戏文件 100%"},
        {0, 0, 1.0f, L"正在校验游戏文件 100%"},  // nothing to read is all of it
    };
    for (const auto& c : cases) {
        ProgressDisplay d = Fresh();
        EXPECT_EQ(c.status, d.CheckAdvanced(c.read, c.total)) << c.read << "/" << c.total;
        EXPECT_FLOAT_EQ(c.bar, d.BarFraction()) << c.read << "/" << c.total;
    }
}

TEST(ProgressDisplay, BarIsClamped) {
    ProgressDisplay d = Fresh();
    d.CheckAdvanced(150, 100);  // read past the total
    EXPECT_EQ(1.0f, d.BarFraction());
    d.CheckAdvanced(-50, 100);
    EXPECT_EQ(0.0f, d.BarFraction());
    d.BytesArrived(-50, 100);
    EXPECT_EQ(0.0f, d.BarFraction());
}

TEST(ProgressDisplay, SpeedAveragesTheSecondsSinceBytesBegan) {
    // Bytes received by each once-a-second tick (cumulative), and the speed
    // the line shows at that tick. 6291456 bytes are 6 MiB.
    const struct { std::vector<int64_t> received; const wchar_t* speed; } cases[] = {
        // Four idle seconds, then 6 MiB a second: the seconds before the first
        // byte are no part of the average.
        {{0, 0, 0, 0, 6291456, 12582912, 18874368}, L"6.00MB"},
        // Six seconds and more: the average of the last six.
        {{6291456, 12582912, 18874368, 25165824, 31457280, 37748736, 44040192, 50331648}, L"6.00MB"},
        // A stall after bytes began counts: 6 MiB over two seconds.
        {{0, 6291456, 6291456}, L"3.00MB"},
    };
    for (const auto& c : cases) {
        ProgressDisplay d = Fresh();
        d.BatchStarted();
        std::wstring status, speed;
        for (int64_t received : c.received) {
            d.BytesArrived(received, 1LL << 40);
            ASSERT_TRUE(d.UpdateSpeedLine(&status, &speed));
        }
        EXPECT_EQ(0u, speed.find(std::wstring(L"速度:") + c.speed + L"/秒 ")) << speed;
    }

    // Nothing yet: no speed and no estimate. Then 614400 bytes in the first
    // second of bytes: 614400 a second, and 1024000 left take 1 second.
    ProgressDisplay d = Fresh();
    d.BatchStarted();
    d.BytesArrived(0, 1638400);
    std::wstring status, speed;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(d.UpdateSpeedLine(&status, &speed));
        EXPECT_EQ(L"速度:0KB/秒 下载进度:1 KB/1.56MB", speed);
    }
    d.BytesArrived(614400, 1638400);
    ASSERT_TRUE(d.UpdateSpeedLine(&status, &speed));
    EXPECT_EQ(L"速度:601KB/秒 预计:1秒 下载进度:601KB/1.56MB", speed);
    EXPECT_EQ(kFirstTip, status);
    // A second without bytes: the same bytes are not counted twice, 614400
    // over two seconds.
    ASSERT_TRUE(d.UpdateSpeedLine(&status, &speed));
    EXPECT_EQ(L"速度:301KB/秒 预计:3秒 下载进度:601KB/1.56MB", speed);

    // A pause and a resume: the speed starts over from what has arrived, late
    // bytes of the pause included.
    d.Paused();
    d.BytesArrived(614400 + 51200, 1638400);
    d.Resumed();
    d.BytesArrived(614400 + 51200 + 102400, 1638400);
    ASSERT_TRUE(d.UpdateSpeedLine(&status, &speed));
    EXPECT_EQ(0u, speed.find(L"速度:101KB/秒 ")) << speed;
}
