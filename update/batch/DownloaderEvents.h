#pragma once
// What the CDN downloader fetches and what it tells its client (the resource
// manager), all on the downloader's owner thread.
#include <cstdint>
#include <functional>
#include <string>

#include "util/FailureCause.h"

// What a batch fetches: the CDN list (and what comes with it), or files.
enum class CdnTaskKind : int32_t {
    Config = 1,        // the CDN list
    GameResource = 2,  // game resource files
    LauncherFile = 3,  // launcher files
};

enum class CDNDownloadState : int32_t {
    Succeeded = 1,
    Failed = 2,
    Unverified = 3,  // the CDN list arrived, but the list's trust refused it
};

struct DownloaderEvents {
    // The CDN list's bytes as received, with no zero byte among them (empty
    // unless Succeeded; ReadCdnResourceList decodes them as it reads), and
    // why it was not had.
    std::function<void(CDNDownloadState, const std::string&, const FailureCause&)> onConfigResult;
    // The file batch has ended; with Failed, its first failure's cause.
    std::function<void(CDNDownloadState, CdnTaskKind, const FailureCause&)> onBatchFinished;
    // The file batch stands paused: every file finished so far has been told
    // (onFileInstalled) and is on the disk.
    std::function<void(CdnTaskKind)> onBatchPaused;
    // A file is done: a game resource verified, in place and on the disk
    // (possibly before the rest of its request has arrived), a launcher file
    // staged. Every one is told before the end of its batch.
    std::function<void(const std::wstring& name, CdnTaskKind)> onFileInstalled;
    // Bytes of the batch received so far, of its total: every byte counted
    // once, never above the total, and the last report of a batch that
    // succeeded is exactly the total.
    std::function<void(int64_t, int64_t)> onDownloadProgress;
};
