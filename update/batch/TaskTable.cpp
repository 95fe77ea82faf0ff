#include "update/batch/TaskTable.h"

#include "util/DebugTrace.h"

bool TaskTable::Queue(const void* group, std::vector<DownloadTaskInfo> infos,
                      std::vector<std::unique_ptr<CdnTask>> tasks) {
    for (size_t i = 0; i < infos.size(); ++i) {
        const uint64_t id = nextId_++;
        infos[i].id = id;
        Entry& entry = entries_[id];
        entry.group = group;
        entry.task = std::move(tasks[i]);
    }
    std::vector<std::unique_ptr<CdnTask>>().swap(tasks);
    dispatcher_.AddTasks(std::move(infos));
    return dispatcher_.IsIdle();
}

std::vector<DownloadDataProcessor*> TaskTable::MakeProcessors(const SegmentDownloadTaskInfo& segment) {
    std::vector<DownloadDataProcessor*> made(segment.files.size(), nullptr);
    for (size_t i = 0; i < segment.files.size(); ++i) {
        const DownloadTaskInfo& info = segment.files[i];
        auto found = entries_.find(info.id);
        if (found == entries_.end() || !found->second.task) continue;  // a task of an earlier run
        Entry& entry = found->second;
        if (entry.processor) {
            // Still being fetched by another worker: this copy gets no bytes.
            DebugTrace(L"CDNResourceConfigDataProcessor插入失败\t" + info.name);
            continue;
        }
        entry.processor = entry.task->MakeProcessor(info);
        made[i] = entry.processor.get();
    }
    return made;
}

void TaskTable::HandleResult(const DownloadTaskResultInfo& result) {
    auto found = entries_.find(result.info.id);
    if (found == entries_.end()) return;  // a task of an earlier run
    Entry& entry = found->second;
    // The worker is done with the processor: it goes once the result is handled.
    std::unique_ptr<DownloadDataProcessor> processor = std::move(entry.processor);
    if (!entry.task || entry.task->OnResult(result, processor.get())) entries_.erase(found);
}

void TaskTable::DropGroup(const void* group) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.group != group) {
            ++it;
        } else if (it->second.processor) {
            it->second.task.reset();  // its worker still holds the processor: it goes with the result
            ++it;
        } else {
            it = entries_.erase(it);
        }
    }
}
