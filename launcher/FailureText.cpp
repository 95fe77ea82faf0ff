/*
 * Turns a FailureCause into one line for the user. The line is a text for its kind, followed by
 * the error code and the file name when they add something. A cancel or no failure gives an empty
 * line.
 */
#include "launcher/FailureText.h"

#include "util/TextEncoding.h"

std::wstring FailureCauseLine(const FailureCause& cause) {
    std::wstring what;
    bool showCode = true;
    switch (cause.kind) {
    case FailureKind::None:
    case FailureKind::Cancelled:  // stopped on purpose: nothing went wrong to tell
        return std::wstring();
    case FailureKind::DiskFull:
        what = L"磁盘空间不足";
        break;
    case FailureKind::FileInUse:
        what = L"文件被其他程序占用";
        break;
    case FailureKind::DiskError:
        what = L"写入文件失败";
        break;
    case FailureKind::ContentCheck:
        what = L"文件内容校验失败";
        // For ContentCheck and BadAddress no code is shown. ServerAnswer and Missing already put
        // the code into their own text, so it is not added a second time.
        showCode = false;
        break;
    case FailureKind::ServerAnswer:
        what = L"服务器返回 HTTP " + IntToText(cause.code);
        showCode = false;
        break;
    case FailureKind::BadAnswer:
        what = L"服务器返回的内容无效";
        break;
    case FailureKind::NoConnection:
        what = L"无法连接服务器或连接中断";
        break;
    case FailureKind::TimedOut:
    case FailureKind::OutOfTime:
        what = L"连接超时";
        break;
    case FailureKind::BadAddress:
        what = L"服务器地址无效";
        showCode = false;
        break;
    case FailureKind::Missing:
        what = L"服务器上没有该文件，HTTP " + IntToText(cause.code);
        showCode = false;
        break;
    }
    std::wstring line = L"原因：" + what;
    // For example, DiskFull with code 112 and file a.pak gives the reason, then error code 112,
    // then the file; a code of 0 is left out.
    if (showCode && cause.code != 0) line += L"，错误代码 " + IntToText(cause.code);
    if (!cause.file.empty()) line += L"，文件 " + cause.file;
    return line;
}
