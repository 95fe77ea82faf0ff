#pragma once
// The downloader's tasks by their numbers, and the one way they reach the
// download engine: the list's fetch and the file batch both queue through it.
// It owns each task from its queueing to its last outcome (or until its group
// is dropped), and the processor a worker is using for it meanwhile. Lives on
// the downloader's owner thread.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "download/DownloaderTaskDispatcher.h"
#include "update/batch/CdnTask.h"

class TaskTable {
public:
    explicit TaskTable(DownloaderTaskDispatcher& dispatcher) : dispatcher_(dispatcher) {}
    TaskTable(const TaskTable&) = delete;
    TaskTable& operator=(const TaskTable&) = delete;

    // Numbers the tasks (task i is infos[i]'s), takes them under group (an
    // address that stands for their owner) and queues the records. Gives
    // whether no worker runs now: then none will tell an end for them.
    bool Queue(const void* group, std::vector<DownloadTaskInfo> infos, std::vector<std::unique_ptr<CdnTask>> tasks);
    // The processors of a segment's files, one per file: null for a task no
    // longer here, or one another worker is fetching (this copy gets no bytes).
    std::vector<DownloadDataProcessor*> MakeProcessors(const SegmentDownloadTaskInfo& segment);
    // Hands a result to its task, then lets go of the processor; the task
    // goes once it is over. A result of a task no longer here does nothing.
    void HandleResult(const DownloadTaskResultInfo& result);
    // The group's tasks go: their results do nothing from now on. A task a
    // worker still fetches stays until its result, unheard.
    void DropGroup(const void* group);

private:
    struct Entry {
        const void* group = nullptr;
        std::unique_ptr<CdnTask> task;  // null once dropped
        std::unique_ptr<DownloadDataProcessor> processor;  // while a worker fetches the task
    };
    DownloaderTaskDispatcher& dispatcher_;
    std::unordered_map<uint64_t, Entry> entries_;
    uint64_t nextId_ = 1;
};
