#pragma once
// Performs one HTTP request with retries over WinINet and streams the body
// into a DownloadDataProcessor. Owned by one DownloaderTask and used on its
// worker thread; only Cancel and ResetCancel are called from other threads.
// No wait of a request is left to the transport (InternetRequest): a cancel
// ends it at once, and a transfer that stalls fails its attempt.
#include <windows.h>
#include <wininet.h>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "afx/ScopedWin.h"
#include "download/DownloadDataProcessor.h"
#include "download/DownloadTaskInfo.h"

class DownloadRateLimit;
class InternetRequest;

// What one request may spend, and how its failures are read: given with each
// request, so nothing of one request stays in the client for the next.
struct RequestOptions {
    // Tries of the request; 0 or less: nothing is tried.
    int32_t attempts = 1;
    // Whether the pause between attempts also follows the last one. Not when
    // another CDN host takes the request over at once.
    bool pauseAfterLastAttempt = true;
    // The stall window (the wait for the answer, and each window the transfer
    // must average its floor rate over); 0: the engine's.
    DWORD stallWindowMs = 0;
    // GetTickCount64's value by which the request, every attempt and pause
    // included, is over; 0: no limit. Passing it is an OutOfTime failure.
    uint64_t finishByTick = 0;
    // A resource the caller can do without: an answer that says it is not
    // there (404, 403, 410) is a Missing failure, not tried again.
    bool optional = false;
    // Asked during a body's transfer, after each read and at least every
    // tenth of a second, with the bytes delivered so far: false gives the
    // request up at once, as cancelled, with no further attempt. Unset: the
    // transfer runs to its end.
    std::function<bool(uint64_t delivered)> keepReading;
};

class HttpClient {
public:
    // rateLimit: shared with the other clients of one download (not owned);
    // null: no limit. chunkedWholeAnswers: whether a whole resource (a
    // request without a range) may come in chunked framing instead of with
    // its length. A dynamic server's answer may. A CDN's files always carry
    // their length, and a chunked one cut at a chunk's end cannot be told
    // from a whole one everywhere (Wine's WinINet takes it), so by default an
    // answer without a length is refused.
    explicit HttpClient(DownloadRateLimit* rateLimit = nullptr, bool chunkedWholeAnswers = false);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Accept, User-Agent and the form (or JSON) Content-Type line, replacing the list.
    void SetFormHeaders();
    void SetJsonHeaders();

    // Requests url (backslashes become slashes) and hands the body to processor.
    // rangeStart >= 0 asks for length bytes from there; -1 for the whole resource.
    // Blocks until done; gives a result code (DownloadResultCode or an HTTP
    // status) and, with a failure, its cause in *cause (may be null). A
    // failure that no attempt at the network can mend (FailureClassOf: this
    // machine's, a missing optional resource, a cancel) ends the request at
    // once, as does a refused Begin (the processor would refuse again).
    int32_t Execute(const std::wstring& url, DownloadDataProcessor* processor, HttpMethod method,
                    const std::wstring& postData, int64_t rangeStart, uint32_t length,
                    const RequestOptions& options = RequestOptions(), FailureCause* cause = nullptr);

    // Stops the request under way at once, also while it waits for the
    // server, and every further attempt; a cancel made before Execute stops
    // that request before it is sent. Any thread.
    void Cancel();
    // Makes the client usable again after a cancel; its owner calls it when it
    // starts new work.
    void ResetCancel();
    bool IsCancelled() const;

    // Header lines without line ends.
    std::vector<std::wstring> headers;

private:
    struct Target;
    int32_t RunAttempt(const Target& target, DownloadDataProcessor* processor, HttpMethod method,
                       const std::string& body, int64_t rangeStart, uint32_t length, const RequestOptions& options,
                       FailureCause* cause);
    // *cause tells why a kDownloadFailed came.
    int32_t ReadBody(InternetRequest* request, DownloadDataProcessor* processor, int32_t rawStatus,
                     int64_t rangeStart, uint32_t length, const RequestOptions& options, FailureCause* cause);
    std::wstring HeaderBlock(int64_t rangeStart, uint32_t length) const;
    // The earlier of a stall window's end and the request's own limit, as a GetTickCount value.
    DWORD WaitUntil(DWORD stallDeadline, const RequestOptions& options) const;
    // A wait that ended without an answer: the request's own limit passed, or the host kept it waiting.
    FailureCause WaitFailure(const RequestOptions& options) const;
    static bool LimitPassed(const RequestOptions& options);
    static DWORD StallWindow(const RequestOptions& options);

    DownloadRateLimit* const rateLimit_;
    const bool chunkedWholeAnswers_;
    volatile LONG cancelled_ = 0;
    // Signalled with cancelled_: it ends every wait of a request and the pause
    // between attempts at once.
    ScopedHandle cancelEvent_;
};

// The parts of a URL a request needs. False when it does not split.
bool SplitRequestUrl(const std::wstring& url, std::wstring* server, uint16_t* port, std::wstring* path);
