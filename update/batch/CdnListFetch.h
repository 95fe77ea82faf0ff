#pragma once
// Fetching the CDN list of a run and what comes with it: the list's statement
// (when lists must be signed), and later the content index and its
// statement. Each is a task of its own, asked of the hosts in their order (a
// list and its statement from the same host), fresh (never from a cache);
// the index and its statement are optional, with one attempt each within the
// index's time limit. Lives on the downloader's owner thread.
#include <functional>
#include <memory>
#include <string>

#include "update/batch/DownloaderEvents.h"
#include "update/batch/TaskTable.h"
#include "update/chunks/ContentIndex.h"
#include "update/trust/ListTrust.h"

class CdnListFetch {
public:
    // events.onConfigResult hears the list's outcome.
    CdnListFetch(TaskTable& table, ListTrust& trust, const DownloaderEvents& events)
        : table_(table), trust_(trust), events_(events) {}
    ~CdnListFetch();
    CdnListFetch(const CdnListFetch&) = delete;
    CdnListFetch& operator=(const CdnListFetch&) = delete;

    // A new run: whatever an earlier one still fetched is forgotten, and the
    // list at listUrl (on the primary) is fetched, then its statement when
    // lists must be signed. onConfigResult follows.
    void Start(const std::wstring& listUrl);
    // Fetches the content index of the list accepted last ("<list>.index")
    // and, when lists must be signed, its statement. done gets the index, or
    // null, traced, when there is none this launcher may use: none on the
    // CDN, no answer in time, one of another list, or one whose statement
    // does not pass.
    void FetchIndex(std::function<void(std::unique_ptr<ContentIndex>)> done);

private:
    // What a text's outcome goes to: its task's result, whether the text was
    // received whole, and its bytes then.
    using Step = void (CdnListFetch::*)(const DownloadTaskResultInfo& result, bool received, std::string bytes);
    class TextTask;

    // Queues one text of this run, up to maxBytes, for step.
    void Queue(const std::wstring& url, const std::wstring& name, FetchPolicy policy, uint32_t maxBytes, Step step);
    // The steps: the list, its statement, the index, the index's statement.
    void OnList(const DownloadTaskResultInfo& result, bool received, std::string bytes);
    void OnListStatement(const DownloadTaskResultInfo& result, bool received, std::string statement);
    void OnIndex(const DownloadTaskResultInfo& result, bool received, std::string bytes);
    void OnIndexStatement(const DownloadTaskResultInfo& result, bool received, std::string statement);
    // Hands the list's bytes to onConfigResult, unless a zero byte is among them.
    void ReportList(bool received, std::string bytes, const FailureCause& cause, const std::wstring& servedFrom);
    void FinishIndex(bool usable);
    std::wstring ListName() const;

    TaskTable& table_;
    ListTrust& trust_;
    const DownloaderEvents& events_;
    std::wstring listUrl_;            // of this run, on the primary, without its stamp
    std::string listBytes_;           // the list, while its statement is fetched
    std::wstring listServedFrom_;     // where it came from
    std::string acceptedListDigest_;  // of the list given to onConfigResult last
    std::function<void(std::unique_ptr<ContentIndex>)> indexDone_;
    std::string indexBytes_;
};
