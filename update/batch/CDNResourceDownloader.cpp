#include "update/batch/CDNResourceDownloader.h"

#include <utility>

#include "update/batch/CdnAddress.h"
#include "update/install/LauncherStaging.h"
#include "util/DebugTrace.h"

namespace {

const int32_t kDownloaderThreads = 3;
const uint64_t kOneWorkerLimit = 1 << 20;  // bytes a second

}  // namespace

CCDNResourceDownloader::CCDNResourceDownloader(WorkThread& owner)
    : owner_(owner), dispatcher_(new DownloaderTaskDispatcher()) {
    dispatcher_->owner = this;
    dispatcher_->rateLimit = &rateLimit_;
}

CCDNResourceDownloader::~CCDNResourceDownloader() {
    // The ending workers still report to this object: end them while it is whole.
    Shutdown();
}

void CCDNResourceDownloader::Shutdown() {
    StopAll();
    dispatcher_->Shutdown();
    flusher_.Stop();
}

std::wstring CCDNResourceDownloader::StagingFile() const { return StagingFilePath(launcherRoot); }

void CCDNResourceDownloader::StopAll() { dispatcher_->StopAll(); }

void CCDNResourceDownloader::SetHosts(const std::vector<std::wstring>& listUrls) {
    if (listUrls.empty()) return;
    configUrl = CdnListUrl(listUrls[0]);
    resourceBaseUrl = CdnResourceBase(listUrls[0]);
    dispatcher_->UseHosts(CdnHostPrefixes(listUrls));
    for (size_t i = 1; i < listUrls.size(); ++i) DebugTrace(L"CDN镜像\t" + CdnListUrl(listUrls[i]));
}

void CCDNResourceDownloader::SetSpeedLimit(uint64_t bytesPerSecond) { rateLimit_.SetBytesPerSecond(bytesPerSecond); }

int32_t CCDNResourceDownloader::WorkerCount() {
    // Below about 1 MB/s a single connection keeps up with the limit, and
    // fewer connections share the line more evenly with the player's others.
    uint64_t limit = rateLimit_.BytesPerSecond();
    return limit != 0 && limit <= kOneWorkerLimit ? 1 : kDownloaderThreads;
}

void CCDNResourceDownloader::StartConfigDownload() {
    // What a failed batch left queued goes: a new run starts clean.
    dispatcher_->ClearPending();
    dispatcher_->Resume();
    listFetch_.Start(configUrl);
}

void CCDNResourceDownloader::StartBatch(std::vector<ResourceUpdateItem> items, CdnTaskKind kind) {
    dispatcher_->SetMaxThreads(WorkerCount());
    FileBatch::Setup setup;
    setup.kind = kind;
    setup.root = kind == CdnTaskKind::LauncherFile ? launcherRoot : resourceFilesFolder;
    setup.resourceBase = resourceBaseUrl;
    setup.stagingFile = StagingFile();
    setup.freeSpaceFloor = freeSpaceFloor;
    setup.freeSpaceQuery = freeSpaceQuery;
    FileBatch::Links links{owner_, table_, *dispatcher_, flusher_, events,
                           [this](FileBatch::Standing standing) { Concluded(standing); }};
    batch_ = std::make_shared<FileBatch>(links, std::move(setup));
    // No worker took them (none could be started): none will tell an end.
    if (batch_->Start(std::move(items))) batch_->WorkersStoodStill();
}

void CCDNResourceDownloader::FetchContentIndex(std::function<void(std::unique_ptr<ContentIndex>)> done) {
    listFetch_.FetchIndex(std::move(done));
}

std::wstring CCDNResourceDownloader::BuildTaskUrl(const std::wstring& remoteFolder, CdnTaskKind kind) const {
    switch (kind) {
    case CdnTaskKind::Config: return CdnStampedListUrl(configUrl);
    case CdnTaskKind::GameResource:
    case CdnTaskKind::LauncherFile: return CdnPackageUrl(resourceBaseUrl, remoteFolder);
    }
    return std::wstring();
}

std::vector<DownloadDataProcessor*> CCDNResourceDownloader::CreateProcessors(const SegmentDownloadTaskInfo& segment) {
    // The processors belong to the owner's tasks: made there, once per segment.
    // When the owner no longer runs, none is made and nothing is requested.
    std::vector<DownloadDataProcessor*> made(segment.files.size(), nullptr);
    owner_.Call([this, &segment, &made] { made = table_.MakeProcessors(segment); });
    return made;
}

void CCDNResourceDownloader::OnTaskResult(const DownloadTaskResultInfo& result) {
    owner_.Post([this, result] { table_.HandleResult(result); });
}

void CCDNResourceDownloader::OnAllTasksFinished() {
    owner_.Post([this] { HandleWorkersEnded(); });
}

void CCDNResourceDownloader::HandleWorkersEnded() {
    // A later end comes when workers run again.
    if (batch_ && dispatcher_->IsIdle()) batch_->WorkersStoodStill();
}

void CCDNResourceDownloader::Concluded(FileBatch::Standing standing) {
    std::shared_ptr<FileBatch> batch = batch_;
    if (!batch) return;
    const CdnTaskKind kind = batch->Kind();
    if (standing == FileBatch::Standing::Paused) {
        batch->ReportProgress();
        DebugTrace(L"下载已暂停");
        if (events.onBatchPaused) events.onBatchPaused(kind);
        return;
    }
    FailureCause cause;
    CDNDownloadState state = CDNDownloadState::Succeeded;
    if (standing == FileBatch::Standing::Succeeded) {
        batch->ReportProgress();
    } else {
        state = CDNDownloadState::Failed;
        cause = batch->Failure();
        DebugTrace(L"下载批次失败");
        DebugTrace(FailureTraceText(cause));
        if (kind == CdnTaskKind::LauncherFile) DeleteStagingFile(StagingFile());
    }
    // Nothing of the batch stays: not what a failure left queued, nor a pause
    // that came as it ended, nor its tasks.
    batch_.reset();
    batch.reset();
    dispatcher_->ClearPending();
    dispatcher_->Resume();
    if (events.onBatchFinished) events.onBatchFinished(state, kind, cause);
}

void CCDNResourceDownloader::Pause() {
    if (batch_ && batch_->Pause() && dispatcher_->IsIdle()) batch_->WorkersStoodStill();
}

void CCDNResourceDownloader::Resume() {
    if (!batch_) return;
    dispatcher_->SetMaxThreads(WorkerCount());
    if (batch_->Resume() && dispatcher_->IsIdle()) batch_->WorkersStoodStill();
}
