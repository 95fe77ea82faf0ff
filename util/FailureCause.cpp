/*
 * Turns system error codes into FailureCause values and sorts kinds into classes. DiskFailure and
 * NetworkFailure decide a kind from a code. FailureClassOf groups kinds by what the failure asks
 * for, and IsHostsFault and NetworkMayMend answer retry questions from that class alone, apart
 * from BadAddress. FailureKindName and FailureTraceText give the trace's wording.
 */
#include "util/FailureCause.h"

#include <wininet.h>

#include "util/TextEncoding.h"

FailureCause DiskFailure(DWORD error, const std::wstring& file) {
    FailureKind kind = FailureKind::DiskError;
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        kind = FailureKind::DiskFull;
        break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
        kind = FailureKind::FileInUse;
        break;
    // Any other code, for example ERROR_ACCESS_DENIED, stays DiskError, with the code kept for the
    // trace.
    default:
        break;
    }
    return FailureCause(kind, static_cast<int32_t>(error), file);
}

FailureCause NetworkFailure(DWORD error) {
    // Only these two codes are told apart; every other code becomes NoConnection, whatever
    // produced it.
    if (error == ERROR_INTERNET_TIMEOUT) return FailureCause(FailureKind::TimedOut, static_cast<int32_t>(error));
    if (error == ERROR_HTTP_INVALID_SERVER_RESPONSE) {
        return FailureCause(FailureKind::BadAnswer, static_cast<int32_t>(error));
    }
    return FailureCause(FailureKind::NoConnection, static_cast<int32_t>(error));
}

FailureClass FailureClassOf(FailureKind kind) {
    switch (kind) {
    case FailureKind::None: return FailureClass::None;
    case FailureKind::DiskFull:
    case FailureKind::FileInUse:
    case FailureKind::DiskError: return FailureClass::ThisMachine;
    case FailureKind::ContentCheck: return FailureClass::Content;
    case FailureKind::ServerAnswer:
    case FailureKind::BadAnswer:
    case FailureKind::NoConnection:
    case FailureKind::TimedOut:
    case FailureKind::BadAddress: return FailureClass::HostOrNetwork;
    case FailureKind::Missing:
    case FailureKind::OutOfTime: return FailureClass::MissingOptional;
    case FailureKind::Cancelled: return FailureClass::Cancelled;
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer, which
    // counts as no failure.
    return FailureClass::None;
}

bool IsHostsFault(const FailureCause& cause) {
    const FailureClass c = FailureClassOf(cause);
    return c == FailureClass::HostOrNetwork || c == FailureClass::Content;
}

bool NetworkMayMend(const FailureCause& cause) {
    // Nothing known against it: another attempt may well serve.
    if (!cause.Known()) return true;
    return IsHostsFault(cause) && cause.kind != FailureKind::BadAddress;
}

const wchar_t* FailureKindName(FailureKind kind) {
    switch (kind) {
    case FailureKind::None: return L"unknown";
    case FailureKind::DiskFull: return L"disk full";
    case FailureKind::FileInUse: return L"file in use";
    case FailureKind::DiskError: return L"disk error";
    case FailureKind::ContentCheck: return L"content check failed";
    case FailureKind::ServerAnswer: return L"server answer";
    case FailureKind::BadAnswer: return L"bad answer";
    case FailureKind::NoConnection: return L"no connection";
    case FailureKind::TimedOut: return L"timed out";
    case FailureKind::BadAddress: return L"bad address";
    case FailureKind::Missing: return L"missing";
    case FailureKind::OutOfTime: return L"out of time";
    case FailureKind::Cancelled: return L"cancelled";
    }
    return L"unknown";
}

std::wstring FailureTraceText(const FailureCause& cause) {
    // Example: DiskFull with code 112 and file "a.dat" gives the fixed tag, "disk full", "112" and
    // "a.dat", separated by tabs. The file field is left out when it is empty.
    std::wstring line = std::wstring(L"失败原因\t") + FailureKindName(cause.kind) + L"\t" + IntToText(cause.code);
    if (!cause.file.empty()) line += L"\t" + cause.file;
    return line;
}
