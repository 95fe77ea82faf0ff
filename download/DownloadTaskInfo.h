#pragma once
// The plain records the download engine moves between its users and its
// workers. All are values: copies own their texts and lists.
#include <cstdint>
#include <string>
#include <vector>

#include "util/FailureCause.h"

// Request methods, numbered like the platform's HTTP library.
enum HttpMethod : int32_t {
    kHttpPost = 0,
    kHttpGet = 1,
};

// Outcome of the request that carried a file. Any other positive value is the
// HTTP status of the last attempt (neither 200 nor 206).
enum DownloadResultCode : int32_t {
    kDownloadOk = 200,              // 200 or 206, every processor accepted and ended well
    kDownloadNothingRequested = -1, // no processor, or the URL does not split
    kDownloadCancelled = -2,        // cancelled, and the file is not fetched again
    kDownloadFailed = -3,           // network failure, short body, or a processor's End failed
    kDownloadWriteRefused = -4,     // a processor refused a piece of the body
    kDownloadBeginRefused = -5,     // a processor refused the start of the body
    kDownloadRequeued = -6,         // cancelled before it was kept: back in the queue, fetched again later
};

// How a file's request is served, beyond its bytes: which CDN host may take
// it and what the update can do without. Files share a request only when
// their policies do.
struct FetchPolicy {
    // From the hosts in their order (the primary while it works), never by
    // their speed: files that must come from one host together, such as a
    // list and its statement. Such a request is no sample of a host's speed.
    bool inHostOrder = false;
    // The update can do without the file: one that is not there (404, 403,
    // 410) or not had within finishByTick is no host's fault, and is asked
    // once, of one host.
    bool optional = false;
    // GetTickCount64's value by which the request that fetches the file must be
    // over, every attempt and pause included; 0: no limit.
    uint64_t finishByTick = 0;
};

// One file to fetch (a task): a whole remote resource (offset -1) or size
// bytes of it starting at offset. name and remoteFolder belong to the caller.
struct DownloadTaskInfo {
    std::wstring url;
    std::wstring name;
    std::wstring remoteFolder;
    std::wstring postData;
    int64_t offset = -1;
    uint32_t size = 0;
    // The caller's number for the task, handed back with its result; the engine
    // does not read it.
    uint64_t id = 0;
    FetchPolicy policy;

    DownloadTaskInfo() = default;
    DownloadTaskInfo(const std::wstring& url, const std::wstring& name, const std::wstring& remoteFolder,
                     int64_t offset, uint32_t size);
};

// What one HTTP request fetches: length bytes from rangeStart (no range when
// rangeStart is negative), serving files that lie back to back, in offset order.
// Its files are fetched by its url; the dispatcher's grouping empties theirs.
struct SegmentDownloadTaskInfo {
    std::wstring url;
    std::wstring postData;
    int64_t rangeStart = 0;
    uint32_t length = 0;
    FetchPolicy policy;  // its files', with the earliest of their limits
    std::vector<DownloadTaskInfo> files;

    SegmentDownloadTaskInfo() = default;
    // A segment holding just this file.
    explicit SegmentDownloadTaskInfo(const DownloadTaskInfo& file);
    explicit SegmentDownloadTaskInfo(DownloadTaskInfo&& file);
};

// The outcome of one file; every file of a segment gets the segment's code,
// and with a failure its cause (the answer's, the connection's, or that of the
// file whose processor refused).
struct DownloadTaskResultInfo {
    DownloadTaskInfo info;
    int32_t resultCode = kDownloadNothingRequested;
    FailureCause cause;
    // For a file asked in the hosts' order (FetchPolicy::inHostOrder): the URL
    // it was asked at last, on the host that served it (or failed last).
    std::wstring servedFrom;

    DownloadTaskResultInfo() = default;
    DownloadTaskResultInfo(const DownloadTaskInfo& info, int32_t resultCode, const FailureCause& cause = FailureCause())
        : info(info), resultCode(resultCode), cause(cause) {}
};

// The bytes a request asks for as the trace shows them after its URL
// ("\tbytes=first-last"; nothing for a whole resource or no bytes): a
// package's offsets pass 4 GiB, and the trace must show them whole.
std::wstring RangeText(int64_t rangeStart, uint32_t length);
