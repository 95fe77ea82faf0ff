#include "update/batch/FileBatch.h"

#include <utility>

#include "update/batch/CdnAddress.h"
#include "update/chunks/ChunkDataProcessor.h"
#include "update/chunks/ChunkedFileAssembly.h"
#include "update/install/CDNResourceDataProcessor.h"
#include "update/install/LauncherStaging.h"
#include "update/lists/ResourcePath.h"
#include "util/DebugTrace.h"

namespace {

// How often a running batch reports the bytes received.
const DWORD kProgressReportMs = 100;

}  // namespace

namespace {

// The processor a task made for the take that has just ended, as the type it
// made it (null when the result came without it), and the most bytes any
// take of the task received.
template <typename Processor>
Processor* TakeMade(DownloadDataProcessor* processor, Processor** made, int64_t* counted) {
    Processor* mine = processor && processor == *made ? *made : nullptr;
    *made = nullptr;
    if (mine && mine->maxWritten > *counted) *counted = mine->maxWritten;
    return mine;
}

}  // namespace

struct FileBatch::Meter {
    volatile LONGLONG bytes = 0;
    void Add(int64_t count) { ::InterlockedExchangeAdd64(&bytes, count); }
    int64_t Read() { return ::InterlockedCompareExchange64(&bytes, 0, 0); }
};

// A game resource or launcher file fetched whole.
class FileBatch::FileTask : public CdnTask {
public:
    // Takes the item's checks (moved when the item is moved in).
    FileTask(FileBatch& batch, ResourceUpdateItem item, uint32_t size)
        : batch_(batch),
          md5_(std::move(item.cdnMd5)),
          sha256_(std::move(item.sha256)),
          replaces_(item.change != ResourceChangeKind::Added || item.fileOnDisk),
          size_(size) {}
    std::unique_ptr<DownloadDataProcessor> MakeProcessor(const DownloadTaskInfo& info) override;
    bool OnResult(const DownloadTaskResultInfo& result, DownloadDataProcessor* processor) override;

private:
    FileBatch& batch_;
    const Md5Text md5_;
    const std::string sha256_;
    const bool replaces_;  // an installed file may be there: replaced only once verified
    const uint32_t size_;
    int64_t counted_ = 0;   // the most bytes any attempt received
    bool installed_ = false;  // in place and verified: never written again
    CDNResourceDataProcessor* made_ = nullptr;  // the processor of the take under way
};

// A file rebuilt from chunks, shared by the tasks of its chunks.
struct FileBatch::ChunkedFile {
    std::shared_ptr<ChunkedFileAssembly> assembly;
    DownloadTaskInfo whole;   // the task that fetches it whole instead
    ResourceUpdateItem item;  // its checks, for that task
    bool fetchedWhole = false;
};

// One missing chunk of a file rebuilt from chunks, or (kNoChunk) the
// installation of one whose chunks were all on the disk.
class FileBatch::ChunkTask : public CdnTask {
public:
    ChunkTask(FileBatch& batch, std::shared_ptr<ChunkedFile> file, uint32_t chunk, uint32_t size)
        : batch_(batch), file_(std::move(file)), chunk_(chunk), size_(size) {}
    std::unique_ptr<DownloadDataProcessor> MakeProcessor(const DownloadTaskInfo& info) override;
    bool OnResult(const DownloadTaskResultInfo& result, DownloadDataProcessor* processor) override;

private:
    FileBatch& batch_;
    std::shared_ptr<ChunkedFile> file_;
    const uint32_t chunk_;
    const uint32_t size_;
    int64_t counted_ = 0;
    ChunkDataProcessor* made_ = nullptr;  // the processor of the take under way
};

std::unique_ptr<DownloadDataProcessor> FileBatch::FileTask::MakeProcessor(const DownloadTaskInfo& info) {
    made_ = nullptr;
    // A file in place and verified is told and recorded: opening it again
    // under its name could only cut a recorded file short.
    if (installed_) return nullptr;
    std::unique_ptr<CDNResourceDataProcessor> file(new CDNResourceDataProcessor(info));
    file->rootFolder = batch_.setup_.root;
    file->expectedMd5 = md5_;
    file->expectedSha256 = sha256_;
    file->replacesInstalledFile = replaces_;
    file->diskSpace = batch_.diskSpace_.get();
    // Launcher files stay with the worker: each is read back for the staging file.
    batch_.Hook(file.get(), info.name, counted_, batch_.setup_.kind == CdnTaskKind::GameResource);
    made_ = file.get();
    return std::unique_ptr<DownloadDataProcessor>(file.release());
}

bool FileBatch::FileTask::OnResult(const DownloadTaskResultInfo& result, DownloadDataProcessor* processor) {
    CDNResourceDataProcessor* file = TakeMade(processor, &made_, &counted_);
    if (file && file->IsKept()) installed_ = true;
    int32_t code = result.resultCode;
    FailureCause cause = result.cause;
    // Installed by an earlier take: nothing was asked, nothing is missing.
    if (installed_ && (code == kDownloadNothingRequested || code == kDownloadRequeued)) code = kDownloadOk;
    // Back in the queue (a pause, or a stop): neither done nor failed.
    if (code == kDownloadRequeued) return false;
    // A launcher file that cannot be staged is as lost as one that never came.
    if (code == kDownloadOk && batch_.setup_.kind == CdnTaskKind::LauncherFile &&
        !StageLauncherFile(batch_.setup_.stagingFile, result, file)) {
        cause = DiskFailure(::GetLastError(), result.info.name);
        DebugTrace(L"写入Launcher暂存文件失败\t" + result.info.name);
        code = kDownloadFailed;
    }
    batch_.Settle(counted_, size_);
    if (code == kDownloadOk) {
        // A game resource is told once it is on the disk (onInstalled).
        if (batch_.setup_.kind == CdnTaskKind::LauncherFile && batch_.links_.events.onFileInstalled) {
            batch_.links_.events.onFileInstalled(result.info.name, CdnTaskKind::LauncherFile);
        }
        return true;
    }
    if (cause.file.empty()) cause.file = result.info.name;
    batch_.Fail(cause);
    return true;
}

std::unique_ptr<DownloadDataProcessor> FileBatch::ChunkTask::MakeProcessor(const DownloadTaskInfo& info) {
    made_ = nullptr;
    // Fetched whole meanwhile: the chunks still queued are not asked for.
    if (file_->fetchedWhole) return nullptr;
    std::unique_ptr<ChunkDataProcessor> chunk(new ChunkDataProcessor(info, file_->assembly, chunk_));
    batch_.Hook(chunk.get(), info.name, counted_, true);
    made_ = chunk.get();
    return std::unique_ptr<DownloadDataProcessor>(chunk.release());
}

bool FileBatch::ChunkTask::OnResult(const DownloadTaskResultInfo& result, DownloadDataProcessor* processor) {
    TakeMade(processor, &made_, &counted_);
    if (result.resultCode == kDownloadRequeued) return false;
    batch_.Settle(counted_, size_);
    if (result.resultCode == kDownloadOk) return true;
    switch (FailureClassOf(result.cause)) {
    case FailureClass::Cancelled:
    case FailureClass::ThisMachine:
        // A whole fetch would meet the same disk (or the same held file): the
        // batch fails, naming the file.
        batch_.Fail(result.cause);
        break;
    default:
        // A chunk that cannot be had costs its file a whole fetch, not the batch.
        if (!file_->fetchedWhole) batch_.FetchWholeInstead(*file_);
        break;
    }
    return true;
}

FileBatch::FileBatch(Links links, Setup setup)
    : links_(links), setup_(std::move(setup)), meter_(new Meter()), round_(new char()) {}

FileBatch::~FileBatch() { links_.table.DropGroup(this); }

bool FileBatch::Queue(std::vector<DownloadTaskInfo> infos, std::vector<std::unique_ptr<CdnTask>> tasks) {
    round_.reset(new char());
    return links_.table.Queue(this, std::move(infos), std::move(tasks));
}

bool FileBatch::Start(std::vector<ResourceUpdateItem> items) {
    const CdnTaskKind kind = setup_.kind;
    if (kind == CdnTaskKind::LauncherFile) {
        DeleteStagingFile(setup_.stagingFile);
        SetStagingFlag(setup_.stagingFile, 0);
    }
    diskSpace_.reset(new DiskSpaceGuard(setup_.root, setup_.freeSpaceFloor, setup_.freeSpaceQuery));
    // Two arrays side by side, not one of pairs: a hundred thousand records
    // are megabytes.
    std::vector<DownloadTaskInfo> infos;
    std::vector<std::unique_ptr<CdnTask>> tasks;
    infos.reserve(items.size());
    tasks.reserve(items.size());
    auto add = [&infos, &tasks](DownloadTaskInfo info, CdnTask* task) {
        infos.push_back(std::move(info));
        tasks.emplace_back(task);
    };
    for (ResourceUpdateItem& item : items) {
        std::wstring path;
        if (!ResourcePathUnder(setup_.root, item.name, &path)) {
            // A name from the network that would write outside the root: never
            // fetched, and the batch cannot succeed (the other files still come).
            DebugTrace(L"资源路径非法\t" + item.name);
            if (!failed_) failure_ = FailureCause(FailureKind::BadAnswer, 0, item.name);
            failed_ = true;
            continue;
        }
        DownloadTaskInfo whole(CdnPackageUrl(setup_.resourceBase, item.remoteFolder), std::wstring(),
                               item.remoteFolder, item.offset, item.size);
        if (!item.chunked || kind != CdnTaskKind::GameResource) {
            // A hundred thousand items: each name and MD5 moves, none is copied.
            whole.name = std::move(item.name);
            const uint32_t size = item.size;
            add(std::move(whole), new FileTask(*this, std::move(item), size));
            continue;
        }
        whole.name = item.name;
        std::shared_ptr<ChunkedFile> file(new ChunkedFile{item.chunked, whole, item, false});
        for (uint32_t index : item.chunked->MissingChunks()) {
            DownloadTaskInfo piece = whole;
            piece.offset = item.offset + item.chunked->TaskOffset(index);
            piece.size = item.chunked->TaskLength(index);
            add(piece, new ChunkTask(*this, file, index, piece.size));
        }
        if (item.chunked->MissingChunks().empty()) {
            // Every chunk was on the disk: a task without bytes installs it.
            DownloadTaskInfo install = whole;
            install.size = 0;
            add(install, new ChunkTask(*this, file, ChunkDataProcessor::kNoChunk, 0));
        }
    }
    std::vector<ResourceUpdateItem>().swap(items);  // what the tasks need of them has moved into them
    for (const DownloadTaskInfo& info : infos) total_ += info.size;
    unsettled_ = tasks.size();
    ReportProgress();
    progressTicker_.reset(new Ticker(links_.owner, [] { return kProgressReportMs; }, [this] { ReportProgress(); }));
    return Queue(std::move(infos), std::move(tasks));
}

void FileBatch::ReportProgress() {
    const int64_t received = meter_->Read();
    if (received == reportedBytes_ && total_ == reportedTotal_) return;
    reportedBytes_ = received;
    reportedTotal_ = total_;
    if (links_.events.onDownloadProgress) links_.events.onDownloadProgress(received, total_);
}

void FileBatch::Settle(int64_t counted, uint32_t size) {
    --unsettled_;
    // What a task did not cost (a chunk not fetched after all) leaves the total,
    // so the figures end exactly at it.
    if (counted < size) total_ -= size - counted;
}

void FileBatch::Fail(const FailureCause& cause) {
    if (!failed_) {
        failed_ = true;
        failure_ = cause;
    }
    // One file lost fails the batch: the requests under way stop.
    links_.dispatcher.StopAll();
}

bool FileBatch::Pause() {
    if (paused_) return false;
    paused_ = true;
    pauseTold_ = false;
    links_.dispatcher.Pause();
    return true;
}

bool FileBatch::Resume() {
    if (!paused_) return false;
    paused_ = false;
    pauseTold_ = false;
    round_.reset(new char());
    links_.dispatcher.Resume();
    return true;
}

template <typename Processor>
void FileBatch::Hook(Processor* processor, const std::wstring& name, int64_t counted, bool installsGameFile) {
    // What earlier takes received counts once: this one counts only beyond it.
    processor->maxWritten = counted;
    std::shared_ptr<Meter> meter = meter_;
    processor->onProgress = [meter](int64_t count) { meter->Add(count); };
    if (!installsGameFile) return;
    processor->onInstalled = InstalledNews(name);
    processor->onLost = LostNews();
    processor->flusher = &links_.flusher;
}

// The news closures hold the batch weakly and touch it only on the owner
// thread: a worker or flushing thread never holds (nor ends) the batch.
std::function<void()> FileBatch::InstalledNews(const std::wstring& name) {
    std::weak_ptr<FileBatch> batch = shared_from_this();
    WorkThread* owner = &links_.owner;
    return [owner, batch, name] {
        owner->Post([batch, name] {
            auto alive = batch.lock();
            if (alive && alive->links_.events.onFileInstalled) {
                alive->links_.events.onFileInstalled(name, alive->setup_.kind);
            }
        });
    };
}

std::function<void(const FailureCause&)> FileBatch::LostNews() {
    std::weak_ptr<FileBatch> batch = shared_from_this();
    WorkThread* owner = &links_.owner;
    return [owner, batch](const FailureCause& cause) {
        owner->Post([batch, cause] {
            if (auto alive = batch.lock()) alive->Fail(cause);
        });
    };
}

void FileBatch::FetchWholeInstead(ChunkedFile& file) {
    if (failed_) return;  // nothing more is fetched; its chunks stay for the next run
    file.fetchedWhole = true;
    file.assembly->Abandon();
    DebugTrace(L"分块下载失败,下载整个文件\t" + file.whole.name);
    ResourceUpdateItem item = file.item;
    item.change = ResourceChangeKind::Modified;  // its temporary file replaces the installed one, if any
    std::vector<DownloadTaskInfo> infos(1, file.whole);
    std::vector<std::unique_ptr<CdnTask>> tasks;
    tasks.emplace_back(new FileTask(*this, item, file.whole.size));
    total_ += file.whole.size;
    ++unsettled_;
    if (Queue(std::move(infos), std::move(tasks))) WorkersStoodStill();
}

FileBatch::Standing FileBatch::Stands() const {
    // Every task must have its outcome: a segment dropped without results
    // (no worker could be started for it) is no success.
    if (!failed_ && unsettled_ == 0) return Standing::Succeeded;
    if (!failed_ && paused_) return Standing::Paused;
    return Standing::Failed;
}

void FileBatch::WorkersStoodStill() {
    if (Stands() == Standing::Paused && pauseTold_) return;
    // Every file handed to the flusher is on the disk, and told, before the
    // batch's standing is looked at: the look is posted after the flusher's
    // last news.
    if (!links_.flusher.Drain()) {
        // The file's own cause was posted as it was lost (onLost), before this.
        DebugTrace(L"写入磁盘失败");
        LostNews()(FailureCause(FailureKind::DiskError, 0));
    }
    std::weak_ptr<FileBatch> batch = shared_from_this();
    std::weak_ptr<char> round = round_;
    links_.owner.Post([batch, round] {
        auto alive = batch.lock();
        // Work started since (a resume, a whole fetch) tells its own end.
        if (!alive || round.expired() || !alive->links_.dispatcher.IsIdle()) return;
        const Standing standing = alive->Stands();
        if (standing == Standing::Paused) {
            if (alive->pauseTold_) return;
            alive->pauseTold_ = true;
        }
        alive->links_.concluded(standing);
    });
}
