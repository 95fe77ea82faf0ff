#pragma once
// Why a step of the update failed, as one value that travels from where the
// failure happened (a write, a check, a request) through the download
// engine, the downloader and the resource manager to the window and the
// trace: the kind of failure, its code (the system's error code, or the
// server's HTTP status) and the file concerned, where there is one.
//
// The kind is decided where the failure happens, and it alone says what the
// failure asks for (FailureClassOf): whether another attempt or another CDN
// host may mend it, or nothing on the network can.
#include <windows.h>
#include <cstdint>
#include <string>

enum class FailureKind : int32_t {
    None = 0,      // no failure, or none that can be told
    DiskFull,      // the drive is full, or would keep less than its floor
    FileInUse,     // another program holds the file
    DiskError,     // the disk refused otherwise (code: the system's)
    ContentCheck,  // bytes that fail their MD5 or SHA-256, or do not inflate
    ServerAnswer,  // the server answered with an HTTP status (code) other than 200 or 206
    BadAnswer,     // an answer that is not what was asked for: cut, unframed, too large, no list
    NoConnection,  // no connection to the server, or it broke before or during the answer (code: the system's)
    TimedOut,      // no answer, or too slow an answer, within the time allowed (code: the system's)
    BadAddress,    // a host's address that is no URL: it does not split into server, port and path
    Missing,       // a resource the update can do without is not on the server (code: the HTTP status)
    OutOfTime,     // a resource the update can do without did not come within its own time limit
    Cancelled,     // the launcher stopped the request itself (a pause, a close, a failed batch)
};

// What a failure asks of whoever meets it.
enum class FailureClass : int32_t {
    None = 0,
    // The host's answer, its connection or its address: another attempt or
    // another host may serve, and a host that failed is set aside.
    HostOrNetwork,
    // Bytes that are not the file: the host serves something else (a stale or
    // damaged copy); treated like a host's failure.
    Content,
    // This machine's disk (full, a file held open, a refused write): no
    // attempt at the network mends it, and no host is to blame.
    ThisMachine,
    // A resource the update can do without was not had: the update goes on
    // without it, and no host is to blame.
    MissingOptional,
    // Stopped on purpose: nothing is to blame, and nothing is tried again.
    Cancelled,
};

struct FailureCause {
    FailureKind kind = FailureKind::None;
    int32_t code = 0;
    std::wstring file;  // as the list names it; empty when none is concerned

    FailureCause() = default;
    FailureCause(FailureKind kind, int32_t code, const std::wstring& file = std::wstring())
        : kind(kind), code(code), file(file) {}
    bool Known() const { return kind != FailureKind::None; }
};

FailureClass FailureClassOf(FailureKind kind);
inline FailureClass FailureClassOf(const FailureCause& cause) { return FailureClassOf(cause.kind); }
// Whether another attempt at the network, on the same host or another, may
// mend the failure: a host's or its bytes' fault, except an address that can
// never be asked, or one whose cause nobody knows.
bool NetworkMayMend(const FailureCause& cause);
// Whether the failure is the host's (its answer, its connection, its address,
// its bytes): only such a failure sets a host aside and moves a request on.
bool IsHostsFault(const FailureCause& cause);

// A failure of the disk, from the system's error code: a full drive and a
// file another program holds are told apart from the rest.
FailureCause DiskFailure(DWORD error, const std::wstring& file);
// A failure of the network, from the system's (WinINet's) error code: a time-out
// is told apart from the rest.
FailureCause NetworkFailure(DWORD error);
// The kind's name in the trace, e.g. "disk full".
const wchar_t* FailureKindName(FailureKind kind);
// The trace line that names a cause: "失败原因\t<kind>\t<code>[\t<file>]".
std::wstring FailureTraceText(const FailureCause& cause);
