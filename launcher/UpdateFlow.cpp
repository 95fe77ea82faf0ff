/*
 * Drives the update from the window's thread: Start's timers redraw the bar, the speed line and
 * the game watch, and once the game is gone a waiting notice request begins the run. The notice's
 * answer starts the resource update, whose reports arrive in the handlers below; they move the
 * ProgressDisplay, the status line and the taskbar button, and ask the host for the next step:
 * comparison, disk check, batches, then a game start or launcher restart on a timer. Failures go
 * through AskAboutFailure: a retry starts again from the notice request, otherwise the launcher
 * ends. A repair asked for during a run is kept and run after that run finishes.
 */
#include "launcher/UpdateFlow.h"

#include <cstdio>

#include "launcher/FailureText.h"
#include "launcher/GameStart.h"
#include "launcher/ProgressFormat.h"
#include "util/DebugTrace.h"

namespace {
const wchar_t kRetry[] = L"重试";
const wchar_t kQuit[] = L"退出";
}  // namespace

void UpdateFlow::Start() {
    // The display is reset before the first tick, so the first bar redraw shows zero: bar every 50
    // ms, speed line every second, game watch every 500 ms.
    display_.Opened();
    host_.ShowBarFraction(0);
    SetStatus(L"游戏初始化中...");
    host_.SetSpeedText(L"游戏初始化中...");
    host_.StartTimer(TIMER_PROGRESS_BAR, 50);
    host_.StartTimer(TIMER_SPEED_TEXT, 1000);
    host_.StartTimer(TIMER_GAME_WATCH, 500);
}

void UpdateFlow::HandleTimer(uint32_t id) {
    switch (id) {
    case TIMER_PROGRESS_BAR:
        host_.ShowBarFraction(display_.BarFraction());
        break;
    case TIMER_GAME_WATCH:
        // While the game runs, only the status changes and the watch keeps ticking; once it is
        // gone the watch stops for good and a waiting notice request starts.
        if (host_.IsGameRunning(host_.GetGameFolder() + kGameExecutable)) {
            SetStatus(L"等待游戏结束...");
            break;
        }
        host_.StopTimer(TIMER_GAME_WATCH);
        if (noticePending_) {
            noticePending_ = false;
            StartNoticeRequest();
        }
        break;
    case TIMER_START_GAME:
        // These timers fire once: each is stopped before its host call, so that call can end the
        // process or take long without the timer firing again.
        host_.StopTimer(TIMER_START_GAME);
        host_.StartGame();
        break;
    case TIMER_RESTART:
        host_.StopTimer(TIMER_RESTART);
        host_.RestartLauncher();
        break;
    case TIMER_SPEED_TEXT: {
        std::wstring status, speed;
        // The lines change only when UpdateSpeedLine returns true, that is while downloading with
        // a tip chosen; otherwise they keep what the last step set.
        if (display_.UpdateSpeedLine(&status, &speed)) {
            SetStatus(status);
            host_.SetSpeedText(speed);
        }
        break;
    }
    default:
        break;
    }
}

void UpdateFlow::StartNoticeRequest() {
    display_.StepStarted();
    SetStatus(L"获取游戏更新地址...");
    host_.SendNoticeRequest();
}

void UpdateFlow::StartUpdate(const std::vector<std::wstring>& listUrls) {
    display_.RunStarted();
    listUrls_ = listUrls;
    // The request is moved into this run and cleared, so one made during the run is seen again in
    // OnResourceUpdateFinished and starts one more run.
    repairThisRun_ = repairRequested_;
    repairRequested_ = false;
    std::wstring folder = host_.GetGameFolder();
    // The game folder is passed as both the launcher's folder and the game's.
    host_.InitializeResources(folder, folder, listUrls);
}

void UpdateFlow::RequestRepair() { repairRequested_ = true; }

void UpdateFlow::ShowFailure(const std::wstring& text, const FailureCause& cause) {
    display_.StepEnded();
    OfferRetry(text, cause);
}

void UpdateFlow::OfferRetry(const std::wstring& text, const FailureCause& cause) {
    SetStatus(text);
    const std::wstring causeLine = FailureCauseLine(cause);
    // Answer 1 is the first button, the retry; the cause goes on a line of its own only when it
    // has text.
    if (AskAboutFailure(causeLine.empty() ? text : text + L"\n" + causeLine, 1, kRetry, kQuit) == 1) {
        StartNoticeRequest();  // the whole run begins again
    } else {
        host_.EndLauncher();
    }
}

int32_t UpdateFlow::AskAboutFailure(const std::wstring& text, int32_t style, const std::wstring& first,
                                    const std::wstring& second) {
    // The whole button turns red, however far a download had come: the failure
    // is seen on a minimised launcher.
    SetTaskbarState(TaskbarState::Error);
    // One of one: the button is full.
    SetTaskbarValue(1, 1);
    int32_t answer = host_.AskUser(text, style, first, second);
    SetTaskbarState(TaskbarState::None);  // a retry starts a new run; otherwise the launcher ends
    return answer;
}

void UpdateFlow::SetTaskbarState(TaskbarState state) {
    if (taskbar_) taskbar_->SetState(state);
}

void UpdateFlow::SetTaskbarValue(uint64_t done, uint64_t total) {
    // A zero total is skipped, as it gives no fraction.
    if (taskbar_ && total > 0) taskbar_->SetValue(done, total);
}

void UpdateFlow::OnLocalCheckStarted() {
    SetStatus(L"开始校验本地资源...");
    display_.LocalCheckStarted();
}

void UpdateFlow::OnLocalCheckFinished() {
    SetStatus(L"校验本地资源完成...");
    display_.StepEnded();
}

void UpdateFlow::OnCdnCompareStarted() {
    SetStatus(L"开始比对服务器资源...");
    display_.StepStarted();
}

void UpdateFlow::OnCdnCompareFinished() {
    SetStatus(L"比对服务器资源完成...");
    display_.StepEnded();
    // The host compares with this run's repair choice, not a request made since.
    host_.StartComparison(repairThisRun_);
}

void UpdateFlow::OnDownloadTotalSize(int64_t totalSize) {
    // Zero or negative sizes skip the disk check.
    if (totalSize > 0) {
        CheckDiskSpaceAndStart(static_cast<uint64_t>(totalSize));
    } else {
        host_.StartBatches();  // nothing to fetch needs no room
    }
}

void UpdateFlow::OnCdnCompareFailed(bool listUnverified, const FailureCause& cause) {
    ShowFailure(listUnverified ? L"资源列表校验失败，请重试!" : L"比对服务器资源失败!", cause);
}

void UpdateFlow::OnResourceDownloadStarted() { BatchStarted(L"美女指挥官正在为您调配游戏资源..."); }

void UpdateFlow::OnResourceDownloadFailed(const FailureCause& cause) {
    BatchEnded();
    ShowFailure(L"加载服务器资源失败!", cause);
}

void UpdateFlow::OnLauncherDownloadStarted() { BatchStarted(L"加载Launcher资源中,请耐心等待..."); }

void UpdateFlow::OnLauncherDownloadFailed(const FailureCause& cause) {
    BatchEnded();
    ShowFailure(L"加载Launcher资源失败!", cause);
}

void UpdateFlow::OnDownloadPaused() {
    // A resume may have come before the workers stood still: then it stands.
    if (paused_) ShowPaused();
}

void UpdateFlow::OnDownloadProgress(int64_t downloaded, int64_t total) {
    // A few a second: the batch reports on a clock, and a waiting report is
    // replaced by the next.
    DebugTrace(L"launcher: download progress " + std::to_wstring(downloaded) + L"/" + std::to_wstring(total));
    display_.BytesArrived(downloaded, total);
    // The share of the bytes, not the bar's three passes.
    if (downloaded >= 0 && total > 0) {
        SetTaskbarValue(static_cast<uint64_t>(downloaded), static_cast<uint64_t>(total));
    }
}

void UpdateFlow::OnLauncherUpdateFinished() {
    BatchEnded();
    SetStatus(L"Launcher更新完成,正在重启Launcher...");
    display_.StepEnded();
    SetTaskbarState(TaskbarState::None);
    host_.AskUser(L"Launcher更新完成,准备重启Launcher!", 0, L"", L"");
    host_.StartTimer(TIMER_RESTART, 1000);
}

void UpdateFlow::OnVerifyProgress(int64_t read, int64_t total) {
    DebugTrace(L"launcher: check progress " + std::to_wstring(read) + L"/" + std::to_wstring(total));
    SetStatus(display_.CheckAdvanced(read, total));
    SetTaskbarState(TaskbarState::Normal);
    // The button turns normal on every check report; a zero total leaves its value as it was.
    SetTaskbarValue(static_cast<uint64_t>(read), static_cast<uint64_t>(total));
}

void UpdateFlow::OnResourceUpdateFinished() {
    BatchEnded();
    // Example: the player asks for a repair while files download; this run ends, StartUpdate runs
    // again with the saved lists and a true repair flag, and the game starts after that run
    // instead.
    if (repairRequested_ && !listUrls_.empty()) {
        StartUpdate(listUrls_);  // the check the player asked for meanwhile, then the game
        return;
    }
    SetStatus(L"资源更新完成,准备启动游戏.");
    display_.StepEnded();
    SetTaskbarState(TaskbarState::None);
    // The game starts from the 30 ms timer, after this report's handler has returned.
    host_.StartTimer(TIMER_START_GAME, 30);
}

void UpdateFlow::BatchStarted(const std::wstring& status) {
    batchRunning_ = true;
    // Pausing never carries over from one batch to the next.
    paused_ = false;
    display_.BatchStarted();
    batchStatus_ = status;
    SetStatus(status);
    SetTaskbarState(TaskbarState::Normal);
    // Zero of one shows an empty button.
    SetTaskbarValue(0, 1);
}

void UpdateFlow::BatchEnded() {
    batchRunning_ = false;
    paused_ = false;
    display_.BatchEnded();
}

void UpdateFlow::Pause() {
    if (!CanPause()) return;
    paused_ = true;
    // The display stops its speed before the host pauses, so late reports still count bytes
    // without a speed.
    display_.Paused();
    host_.PauseDownload();
    ShowPaused();
}

void UpdateFlow::ShowPaused() {
    SetStatus(L"已暂停");
    // What has arrived, without a speed: nothing is arriving.
    host_.SetSpeedText(L"下载进度:" + display_.ProgressText());
    SetTaskbarState(TaskbarState::Paused);
    // Negative counters are shown as zero; a zero total leaves the button's value as it was.
    SetTaskbarValue(static_cast<uint64_t>(display_.Downloaded() > 0 ? display_.Downloaded() : 0),
                    static_cast<uint64_t>(display_.Total() > 0 ? display_.Total() : 0));
}

void UpdateFlow::Resume() {
    // Nothing happens unless paused, so a second resume sends nothing to the host.
    if (!paused_) return;
    paused_ = false;
    // The display restarts its speed from the current bytes before the workers resume.
    display_.Resumed();
    SetStatus(batchStatus_);
    SetTaskbarState(TaskbarState::Normal);
    host_.ResumeDownload();
}

void UpdateFlow::OnNoticeResult(const std::vector<std::wstring>& listUrls, RequestNoticeResult result,
                                const FailureCause& cause) {
    // The bar is emptied whatever the answer.
    display_.StepStarted();
    if (result == NoticeOk) {
        StartUpdate(listUrls);
        return;
    }
    const wchar_t* text = L"无法完成游戏资源更新，请求失败!";
    if (result == NoticeNoAddress) text = L"无法完成游戏资源更新，未配置更新地址!";
    if (result == NoticeParseFailed) text = L"无法完成游戏资源更新，解析失败!";
    OfferRetry(text, cause);
}

void UpdateFlow::CheckDiskSpaceAndStart(uint64_t totalSize) {
    std::wstring folder = host_.GetGameFolder();
    size_t slash = folder.find(L'\\');
    // The root is everything up to and including the first backslash, for example D:\Games\X gives
    // D:\; a folder without one is used whole.
    std::wstring drive = slash == std::wstring::npos ? folder : folder.substr(0, slash + 1);
    for (;;) {
        uint64_t freeBytes = 0;
        if (!host_.GetDiskFreeBytes(drive, &freeBytes)) {
            // Without the free space there is no way on: one button, then the launcher ends.
            AskAboutFailure(L"无法完成下载，没有成功获取磁盘大小!", 0, L"", L"");
            host_.EndLauncher();
            return;
        }
        // Writing stops where the drive would keep less than the floor free, so
        // the room needed is the download and the floor together. Nothing to
        // download needs no room.
        const uint64_t needed = totalSize == 0 ? 0 : totalSize + host_.FreeSpaceFloor();
        // Example: 2 GB to download, a 1 GB floor and 2.5 GB free give 3 GB needed, and the player
        // is asked to free 0.5 GB.
        if (needed <= freeBytes) break;
        wchar_t text[512];
        std::swprintf(text, 512, L"%ls磁盘空间不足，无法完成此次更新，请确保释放出%ls空间后继续", drive.c_str(),
                      FormatSize(needed - freeBytes).c_str());
        // Paused until the player has made room; the button shows how much of
        // the room the update needs is free.
        SetTaskbarState(TaskbarState::Paused);
        SetTaskbarValue(freeBytes, needed);
        int32_t answer = host_.AskUser(text, 1, kRetry, kQuit);
        SetTaskbarState(TaskbarState::None);
        // A retry reads the free space again and checks once more; any other answer ends the
        // launcher.
        if (answer != 1) {
            host_.EndLauncher();
            return;
        }
    }
    // The list's worker may still be ending: it takes the batch's first
    // segments then.
    host_.StartBatches();
}
