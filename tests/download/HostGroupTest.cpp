// The CDN hosts as one source: where a request's resource lies on each host,
// which failures move a request on and which never do, and the choices a
// request makes between hosts, against two in-process servers.
#include "download/TestHttpServer.h"

#include <gtest/gtest.h>
#include <new>

#include "download/DownloadRateLimit.h"
#include "download/HostGroup.h"
#include "download/RecordingProcessor.h"
#include "download/ShortTimings.h"
#include "download/TraceCapture.h"

TEST(HostGroup, MapsTheLongestMatchingPrefixToTheSameOnAnotherHost) {
    HostGroup group;
    group.Reset({{L"http://a/r/conf/list.txt", L"http://a/r/"},
                 {L"http://b:81/m/x/conf/main.txt", L"http://b:81/m/x/"}});
    const struct { const wchar_t* url; const wchar_t* onMirror; } cases[] = {
        {L"http://a/r/conf/list.txt?r=20261211", L"http://b:81/m/x/conf/main.txt?r=20261211"},
        {L"http://a/r/conf/list.txt.sig?r=1", L"http://b:81/m/x/conf/main.txt.sig?r=1"},
        {L"http://a/r/conf/list.txt.index", L"http://b:81/m/x/conf/main.txt.index"},
        {L"http://a/r/pkg1/tq_game.tqpkg", L"http://b:81/m/x/pkg1/tq_game.tqpkg"},
        {L"http://other/r/pkg1/tq_game.tqpkg", L"http://other/r/pkg1/tq_game.tqpkg"},  // on no host: as it is
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.url, group.UrlOn(c.url, 0));
        EXPECT_EQ(c.onMirror, group.UrlOn(c.url, 1));
    }
    EXPECT_EQ(2u, group.Count());
    EXPECT_EQ(1u, HostGroup().Count());  // one host unless told otherwise
}

TEST(HostGroup, OnlyTheHostsFailuresMoveARequest) {
    const struct { FailureKind kind; bool hosts; bool mend; } cases[] = {
        {FailureKind::ContentCheck, true, true},  {FailureKind::ServerAnswer, true, true},
        {FailureKind::BadAnswer, true, true},     {FailureKind::NoConnection, true, true},
        {FailureKind::TimedOut, true, true},      {FailureKind::BadAddress, true, false},
        {FailureKind::DiskFull, false, false},    {FailureKind::FileInUse, false, false},
        {FailureKind::DiskError, false, false},   {FailureKind::Missing, false, false},
        {FailureKind::OutOfTime, false, false},   {FailureKind::Cancelled, false, false},
        {FailureKind::None, false, true},  // nothing known against another attempt
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.hosts, IsHostsFault(FailureCause(c.kind, 0))) << FailureKindName(c.kind);
        EXPECT_EQ(c.mend, NetworkMayMend(FailureCause(c.kind, 0))) << FailureKindName(c.kind);
    }
}

namespace {

// How many times the trace holds what, anywhere in a line.
int Mentions(TraceCapture& trace, const std::wstring& what) {
    const std::wstring text = trace.Text();
    int count = 0;
    for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

// A primary and a mirror, each an in-process server, and a request of one or
// more files fetched through a group of the two.
class HostGroupFetch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(primary.Start());
        ASSERT_TRUE(mirror.Start());
        data = TestHttpServer::Pattern(400000, 5);
        group.Reset({{primary.BaseUrl()}, {mirror.BaseUrl()}});
        client.SetFormHeaders();
    }
    // Serves path on both hosts, each as given.
    void Serve(const std::string& path, TestHttpServer::Resource onPrimary, TestHttpServer::Resource onMirror) {
        primary.Add(path, onPrimary);
        mirror.Add(path, onMirror);
    }
    // Fetches count files of size bytes, back to back from offset 0 of path
    // (-1: the whole resource, one file), through the group.
    int32_t Fetch(const char* path, int64_t offset, uint32_t size, FetchPolicy policy = FetchPolicy(), int count = 1) {
        SegmentDownloadTaskInfo segment;
        segment.url = primary.BaseUrl() + std::wstring(path, path + strlen(path));
        segment.rangeStart = offset;
        segment.policy = policy;
        processors.clear();
        std::vector<DownloadDataProcessor*> raw;
        for (int i = 0; i < count; ++i) {
            DownloadTaskInfo file(segment.url, L"f" + std::to_wstring(i), L"", offset < 0 ? -1 : offset + i * size, size);
            segment.files.push_back(file);
            segment.length += size;
            processors.emplace_back(new RecordingProcessor(file));
            raw.push_back(processors.back().get());
        }
        SegmentDownloadDataProcessor processor(segment, raw);
        return group.Fetch(client, kHttpGet, 10, segment, processor, &cause, &asked);
    }
    int Asked(TestHttpServer& host) { return static_cast<int>(host.Requests().size()); }

    ShortTimings timings;
    TestHttpServer primary;
    TestHttpServer mirror;
    std::string data;
    HostGroup group;
    HttpClient client;
    std::vector<std::unique_ptr<RecordingProcessor>> processors;
    FailureCause cause;
    std::wstring asked;
};

}  // namespace

// An optional resource the hosts do not have (or do not give in time) is
// nobody's fault: it is asked once, of one host, and no host is set aside, so
// the packages that follow go to the primary as ever.
TEST_F(HostGroupFetch, AMissingOptionalResourceLeavesTheHostsInPlace) {
    FetchPolicy optional;
    optional.inHostOrder = true;
    optional.optional = true;
    TraceCapture trace;
    EXPECT_EQ(404, Fetch("index", -1, 0, optional));
    EXPECT_EQ(FailureKind::Missing, cause.kind);
    Serve("/silent", {data, TestHttpServer::kSilent}, {data});
    optional.finishByTick = ::GetTickCount64() + 300;
    EXPECT_EQ(-3, Fetch("silent", -1, 0, optional));
    EXPECT_EQ(FailureKind::OutOfTime, cause.kind);
    primary.Release();
    EXPECT_EQ(2, Asked(primary));
    EXPECT_EQ(0, Asked(mirror));
    EXPECT_EQ(0, Mentions(trace, L"更换CDN"));

    Serve("/pkg", {data}, {data});
    ASSERT_EQ(200, Fetch("pkg", 0, 1000));
    EXPECT_EQ(3, Asked(primary));
    EXPECT_EQ(0, Asked(mirror));
}

// An entry that is no URL is a host that cannot be asked: set aside at once,
// and the others serve. Alone, it fails with its cause.
TEST_F(HostGroupFetch, AHostThatIsNoUrlIsSetAsideAndTheOthersServe) {
    Serve("/pkg", {data}, {data});
    group.Reset({{L"cdn.example/game/"}, {mirror.BaseUrl()}});
    SegmentDownloadTaskInfo segment;
    FetchPolicy inOrder;
    inOrder.inHostOrder = true;
    for (FetchPolicy policy : {inOrder, FetchPolicy()}) {
        RecordingProcessor file(DownloadTaskInfo(L"cdn.example/game/pkg", L"f", L"", 0, 1000));
        segment.url = L"cdn.example/game/pkg";
        segment.rangeStart = 0;
        segment.length = 1000;
        segment.policy = policy;
        segment.files = {file.info};
        SegmentDownloadDataProcessor processor(segment, {&file});
        EXPECT_EQ(200, group.Fetch(client, kHttpGet, 10, segment, processor, &cause, &asked));
        EXPECT_EQ(data.substr(0, 1000), file.bytes);
    }
    EXPECT_EQ(2, Asked(mirror));

    HostGroup alone;
    alone.Reset({{L"cdn.example/game/"}});
    RecordingProcessor file(DownloadTaskInfo(L"cdn.example/game/pkg", L"f", L"", 0, 1000));
    segment.files = {file.info};
    SegmentDownloadDataProcessor processor(segment, {&file});
    EXPECT_EQ(kDownloadNothingRequested, alone.Fetch(client, kHttpGet, 10, segment, processor, &cause, &asked));
    EXPECT_EQ(FailureKind::BadAddress, cause.kind);
}

// With the mirror set aside, the primary is the only host left: a connection
// it drops is retried there, as with one host, never sent to the dead mirror.
TEST_F(HostGroupFetch, WithTheOtherHostSetAsideTheLastOneRetries) {
    Serve("/pkg", {data}, {data});
    TestHttpServer::Resource onceCut{data};
    onceCut.cutFirst = 1;
    Serve("/cut", onceCut, {data});
    mirror.Stop();
    ASSERT_EQ(200, Fetch("pkg", 0, 1000));     // measures the primary
    ASSERT_EQ(200, Fetch("pkg", 1000, 1000));  // the unmeasured mirror refuses: set aside
    TraceCapture trace;
    ASSERT_EQ(200, Fetch("cut", 100000, 200000));
    EXPECT_EQ(data.substr(100000, 200000), processors[0]->bytes);
    EXPECT_EQ(0, Mentions(trace, L"更换CDN")) << trace.Text().c_str();
}

// A list (asked in the hosts' order) is no sample of speed: the primary stays
// unmeasured, and the first range is still offered to it.
TEST_F(HostGroupFetch, AListRecordsNoSpeed) {
    Serve("/list", {data.substr(0, 100)}, {data.substr(0, 100)});
    Serve("/pkg", {data}, {data});
    FetchPolicy inOrder;
    inOrder.inHostOrder = true;
    ASSERT_EQ(200, Fetch("list", -1, 0, inOrder));
    ASSERT_EQ(200, Fetch("pkg", 0, 1000));
    EXPECT_EQ(2, Asked(primary));
    EXPECT_EQ(0, Asked(mirror));
}

// A range that left a slow host for a faster one goes back to the slow one
// when the faster dies: it was slow, not broken.
TEST_F(HostGroupFetch, ASlowHostServesAgainWhenTheFastOneDies) {
    TestHttpServer::Resource fastOnce{data};
    fastOnce.failAfter = 1;  // serves its first request, then answers 503
    TestHttpServer::Resource slow{data, TestHttpServer::kDrip};
    slow.stallAfter = 4096;
    slow.dripMs = 20;
    slow.dripBytes = 2048;  // about 100 KiB/s
    Serve("/pkg", fastOnce, slow);
    // The primary's one good request measures it fast; the unmeasured mirror
    // gets the next range, leaves it for the primary, which now fails.
    ASSERT_EQ(200, Fetch("pkg", 0, 300000));
    int slowMoves = 0;
    int failedMoves = 0;
    int32_t result = 0;
    {
        TraceCapture trace;
        result = Fetch("pkg", 10000, 100000, FetchPolicy(), 3);
        slowMoves = Mentions(trace, L"\tslow\t");
        failedMoves = Mentions(trace, L"server answer\t503");
    }
    ASSERT_EQ(200, result) << FailureKindName(cause.kind) << " " << cause.code;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(data.substr(10000 + i * 100000, 100000), processors[i]->bytes) << i;
    EXPECT_EQ(1, slowMoves);
    EXPECT_EQ(1, failedMoves);
}

// Memory that runs out during a request leaves nothing of it behind: the
// host's count of requests under way is right, and the next request goes to
// the host that is free, as if it had never been.
TEST_F(HostGroupFetch, ARequestEndedByRunningOutOfMemoryLeavesNothingBehind) {
    Serve("/pkg", {data}, {data});
    bool throwNow = false;
    DownloadRateLimit limit([&throwNow]() -> uint64_t {
        if (throwNow) {
            throwNow = false;
            throw std::bad_alloc();
        }
        return ::GetTickCount64();
    });
    limit.SetBytesPerSecond(1ull << 40);
    HttpClient limited(&limit);
    limited.SetFormHeaders();
    RecordingProcessor file(DownloadTaskInfo(primary.BaseUrl() + L"pkg", L"f", L"", 0, 1000));
    SegmentDownloadTaskInfo segment(file.info);
    SegmentDownloadDataProcessor processor(segment, {&file});
    throwNow = true;
    EXPECT_THROW(group.Fetch(limited, kHttpGet, 10, segment, processor, &cause, &asked), std::bad_alloc);
    EXPECT_EQ(1, Asked(primary));
    // The primary is unmeasured and has nothing under way: it is asked first again.
    ASSERT_EQ(200, Fetch("pkg", 0, 1000));
    EXPECT_EQ(2, Asked(primary));
    EXPECT_EQ(0, Asked(mirror));
}
