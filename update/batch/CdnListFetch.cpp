#include "update/batch/CdnListFetch.h"

#include "update/batch/CDNResourceConfigDataProcessor.h"
#include "update/batch/CdnAddress.h"
#include "update/batch/UpdateTimings.h"
#include "update/trust/ListSignature.h"
#include "util/DebugTrace.h"
#include "util/TextEncoding.h"

namespace {

// The content index beside the list.
const wchar_t kIndexSuffix[] = L".index";

// What collects the list, or one of its companions, in memory: up to maxBytes.
std::unique_ptr<DownloadDataProcessor> TextProcessor(const DownloadTaskInfo& info, uint32_t maxBytes) {
    return std::unique_ptr<DownloadDataProcessor>(new CDNResourceConfigDataProcessor(info, maxBytes));
}

// The text of the list, or one of its companions, when it arrived whole;
// taken from its processor, which holds nothing after.
bool ReceivedText(const DownloadTaskResultInfo& result, DownloadDataProcessor* processor, std::string* bytes) {
    if (result.resultCode != kDownloadOk || !processor) return false;
    static_cast<CDNResourceConfigDataProcessor*>(processor)->TakeContent(bytes);
    return true;
}

FetchPolicy InHostOrder() {
    FetchPolicy policy;
    policy.inHostOrder = true;
    return policy;
}

}  // namespace

// The CDN list.
class CdnListFetch::ListTask : public CdnTask {
public:
    explicit ListTask(CdnListFetch& fetch) : fetch_(fetch) {}
    std::unique_ptr<DownloadDataProcessor> MakeProcessor(const DownloadTaskInfo& info) override {
        return TextProcessor(info, CDNResourceConfigDataProcessor::kMaxListBytes);
    }
    bool OnResult(const DownloadTaskResultInfo& result, DownloadDataProcessor* processor) override;

private:
    CdnListFetch& fetch_;
};

// The list's statement, fetched once the list has arrived.
class CdnListFetch::StatementTask : public CdnTask {
public:
    StatementTask(CdnListFetch& fetch, std::string listBytes, std::wstring servedFrom)
        : fetch_(fetch), listBytes_(std::move(listBytes)), servedFrom_(std::move(servedFrom)) {}
    std::unique_ptr<DownloadDataProcessor> MakeProcessor(const DownloadTaskInfo& info) override {
        // A statement is small; the limit keeps a server from making the
        // launcher hold a list's worth of anything else.
        return TextProcessor(info, CDNResourceConfigDataProcessor::kMaxStatementBytes);
    }
    bool OnResult(const DownloadTaskResultInfo& result, DownloadDataProcessor* processor) override;

private:
    CdnListFetch& fetch_;
    std::string listBytes_;
    std::wstring servedFrom_;  // where the list came from
};

// The content index of the list accepted last.
class CdnListFetch::IndexTask : public CdnTask {
public:
    explicit IndexTask(CdnListFetch& fetch) : fetch_(fetch) {}
    std::unique_ptr<DownloadDataProcessor> MakeProcessor(const DownloadTaskInfo& info) override {
        return TextProcessor(info, ContentIndex::kMaxIndexBytes);
    }
    bool OnResult(const DownloadTaskResultInfo& result, DownloadDataProcessor* processor) override;

private:
    CdnListFetch& fetch_;
};

// The index's statement, within what is left of the index's limit.
class CdnListFetch::IndexStatementTask : public CdnTask {
public:
    explicit IndexStatementTask(CdnListFetch& fetch) : fetch_(fetch) {}
    std::unique_ptr<DownloadDataProcessor> MakeProcessor(const DownloadTaskInfo& info) override {
        return TextProcessor(info, CDNResourceConfigDataProcessor::kMaxStatementBytes);
    }
    bool OnResult(const DownloadTaskResultInfo& result, DownloadDataProcessor* processor) override;

private:
    CdnListFetch& fetch_;
};

bool CdnListFetch::ListTask::OnResult(const DownloadTaskResultInfo& result, DownloadDataProcessor* processor) {
    std::string bytes;
    bool received = ReceivedText(result, processor, &bytes);
    if (received && fetch_.trust_.Required()) {
        // Fetched fresh like the list: a cached statement of an older list
        // would not match. Asked in the hosts' order, so the host that gave
        // the list gives it while it works.
        fetch_.Queue(StatementUrlFor(CdnStampedListUrl(fetch_.listUrl_)), fetch_.ListName() + L".sig", InHostOrder(),
                     new StatementTask(fetch_, std::move(bytes), result.servedFrom));
        return true;
    }
    fetch_.ReportList(received, std::move(bytes), result.cause, result.servedFrom);
    return true;
}

bool CdnListFetch::StatementTask::OnResult(const DownloadTaskResultInfo& result, DownloadDataProcessor* processor) {
    std::string statement;
    if (!ReceivedText(result, processor, &statement)) statement.clear();
    // Checked without the URL: the launcher server's answer naming it is not
    // signed, so only the statement's own channel says what the list is for.
    ListCheck check = fetch_.trust_.Check(listBytes_, statement);
    if (check != ListCheck::Accepted) {
        // Nothing of the list is used: no comparison, no deletion, no download.
        DebugTrace(std::wstring(L"资源列表校验失败\t") + ListCheckName(check));
        if (fetch_.events_.onConfigResult) {
            fetch_.events_.onConfigResult(CDNDownloadState::Unverified, std::string(), result.cause);
        }
        return true;
    }
    DebugTrace(L"资源列表校验通过");
    fetch_.ReportList(true, std::move(listBytes_), FailureCause(), servedFrom_);
    return true;
}

bool CdnListFetch::IndexTask::OnResult(const DownloadTaskResultInfo& result, DownloadDataProcessor* processor) {
    std::string bytes;
    if (!ReceivedText(result, processor, &bytes)) {
        DebugTrace(L"没有资源索引\t" + IntToText(result.resultCode));
        fetch_.FinishIndex(false);
        return true;
    }
    fetch_.indexBytes_.swap(bytes);
    if (!fetch_.trust_.Required()) {
        fetch_.FinishIndex(true);
        return true;
    }
    // The index's limit holds for both.
    fetch_.Queue(StatementUrlFor(CompanionUrlFor(CdnStampedListUrl(fetch_.listUrl_), kIndexSuffix)),
                 fetch_.ListName() + kIndexSuffix + L".sig", result.info.policy, new IndexStatementTask(fetch_));
    return true;
}

bool CdnListFetch::IndexStatementTask::OnResult(const DownloadTaskResultInfo& result,
                                                DownloadDataProcessor* processor) {
    // Signed with the list, or not used: an index could otherwise name chunks
    // of another release, or SHA-256 values nobody vouched for.
    std::string statement;
    if (!ReceivedText(result, processor, &statement)) statement.clear();
    ListCheck check = fetch_.trust_.CheckCompanion(fetch_.indexBytes_, statement);
    if (check != ListCheck::Accepted) DebugTrace(std::wstring(L"资源索引校验失败\t") + ListCheckName(check));
    fetch_.FinishIndex(check == ListCheck::Accepted);
    return true;
}

CdnListFetch::~CdnListFetch() { table_.DropGroup(this); }

std::wstring CdnListFetch::ListName() const { return CdnListName(listUrl_); }

void CdnListFetch::Queue(const std::wstring& url, const std::wstring& name, FetchPolicy policy, CdnTask* task) {
    std::vector<DownloadTaskInfo> infos(1, DownloadTaskInfo(url, name, L"", -1, 0));
    infos[0].policy = policy;
    std::vector<std::unique_ptr<CdnTask>> tasks;
    tasks.emplace_back(task);
    table_.Queue(this, std::move(infos), std::move(tasks));
}

void CdnListFetch::Start(const std::wstring& listUrl) {
    // Whatever an earlier run still fetches is no part of this one.
    table_.DropGroup(this);
    indexDone_ = nullptr;
    listUrl_ = listUrl;
    Queue(CdnStampedListUrl(listUrl_), ListName(), InHostOrder(), new ListTask(*this));
}

void CdnListFetch::ReportList(bool received, std::string bytes, const FailureCause& cause,
                              const std::wstring& servedFrom) {
    CDNDownloadState state = CDNDownloadState::Failed;
    FailureCause why = cause;
    if (received) {
        // A list holds no zero byte; read up to one, a list would end early
        // there, and lines lost at the end look like withdrawn resources.
        if (bytes.find('\0') == std::string::npos) {
            state = CDNDownloadState::Succeeded;
            why = FailureCause();
            if (!ListDigestOf(bytes, &acceptedListDigest_)) acceptedListDigest_.clear();
            // Which host's list this run installs: with several hosts, a
            // mirror's (say, one lagging behind) may be the one.
            DebugTrace(L"使用CDN资源列表\t" + servedFrom);
        } else {
            DebugTrace(L"资源列表含有零字节");
            why = FailureCause(FailureKind::BadAnswer, 0);
        }
    }
    if (state != CDNDownloadState::Succeeded) {
        if (why.file.empty()) why.file = ListName();
        std::string().swap(bytes);
    }
    if (events_.onConfigResult) events_.onConfigResult(state, bytes, why);
}

void CdnListFetch::FetchIndex(std::function<void(std::unique_ptr<ContentIndex>)> done) {
    if (acceptedListDigest_.empty()) {
        done(nullptr);
        return;
    }
    indexDone_ = std::move(done);
    indexBytes_.clear();
    // The index only saves bytes: whatever the server does, the update goes
    // on without it once its limit has passed, and a host without one is
    // no worse for it.
    FetchPolicy policy = InHostOrder();
    policy.optional = true;
    policy.finishByTick = ::GetTickCount64() + GetUpdateTimings().contentIndexLimitMs;
    Queue(CompanionUrlFor(CdnStampedListUrl(listUrl_), kIndexSuffix), ListName() + kIndexSuffix, policy,
          new IndexTask(*this));
}

void CdnListFetch::FinishIndex(bool usable) {
    std::unique_ptr<ContentIndex> index;
    if (usable) {
        index.reset(new ContentIndex());
        ContentIndexFault fault = index->Parse(indexBytes_, acceptedListDigest_);
        if (fault != ContentIndexFault::None) {
            DebugTrace(std::wstring(L"资源索引无效\t") + ContentIndexFaultName(fault));
            index.reset();
        }
    }
    std::string().swap(indexBytes_);
    std::function<void(std::unique_ptr<ContentIndex>)> done;
    done.swap(indexDone_);
    if (done) done(std::move(index));
}
