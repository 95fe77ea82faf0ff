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

FetchPolicy InHostOrder() {
    FetchPolicy policy;
    policy.inHostOrder = true;
    return policy;
}

}  // namespace

// One text of the fetch (the list, or a companion of it), collected in
// memory up to maxBytes and handed, received whole or not, to the fetch's
// step for it.
class CdnListFetch::TextTask : public CdnTask {
public:
    TextTask(CdnListFetch& fetch, uint32_t maxBytes, Step step) : fetch_(fetch), maxBytes_(maxBytes), step_(step) {}
    std::unique_ptr<DownloadDataProcessor> MakeProcessor(const DownloadTaskInfo& info) override {
        std::unique_ptr<CDNResourceConfigDataProcessor> text(new CDNResourceConfigDataProcessor(info, maxBytes_));
        made_ = text.get();
        return std::unique_ptr<DownloadDataProcessor>(text.release());
    }
    bool OnResult(const DownloadTaskResultInfo& result, DownloadDataProcessor* processor) override {
        // Taken from its processor, which holds nothing after.
        std::string bytes;
        const bool received = result.resultCode == kDownloadOk && made_ && processor == made_;
        if (received) made_->TakeContent(&bytes);
        made_ = nullptr;
        (fetch_.*step_)(result, received, std::move(bytes));
        return true;
    }

private:
    CdnListFetch& fetch_;
    const uint32_t maxBytes_;
    const Step step_;
    CDNResourceConfigDataProcessor* made_ = nullptr;  // of the take under way
};

void CdnListFetch::OnList(const DownloadTaskResultInfo& result, bool received, std::string bytes) {
    if (received && trust_.Required()) {
        // Fetched fresh like the list: a cached statement of an older list
        // would not match. Asked in the hosts' order, so the host that gave
        // the list gives it while it works.
        listBytes_ = std::move(bytes);
        listServedFrom_ = result.servedFrom;
        Queue(StatementUrlFor(CdnStampedListUrl(listUrl_)), ListName() + L".sig", InHostOrder(),
              CDNResourceConfigDataProcessor::kMaxStatementBytes, &CdnListFetch::OnListStatement);
        return;
    }
    ReportList(received, std::move(bytes), result.cause, result.servedFrom);
}

void CdnListFetch::OnListStatement(const DownloadTaskResultInfo& result, bool received, std::string statement) {
    if (!received) statement.clear();
    std::string list;
    list.swap(listBytes_);
    // Checked without the URL: the launcher server's answer naming it is not
    // signed, so only the statement's own channel says what the list is for.
    ListCheck check = trust_.Check(list, statement);
    if (check != ListCheck::Accepted) {
        // Nothing of the list is used: no comparison, no deletion, no download.
        DebugTrace(std::wstring(L"资源列表校验失败\t") + ListCheckName(check));
        if (events_.onConfigResult) events_.onConfigResult(CDNDownloadState::Unverified, std::string(), result.cause);
        return;
    }
    DebugTrace(L"资源列表校验通过");
    ReportList(true, std::move(list), FailureCause(), listServedFrom_);
}

void CdnListFetch::OnIndex(const DownloadTaskResultInfo& result, bool received, std::string bytes) {
    if (!received) {
        DebugTrace(L"没有资源索引\t" + IntToText(result.resultCode));
        FinishIndex(false);
        return;
    }
    indexBytes_.swap(bytes);
    if (!trust_.Required()) {
        FinishIndex(true);
        return;
    }
    // The index's limit holds for both.
    Queue(StatementUrlFor(CompanionUrlFor(CdnStampedListUrl(listUrl_), kIndexSuffix)),
          ListName() + kIndexSuffix + L".sig", result.info.policy, CDNResourceConfigDataProcessor::kMaxStatementBytes,
          &CdnListFetch::OnIndexStatement);
}

void CdnListFetch::OnIndexStatement(const DownloadTaskResultInfo&, bool received, std::string statement) {
    // Signed with the list, or not used: an index could otherwise name chunks
    // of another release, or SHA-256 values nobody vouched for.
    if (!received) statement.clear();
    ListCheck check = trust_.CheckCompanion(indexBytes_, statement);
    if (check != ListCheck::Accepted) DebugTrace(std::wstring(L"资源索引校验失败\t") + ListCheckName(check));
    FinishIndex(check == ListCheck::Accepted);
}

CdnListFetch::~CdnListFetch() { table_.DropGroup(this); }

std::wstring CdnListFetch::ListName() const { return CdnListName(listUrl_); }

void CdnListFetch::Queue(const std::wstring& url, const std::wstring& name, FetchPolicy policy, uint32_t maxBytes,
                         Step step) {
    std::vector<DownloadTaskInfo> infos(1, DownloadTaskInfo(url, name, L"", -1, 0));
    infos[0].policy = policy;
    std::vector<std::unique_ptr<CdnTask>> tasks;
    tasks.emplace_back(new TextTask(*this, maxBytes, step));
    table_.Queue(this, std::move(infos), std::move(tasks));
}

void CdnListFetch::Start(const std::wstring& listUrl) {
    // Whatever an earlier run still fetches is no part of this one.
    table_.DropGroup(this);
    indexDone_ = nullptr;
    listUrl_ = listUrl;
    std::string().swap(listBytes_);
    Queue(CdnStampedListUrl(listUrl_), ListName(), InHostOrder(), CDNResourceConfigDataProcessor::kMaxListBytes,
          &CdnListFetch::OnList);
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
          ContentIndex::kMaxIndexBytes, &CdnListFetch::OnIndex);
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
