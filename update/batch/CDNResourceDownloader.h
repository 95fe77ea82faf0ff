#pragma once
// Runs the resource update's downloads on its own dispatcher with three
// workers: the CDN list and what comes with it (CdnListFetch), and a batch of
// game-resource or launcher files (FileBatch), both queued through one task
// table. It reports to its client (the resource manager) through its events.
//
// Everything of the downloader's work (its tasks and their processors, the
// batch, the list being fetched) belongs to one thread, its owner: the thread
// its client calls it on, the resource manager's update thread. A worker asks
// the owner for the processors of each segment it takes and posts every
// file's result, and the end of its work, there; every event is called there.
// Only SetSpeedLimit, StopAll and Shutdown may be called from other threads.
// The bytes as they arrive are the one thing workers count themselves: the
// batch's meter, which the owner reads when it reports.
#include <windows.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "download/DownloadRateLimit.h"
#include "download/DownloaderTaskDispatcher.h"
#include "download/DownloaderTaskProcessor.h"
#include "update/batch/CdnListFetch.h"
#include "update/batch/DownloaderEvents.h"
#include "update/batch/FileBatch.h"
#include "update/batch/TaskTable.h"
#include "update/chunks/ContentIndex.h"
#include "update/install/DiskSpaceGuard.h"
#include "update/install/FileFlusher.h"
#include "update/lists/ResourceList.h"
#include "update/trust/ListTrust.h"
#include "util/WorkThread.h"

class CCDNResourceDownloader : public DownloaderTaskProcessor {
public:
    // owner: the thread the downloader's work belongs to; it must not be
    // stopped before Shutdown, and nothing posted there may run once the
    // downloader is gone (stop it first).
    explicit CCDNResourceDownloader(WorkThread& owner);
    // Shutdown.
    ~CCDNResourceDownloader();
    CCDNResourceDownloader(const CCDNResourceDownloader&) = delete;
    CCDNResourceDownloader& operator=(const CCDNResourceDownloader&) = delete;

    // On the owner thread: a new run. Drops what a failed batch left queued
    // and fetches the CDN list; when listTrust requires it, then the list's
    // statement. onConfigResult follows.
    void StartConfigDownload();
    // On the owner thread: the file batch (FileBatch::Start says what it
    // queues). Workers of the list still ending take the new segments: there
    // is nothing to wait for. onBatchFinished follows, or onBatchPaused.
    void StartBatch(std::vector<ResourceUpdateItem> items, CdnTaskKind kind);
    // On the owner thread: fetches the content index of the list accepted
    // last (CdnListFetch::FetchIndex); done gets it, or null.
    void FetchContentIndex(std::function<void(std::unique_ptr<ContentIndex>)> done);
    // On the owner thread: pauses the running file batch: the requests under
    // way are cancelled, the files they had not finished go back to the queue
    // (a file being written is discarded), and onBatchPaused is told once no
    // worker runs. Nothing without a running file batch (one that has just
    // ended stays ended).
    void Pause();
    // On the owner thread: the paused batch goes on from its queue.
    void Resume();
    // Any thread: the download speed limit of every batch, shared by all
    // workers; 0: none. Takes effect at once; the number of workers follows at
    // the next start of workers.
    void SetSpeedLimit(uint64_t bytesPerSecond);
    // Any thread: cancels every request under way (the window is closing, or
    // a batch failed); the workers end.
    void StopAll();
    // Not on the owner thread: StopAll, then waits until every worker has
    // ended and every file handed to the flusher is done, and its threads
    // have ended. No worker starts again.
    void Shutdown();

    // DownloaderTaskProcessor, on the workers: asks the owner, and posts to it.
    std::vector<DownloadDataProcessor*> CreateProcessors(const SegmentDownloadTaskInfo& segment) override;
    void OnTaskResult(const DownloadTaskResultInfo& result) override;
    void OnAllTasksFinished() override;

    // On the owner thread, between runs: the CDN hosts' list URLs, the
    // primary first. Sets configUrl and resourceBaseUrl (the primary's) and
    // lets every request go to the others, which hold the same release, when
    // a host fails it; nothing is learnt of the hosts yet.
    void SetHosts(const std::vector<std::wstring>& listUrls);

    // The package URL of a remote folder, or for Config the list URL with "?r="
    // and the local time (fourteen digits), so caches never answer it.
    std::wstring BuildTaskUrl(const std::wstring& remoteFolder, CdnTaskKind kind) const;
    // Set by the client before a run.
    std::wstring resourceBaseUrl;  // ends in "/"
    std::wstring configUrl;
    std::wstring resourceFilesFolder;
    std::wstring launcherRoot;
    // Set by the executable before the first run; with keys, a list is given
    // to onConfigResult only after its statement passed the check.
    ListTrust listTrust;
    // Set by the client before a run; all called on the owner thread.
    DownloaderEvents events;

    // Writes stop when the target drive would keep less than this free.
    uint64_t freeSpaceFloor = DiskSpaceGuard::kDefaultFloor;
    // How free space is learnt; empty: from Windows. Tests give a fake drive.
    DiskSpaceGuard::FreeSpaceQuery freeSpaceQuery;

private:
    // The workers told the end of their work: a file batch that stands still
    // may have ended or paused.
    void HandleWorkersEnded();
    // The batch stands still, paused or over: told to the client; an ended
    // batch goes.
    void Concluded(FileBatch::Standing standing);
    // The workers to run for the limit: one is enough for a low one.
    int32_t WorkerCount();
    std::wstring StagingFile() const;

    WorkThread& owner_;
    DownloadRateLimit rateLimit_;
    FileFlusher flusher_;  // makes game files durable off the workers
    const std::unique_ptr<DownloaderTaskDispatcher> dispatcher_;  // the same one for the object's life

    // Everything below belongs to the owner thread.
    TaskTable table_{*dispatcher_};
    CdnListFetch listFetch_{table_, listTrust, events};
    std::shared_ptr<FileBatch> batch_;  // the running or paused file batch
};
