#include "download/DownloaderTask.h"

#include <new>
#include <vector>

#include "download/DownloadTimings.h"
#include "download/SegmentDownloadDataProcessor.h"
#include "util/DebugTrace.h"
#include "util/TextEncoding.h"

namespace {

// The bytes a segment asks for, as the trace shows them after its URL.
std::wstring RangeTrace(const SegmentDownloadTaskInfo& segment) { return RangeText(segment.rangeStart, segment.length); }

}  // namespace

DownloaderTask::~DownloaderTask() {
    Stop();
    Join();
}

int32_t DownloaderTask::Start() {
    if (!fetchSegment) return 0;
    ScopedLock hold(lifeLock_);
    if (threadActive_) {
        // The worker has not given up yet (it may be inside onFinished, even on
        // this very thread): it looks at restart_ before it ends and goes on.
        restart_ = true;
        ::InterlockedExchange(&running, 1);
        httpClient->ResetCancel();  // a Stop before this Start is over
        return 1;
    }
    // A previous worker has given up under lifeLock_; all it still does is its
    // exit trace, so this wait is short.
    thread.Join();
    ::InterlockedExchange(&running, 1);
    if (!httpClient) {
        httpClient.reset(new HttpClient(rateLimit, chunkedWholeAnswers));
        httpClient->SetFormHeaders();
        if (useJsonBody) httpClient->SetJsonHeaders();
    }
    // A Stop cancels the client until the next Start, so it also reaches a
    // request the worker is just about to make.
    httpClient->ResetCancel();
    if (!thread.Begin(&DownloaderTask::ThreadMain, this)) {
        ::InterlockedExchange(&running, 0);
        return 0;
    }
    threadActive_ = true;
    restart_ = false;
    DebugTrace(L"启动下载线程\t" + IntToText(static_cast<int32_t>(thread.ThreadId())));
    return 1;
}

void DownloaderTask::Stop() {
    ::InterlockedExchange(&running, 0);
    if (httpClient) httpClient->Cancel();
}

void DownloaderTask::Join() { thread.Join(); }

UINT DownloaderTask::ThreadMain(LPVOID param) {
    static_cast<DownloaderTask*>(param)->Run();
    return 0;
}

bool DownloaderTask::TakeRestart() {
    // Also when stopped since: the started task counts as running for whoever
    // started it, so it has to pass through onFinished once more before it ends.
    bool restart = restart_;
    restart_ = false;
    return restart;
}

void DownloaderTask::Run() {
    for (;;) {
        while (running == 1) {
            ::Sleep(GetDownloadTimings().segmentPauseMs);
            SegmentDownloadTaskInfo segment;
            if (!fetchSegment(&segment)) break;
            if (running < 1) {
                // Taken just as the task was being stopped: it goes back whole.
                GiveBack(segment, nullptr);
                break;
            }
            RunSegment(segment);
        }
        if (onFinished) onFinished(this);
        {
            // A Start since our last pass (from inside onFinished, even on this
            // thread, or a request queued just after fetchSegment gave 0) has
            // work we did not see: go on instead of ending.
            ScopedLock hold(lifeLock_);
            if (TakeRestart()) continue;
            threadActive_ = false;
            ::InterlockedExchange(&running, 0);
        }
        break;
    }
    DebugTrace(L"下载线程退出\t" + IntToText(static_cast<int32_t>(::GetCurrentThreadId())));
}

void DownloaderTask::RunSegment(const SegmentDownloadTaskInfo& segment) {
    bool requested = false;
    int32_t result = kDownloadNothingRequested;
    FailureCause cause;
    std::wstring url = segment.url;
    std::unique_ptr<SegmentDownloadDataProcessor> processor;
    try {
        std::vector<DownloadDataProcessor*> processors;
        if (createProcessors) processors = createProcessors(segment);
        processor.reset(new SegmentDownloadDataProcessor(segment, std::move(processors)));
        int64_t start = 0;
        uint32_t length = 0;
        // Not one file to fetch (none has a processor): no request is made.
        if (processor->Remaining(&start, &length)) {
            requested = true;
            result = (hosts ? *hosts : oneHost_).Fetch(*httpClient, requestMethod, attempts, segment, *processor,
                                                        &cause, &url);
            if (result == kDownloadCancelled && GiveBack(segment, processor.get())) return;
        }
    } catch (const std::bad_alloc&) {
        // Memory ran out outside a file's own work (making a processor, the
        // request): the segment fails like a failed transfer and every file of
        // it is reported, so the batch ends; the process lives on.
        DebugTrace(L"内存不足\t" + segment.url);
        result = kDownloadFailed;
        cause = FailureCause();
        requested = true;
    }
    for (size_t i = 0; i < segment.files.size(); ++i) {
        if (!onResult) break;
        DownloadTaskResultInfo outcome(segment.files[i], processor ? processor->ResultOf(i, result) : result,
                                       processor ? processor->CauseOf(i, cause) : cause);
        if (segment.policy.inHostOrder) outcome.servedFrom = url;
        onResult(outcome);
    }
    if (!requested) return;
    if (result == kDownloadOk) {
        DebugTrace(L"下载成功\t" + url + RangeTrace(segment));
    } else {
        DebugTrace(L"下载失败\t" + url + RangeTrace(segment) + L"\t错误代码:" + IntToText(result));
    }
}

bool DownloaderTask::GiveBack(const SegmentDownloadTaskInfo& segment, const SegmentDownloadDataProcessor* processor) {
    if (!returnSegment) return false;
    // Each file that needs nothing more is told as it stands: a kept one is
    // done, one that is out keeps its failure, one without a processor was
    // not asked for. Only the others go back, so a file that is done is
    // never fetched, nor written, again. Without processors the whole goes back.
    SegmentDownloadTaskInfo rest;
    rest.url = segment.url;
    rest.postData = segment.postData;
    rest.policy = segment.policy;
    rest.rangeStart = segment.rangeStart;
    rest.length = segment.length;
    for (size_t i = 0; i < segment.files.size(); ++i) {
        if (!processor || !processor->Settled(i)) {
            rest.files.push_back(segment.files[i]);
            continue;
        }
        const int32_t result = processor->HasProcessor(i) ? processor->ResultOf(i, kDownloadOk) : kDownloadNothingRequested;
        if (onResult) onResult(DownloadTaskResultInfo(segment.files[i], result, processor->CauseOf(i, FailureCause())));
    }
    if (rest.files.empty()) return true;
    if (segment.rangeStart >= 0) {
        // The rest is one range from its first file to the segment's end; the
        // bytes of files between that are done are passed by.
        rest.rangeStart = rest.files.front().offset;
        rest.length = static_cast<uint32_t>(segment.rangeStart + static_cast<int64_t>(segment.length) - rest.rangeStart);
    }
    // The owner lets go of the files' processors before anyone can take the
    // segment again.
    for (const DownloadTaskInfo& file : rest.files) {
        if (onResult) onResult(DownloadTaskResultInfo(file, kDownloadRequeued));
    }
    DebugTrace(L"下载中断，放回队列\t" + segment.url + RangeTrace(segment));
    returnSegment(rest);
    return true;
}
