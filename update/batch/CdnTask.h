#pragma once
// One thing the CDN downloader fetches (a task: the list, a companion of it,
// a file, a chunk of a file), as a type of its own that makes the processor
// for its bytes and handles their outcome. The engine carries the task's
// number (DownloadTaskInfo::id) and hands it back with each result; the task
// table turns the number back into the task.
#include <memory>

#include "download/DownloadDataProcessor.h"
#include "download/DownloadTaskInfo.h"

class CdnTask {
public:
    virtual ~CdnTask() = default;
    // The processor for the task's bytes (info: the task as the worker took
    // it), or null to leave it out.
    virtual std::unique_ptr<DownloadDataProcessor> MakeProcessor(const DownloadTaskInfo& info) = 0;
    // The outcome of one take of the task, with the processor made for it
    // (null when none was). True when the task is over; false when it went
    // back to the queue and comes again.
    virtual bool OnResult(const DownloadTaskResultInfo& result, DownloadDataProcessor* processor) = 0;
};
