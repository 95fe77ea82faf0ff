#pragma once
// One batch of game-resource or launcher files, from StartBatch to its end:
// its tasks (a file fetched whole, or the chunks a file rebuilt from chunks
// lacks), their total, the bytes received (one meter the workers add to),
// whether it is paused, and its first failure, which fails it. It lives on
// the downloader's owner thread; the downloader makes it, tells it when no
// worker runs, and lets it go once it has ended.
#include <windows.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "download/DownloaderTaskDispatcher.h"
#include "update/batch/DownloaderEvents.h"
#include "update/batch/TaskTable.h"
#include "update/install/DiskSpaceGuard.h"
#include "update/install/FileFlusher.h"
#include "update/lists/ResourceList.h"
#include "util/FailureCause.h"
#include "util/WorkThread.h"
#include "util/Ticker.h"

class FileBatch : public std::enable_shared_from_this<FileBatch> {
public:
    // How a batch stands once no worker runs.
    enum class Standing { Paused, Succeeded, Failed };
    // What the downloader lends the batch for its life.
    struct Links {
        WorkThread& owner;
        TaskTable& table;
        DownloaderTaskDispatcher& dispatcher;
        FileFlusher& flusher;
        const DownloaderEvents& events;
        // Told, on the owner thread, how the batch stands once no worker runs
        // and it is paused or over (WorkersStoodStill).
        std::function<void(FileBatch::Standing)> concluded;
    };
    struct Setup {
        CdnTaskKind kind = CdnTaskKind::GameResource;
        std::wstring root;          // where the files go; ends in a backslash
        std::wstring resourceBase;  // the packages' base URL, ending in "/"
        std::wstring stagingFile;   // a launcher batch's
        uint64_t freeSpaceFloor = DiskSpaceGuard::kDefaultFloor;
        DiskSpaceGuard::FreeSpaceQuery freeSpaceQuery;
    };
    FileBatch(Links links, Setup setup);
    // Its tasks leave the task table.
    ~FileBatch();
    FileBatch(const FileBatch&) = delete;
    FileBatch& operator=(const FileBatch&) = delete;

    // Queues one task per item (each file whole, or a file rebuilt from
    // chunks as a task per missing chunk; when one fails twice, the file is
    // fetched whole instead), and reports the progress from now on. A name
    // that is no safe path under the root is not fetched and fails the
    // batch. Each file is installed only with the item's cdnMd5 (and SHA-256,
    // when the item has one); an Added item is written in place, any other
    // replaces its installed file only once verified. The items' names and
    // MD5s move into the tasks. Gives whether no worker took them.
    bool Start(std::vector<ResourceUpdateItem> items);
    // Cancels the requests under way; the files they had not finished go
    // back to the queue. False when there is nothing to pause.
    bool Pause();
    bool Resume();
    bool IsPaused() const { return paused_; }
    // The first failure fails the batch: nothing more is fetched.
    void Fail(const FailureCause& cause);
    // No worker runs: every file handed to the flusher is made durable, then
    // the batch's standing is looked at once everything told before (the
    // flusher's news) has been handled: Links::concluded hears it then,
    // unless work has started again meanwhile (a pause is told once).
    void WorkersStoodStill();
    CdnTaskKind Kind() const { return setup_.kind; }
    const FailureCause& Failure() const { return failure_; }
    // Reports the bytes received and the total, when they changed.
    void ReportProgress();

private:
    class FileTask;
    class ChunkTask;
    struct ChunkedFile;
    struct Meter;

    // Queues tasks (task i is infos[i]'s) as new work of this batch.
    bool Queue(std::vector<DownloadTaskInfo> infos, std::vector<std::unique_ptr<CdnTask>> tasks);
    // A task is over; its bytes not counted are no part of the total.
    void Settle(int64_t counted, uint32_t size);
    // A chunk of a file being rebuilt failed: the file is fetched whole.
    void FetchWholeInstead(ChunkedFile& file);
    // What a processor calls, from a worker or a flushing thread, when its
    // file is installed, or was lost to the disk: the news goes to the owner
    // thread, heard while the batch lives.
    std::function<void()> InstalledNews(const std::wstring& name);
    std::function<void(const FailureCause&)> LostNews();
    // Connects a processor a task made to the batch: its bytes beyond counted
    // go to the meter; a game file's installation (or loss) is told to the
    // batch, and it is made durable on the flushing threads.
    template <typename Processor>
    void Hook(Processor* processor, const std::wstring& name, int64_t counted, bool installsGameFile);
    Standing Stands() const;

    const Links links_;
    const Setup setup_;
    std::unique_ptr<DiskSpaceGuard> diskSpace_;
    // Bytes received, added by the workers: the only thing they count.
    std::shared_ptr<Meter> meter_;
    size_t unsettled_ = 0;  // tasks without their last outcome
    int64_t total_ = 0;
    int64_t reportedBytes_ = -1;
    int64_t reportedTotal_ = -1;
    bool paused_ = false;
    bool pauseTold_ = false;
    bool failed_ = false;
    FailureCause failure_;
    // Renewed whenever work starts: a look at the standing that was due
    // before it finds its round gone.
    std::shared_ptr<char> round_;
    std::unique_ptr<Ticker> progressTicker_;  // reports the progress while the batch lives
};
