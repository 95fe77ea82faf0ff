/*
 * Builds the engine's records: a task from its parts, a segment serving one file over just that
 * file's range, and the range text the trace shows.
 */
#include "download/DownloadTaskInfo.h"

DownloadTaskInfo::DownloadTaskInfo(const std::wstring& url, const std::wstring& name,
                                   const std::wstring& remoteFolder, int64_t offset, uint32_t size)
    : url(url), name(name), remoteFolder(remoteFolder), offset(offset), size(size) {}

SegmentDownloadTaskInfo::SegmentDownloadTaskInfo(const DownloadTaskInfo& file)
    : url(file.url),
      postData(file.postData),
      rangeStart(file.offset),
      length(file.size),
      policy(file.policy),
      files(1, file) {}

SegmentDownloadTaskInfo::SegmentDownloadTaskInfo(DownloadTaskInfo&& file)
    : url(file.url),
      postData(file.postData),
      rangeStart(file.offset),
      length(file.size),
      policy(file.policy) {
    // Moved in only here, after the initializers have read every field they copy from file.
    files.push_back(std::move(file));
}

std::wstring RangeText(int64_t rangeStart, uint32_t length) {
    if (rangeStart < 0 || length == 0) return std::wstring();
    // The last byte is inclusive: start 100 with length 50 gives bytes=100-149.
    return L"\tbytes=" + std::to_wstring(rangeStart) + L"-" +
           std::to_wstring(rangeStart + static_cast<int64_t>(length) - 1);
}
