/*
 * Shows the launcher's progress bar, status and speed labels over a scaled background image, and
 * lets the user drag the owner window. Reports from download workers and the notice request come
 * in through PostReport. They are queued in work_ and drained on the window's thread, either when
 * WM_UPDATE_PROGRESS arrives or, if that message could not be posted, on the bar timer, where each
 * one is applied to flow_. A context menu offers repair, pause or resume, and a speed limit. The
 * limit is applied to the downloader and saved. The remaining methods are thin hooks onto the
 * resource manager, timers, labels and process checks.
 */
#include "launcher/MainForegroundDialog.h"

#include <windowsx.h>
#include <cstdio>
#include <iterator>

#include "launcher/DownloadSettings.h"
#include "launcher/GameStart.h"
#include "launcher/LaunchParameters.h"
#include "launcher/ProcessWatch.h"
#include "res/resource.h"
#include "update/ResourceManager.h"
#include "util/DebugTrace.h"
#include "util/DeviceId.h"
#include "util/FileUtils.h"
#include "util/InstallPaths.h"
#include "util/PngResource.h"
#include "util/SystemHelpers.h"
#include "util/TextEncoding.h"
#include "util/UiScale.h"

CMainForegroundDialog::CMainForegroundDialog(UINT templateId, CWnd* parent, CResourceManager& resources)
    : CDialogBase(templateId, parent), resources(resources) {}

// The notice request's result callback captures this, so the request is shut down in the
// destructor body, before the dialog's members are destroyed.
CMainForegroundDialog::~CMainForegroundDialog() {
    noticeRequest.Shutdown();
}

void CMainForegroundDialog::DoDataExchange(CDataExchange* dx) {
    CDialogBase::DoDataExchange(dx);
    DDX_Control(dx, IDC_PROGRESS, progressBar);
    DDX_Control(dx, IDC_SPEED_TEXT, speedLabel);
    DDX_Control(dx, IDC_STATUS_TEXT, statusLabel);
}

BOOL CMainForegroundDialog::OnInitDialog() {
    CDialogBase::OnInitDialog();
    // WS_EX_TRANSPARENT is dropped, and composited and layered are added.
    ModifyStyleEx(WS_EX_TRANSPARENT, WS_EX_COMPOSITED | WS_EX_LAYERED);
    // Where WS_EX_COMPOSITED is not honoured (Wine), the controls paint the
    // backdrop under themselves and the window must not paint over them.
    ModifyStyle(0, WS_CLIPCHILDREN);
    // A layered window without attributes is never drawn; this one is fully opaque.
    ::SetLayeredWindowAttributes(m_hWnd, 0, 255, LWA_ALPHA);

    progressBar.LoadBarImage();
    progressBar.fraction = 0;
    progressBar.Invalidate();
    for (CCustomLabel* label : {&statusLabel, &speedLabel}) label->textColor = 0xFFD7F0FF;

    // The callback only posts the result, so flow_ sees it on the window's thread.
    noticeRequest.SetResultCallback(
        [this](const std::vector<std::wstring>& listUrls, RequestNoticeResult result, const FailureCause& cause) {
            PostNoticeResult(listUrls, result, cause);
        });
    // Once, for every run: a worker of the last run may still be ending.
    resources.SetReportPoster(
        [this](ResourceManagerProgressState state, UpdateReport report) { PostReport(state, std::move(report)); });
    LoadBackgroundImage();
    LayoutControls();
    // An invalid or missing settings file gives 0, and that value is passed to the downloader like
    // any choice.
    speedLimitMb_ = LoadSpeedLimitMb(DownloadSettingsPath(GetDataFolder()));
    resources.Downloader().SetSpeedLimit(SpeedLimitBytesPerSecond(speedLimitMb_));
    DebugTrace(L"launcher: speed limit " + IntToText(static_cast<int32_t>(speedLimitMb_)));
    flow_.Start();  // texts, the bar and speed timers, the tips and the game watch
    if (IsRepairRequested()) flow_.RequestRepair();
    return TRUE;
}

LRESULT CMainForegroundDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_UPDATE_PROGRESS:
        RunPostedTasks();
        return 0;
    case WM_TIMER:
        HandleTimer(wParam);
        return 0;
    case WM_PAINT:
        OnPaint();
        return 0;
    // Nothing is erased, because OnPaint draws the whole background image over the client area.
    case WM_ERASEBKGND:
        return 1;
    case WM_SIZE: {
        // The base class handles the resize first; the owner is told afterwards.
        LRESULT result = CDialogBase::WindowProc(message, wParam, lParam);
        OnSizeChanged();
        return result;
    }
    case WM_LBUTTONDOWN:
        drag.Begin(m_hWnd);
        return 0;
    case WM_MOUSEMOVE: {
        int dx, dy;
        // The owner window follows the drag only when the pointer actually moved.
        if (drag.Move(&dx, &dy) && ownerDialog && (dx || dy)) ownerDialog->MoveBy(dx, dy);
        return 0;
    }
    case WM_LBUTTONUP:
        drag.End();
        return 0;
    case WM_CONTEXTMENU:
        ShowContextMenu(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    default:
        return CDialogBase::WindowProc(message, wParam, lParam);
    }
}

void CMainForegroundDialog::PostToWindow(UiWorkQueue::Work work, int32_t mergeKey) {
    // A wake-up message is posted only when Post returns true. If the message cannot be posted,
    // the work stays queued for HandleTimer to drain.
    if (work_.Post(std::move(work), mergeKey) && !::PostMessageW(m_hWnd, WM_UPDATE_PROGRESS, 0, 0)) {
        work_.WakeFailed();  // the bar timer runs the work instead
    }
}

void CMainForegroundDialog::PostReport(ResourceManagerProgressState state, UpdateReport report) {
    // Counter reports use their state as the merge key and are not traced. Every other report uses
    // key 0 and is logged with its state number.
    const bool counter = IsCounterReport(state);
    PostToWindow(
        [this, state, counter, report = std::move(report)] {
            if (!counter) {
                wchar_t line[32];
                std::swprintf(line, 32, L"launcher: state %d", static_cast<int>(state));
                DebugTrace(line);
            }
            report(flow_);
        },
        counter ? state : 0);
}

void CMainForegroundDialog::PostNoticeResult(const std::vector<std::wstring>& listUrls, RequestNoticeResult result,
                                             const FailureCause& cause) {
    // The notice result goes through the same queue as a NoticeResult report, so it runs in order
    // with the other posted work.
    PostReport(NoticeResult,
               [this, listUrls, result, cause](UpdateReports&) { flow_.OnNoticeResult(listUrls, result, cause); });
}

void CMainForegroundDialog::RunPostedTasks() {
    UiWorkQueue::Work work;
    while (work_.TakeNext(&work)) work();
}

void CMainForegroundDialog::ShowContextMenu(int x, int y) {
    const UINT kRepairCommand = 1;
    const UINT kPauseCommand = 2;
    const UINT kResumeCommand = 3;
    // For example, the choice at index 2 gets command 12, and choosing 12 selects
    // kSpeedLimitChoices[2].
    const UINT kFirstLimitCommand = 10;  // one per choice, in the choices' order
    ScopedMenu menu(::CreatePopupMenu());
    if (!menu || !::AppendMenuW(menu.Get(), MF_STRING, kRepairCommand, L"检查并修复游戏文件")) return;
    if (flow_.CanPause()) ::AppendMenuW(menu.Get(), MF_STRING, kPauseCommand, L"暂停下载");
    if (flow_.IsPaused()) ::AppendMenuW(menu.Get(), MF_STRING, kResumeCommand, L"继续下载");
    // The submenu belongs to the menu once appended; until then it is ours.
    ScopedMenu limits(::CreatePopupMenu());
    // If the submenu cannot be created, the menu is shown without limits.
    if (limits) {
        UINT command = kFirstLimitCommand;
        for (uint32_t mb : kSpeedLimitChoices) {
            std::wstring label = mb == 0 ? L"不限速" : IntToText(static_cast<int32_t>(mb)) + L" MB/s";
            ::AppendMenuW(limits.Get(), MF_STRING | (mb == speedLimitMb_ ? MF_CHECKED : MF_UNCHECKED), command++,
                          label.c_str());
        }
        if (::AppendMenuW(menu.Get(), MF_POPUP, reinterpret_cast<UINT_PTR>(limits.Get()), L"下载限速")) {
            // The submenu is released only once it has been appended; otherwise ScopedMenu
            // destroys it.
            limits.Release();
        }
    }
    // A context menu opened from the keyboard gives x and y as -1.
    if (x == -1 && y == -1) {  // from the keyboard: at the window's corner
        RECT rect;
        ::GetWindowRect(m_hWnd, &rect);
        x = rect.left;
        y = rect.top;
    }
    DebugTrace(L"launcher: menu shown");
    // With TPM_RETURNCMD the chosen id is returned instead of sent, and TPM_NONOTIFY sends no menu
    // notifications. A dismissed menu returns 0, which matches none of the branches below.
    UINT chosen = static_cast<UINT>(::TrackPopupMenu(menu.Get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, x, y,
                                                      0, m_hWnd, nullptr));
    if (chosen == kRepairCommand) {
        DebugTrace(L"launcher: repair requested");
        flow_.RequestRepair();
    } else if (chosen == kPauseCommand) {
        DebugTrace(L"launcher: pause requested");
        flow_.Pause();
    } else if (chosen == kResumeCommand) {
        DebugTrace(L"launcher: resume requested");
        flow_.Resume();
    } else if (chosen >= kFirstLimitCommand && chosen < kFirstLimitCommand + std::size(kSpeedLimitChoices)) {
        ChooseSpeedLimit(kSpeedLimitChoices[chosen - kFirstLimitCommand]);
    }
}

void CMainForegroundDialog::ChooseSpeedLimit(uint32_t mb) {
    speedLimitMb_ = mb;
    // The new limit takes effect on the downloader before the save is attempted.
    resources.Downloader().SetSpeedLimit(SpeedLimitBytesPerSecond(mb));
    // Not saved: the limit still holds for this run.
    SaveSpeedLimitMb(DownloadSettingsPath(GetDataFolder()), mb);
    DebugTrace(L"launcher: speed limit " + IntToText(static_cast<int32_t>(mb)));
}

void CMainForegroundDialog::HandleTimer(UINT_PTR id) {
    // Every timer id is then passed on to flow_, including the bar timer.
    if (id == TIMER_PROGRESS_BAR) RunPostedTasks();  // in case a wake-up could not be posted
    flow_.HandleTimer(static_cast<uint32_t>(id));
}

void CMainForegroundDialog::OnSizeChanged() {
    if (ownerDialog) ownerDialog->MoveBy(0, 0);
}

void CMainForegroundDialog::LayoutControls() {
    // The rectangles are in template units. The status label's rectangle overlaps the bar's lower
    // rows, from 369 to 376.
    PlaceControl(progressBar, 11, 358, 700, 376);
    PlaceControl(statusLabel, 9, 369, 705, 382);
}

void CMainForegroundDialog::LoadBackgroundImage() { SetBackgroundImage(LoadPngImage(IDB_PNG_MAIN_BACKGROUND)); }

std::wstring CMainForegroundDialog::GetGameFolder() { return GetGameRootFolder(); }

uint64_t CMainForegroundDialog::FreeSpaceFloor() { return resources.Downloader().freeSpaceFloor; }

void CMainForegroundDialog::SetBackgroundImage(std::unique_ptr<Gdiplus::Image> image) {
    backgroundImage = std::move(image);
    if (backgroundImage) {
        // The drawn size is the image's pixel size passed through Scaled, and the same size is
        // used by OnPaint and PaintBackdropUnder.
        backgroundWidth = Scaled(static_cast<int>(backgroundImage->GetWidth()));
        backgroundHeight = Scaled(static_cast<int>(backgroundImage->GetHeight()));
    }
    // The window is repainted only if it already exists.
    if (m_hWnd) Invalidate(FALSE);
}

void CMainForegroundDialog::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    {
        // The Graphics object lives in its own block so it is destroyed before EndPaint releases
        // the DC.
        Gdiplus::Graphics graphics(dc);
        graphics.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
        if (backgroundImage) graphics.DrawImage(backgroundImage.get(), 0, 0, backgroundWidth, backgroundHeight);
    }
    ::EndPaint(m_hWnd, &ps);
}

bool CMainForegroundDialog::PaintBackdropUnder(HWND child, HDC dc) {
    // Returning false tells the caller that no backdrop was painted.
    if (!backgroundImage) return false;
    const POINT origin = ChildOriginInHost(m_hWnd, child);
    Gdiplus::Graphics graphics(dc);
    // The image is drawn shifted by the child's origin, so the child's DC gets the part of the
    // backdrop under it. For a child at (11, 358), the image is drawn at (-11, -358).
    graphics.DrawImage(backgroundImage.get(), -origin.x, -origin.y, backgroundWidth, backgroundHeight);
    return true;
}

void CMainForegroundDialog::SetStatusText(const std::wstring& text) { statusLabel.SetText(text); }

void CMainForegroundDialog::SetSpeedText(const std::wstring& text) { speedLabel.SetText(text); }

void CMainForegroundDialog::ShowBarFraction(float fraction) { progressBar.SetFraction(fraction); }

int32_t CMainForegroundDialog::AskUser(const std::wstring& text, int32_t style, const std::wstring& first,
                                      const std::wstring& second) {
    // The message box has no owner window.
    return ShowMessageBox(nullptr, text, style, first, second, 0);
}

void CMainForegroundDialog::StartTimer(uint32_t id, uint32_t ms) { ::SetTimer(m_hWnd, id, ms, nullptr); }

void CMainForegroundDialog::StopTimer(uint32_t id) { ::KillTimer(m_hWnd, id); }

void CMainForegroundDialog::EndLauncher() {
    DebugTrace(L"launcher: ending");
    TerminateSelf();
}

void CMainForegroundDialog::RestartLauncher() {
    // On success, the close confirmation is turned off for this dialog and for its parent dialog,
    // if it has one, before the process ends.
    if (StartEntranceForRestart()) {
        SetStatusText(L"重启Launcher成功");
        SetConfirmClose(this, 0);
        if (auto* parent = dynamic_cast<CDialogBase*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd)))) {
            SetConfirmClose(parent, 0);
        }
        DebugTrace(L"launcher: restarting through the entrance");
        TerminateSelf();
    }
    // The failure text is shown in the status label and in a question to the user, and then the
    // launcher ends.
    const wchar_t kFailed[] = L"重启Launcher失败，参数错误";
    SetStatusText(kFailed);
    flow_.AskAboutFailure(kFailed, 0, L"", L"");
    EndLauncher();
}

bool CMainForegroundDialog::IsGameRunning(const std::wstring& gamePath) { return IsProcessRunning(gamePath); }

void CMainForegroundDialog::SendNoticeRequest() {
    std::wstring deviceId;
    GetDeviceId(&deviceId);
    // The device id and this module's path go into the notice request's parameters.
    noticeRequest.Request(std::make_unique<NoticeRequestParams>(MakeNoticeRequestInfo(deviceId, GetModulePath())));
}

void CMainForegroundDialog::InitializeResources(const std::wstring& launcherFolder, const std::wstring& gameFolder,
                                                const std::vector<std::wstring>& listUrls) {
    resources.Initialize(launcherFolder, gameFolder, listUrls);
}

void CMainForegroundDialog::StartComparison(bool repair) { resources.StartComparison(repair); }

void CMainForegroundDialog::StartBatches() { resources.StartBatches(); }

void CMainForegroundDialog::PauseDownload() { resources.PauseDownload(); }

void CMainForegroundDialog::ResumeDownload() { resources.ResumeDownload(); }

bool CMainForegroundDialog::GetDiskFreeBytes(const std::wstring& root, uint64_t* freeBytes) {
    // This answers with the real drive, so the DREL_TEST_DISK_FREE_MB test override set on the
    // downloader does not affect it.
    return FreeDiskBytes(root, freeBytes);
}
