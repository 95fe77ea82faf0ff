#include "download/HostGroup.h"

#include <windows.h>

#include "download/DownloadTimings.h"
#include "util/DebugTrace.h"
#include "util/TextEncoding.h"

namespace {

// The trace line of a request that moves to another host.
const wchar_t kSwitchTrace[] = L"更换CDN\t";

}  // namespace

HostGroup::HostGroup() : prefixes_(1), health_(1) {}

void HostGroup::Reset(std::vector<std::vector<std::wstring>> prefixes) {
    ScopedLock hold(lock_);
    prefixes_ = std::move(prefixes);
    if (prefixes_.empty()) prefixes_.resize(1);
    if (prefixes_.size() > HostHealth::kMaxHosts) prefixes_.resize(HostHealth::kMaxHosts);
    for (auto& host : prefixes_) host.resize(prefixes_[0].size());
    health_ = HostHealth(prefixes_.size());
}

size_t HostGroup::Count() const {
    ScopedLock hold(lock_);
    return prefixes_.size();
}

std::wstring HostGroup::UrlOn(const std::wstring& url, size_t host) const {
    ScopedLock hold(lock_);
    if (host == 0 || host >= prefixes_.size()) return url;
    const std::vector<std::wstring>& primary = prefixes_[0];
    size_t best = primary.size();
    for (size_t i = 0; i < primary.size(); ++i) {
        if (primary[i].empty() || url.compare(0, primary[i].size(), primary[i]) != 0) continue;
        if (best == primary.size() || primary[i].size() > primary[best].size()) best = i;
    }
    if (best == primary.size()) return url;
    return prefixes_[host][best] + url.substr(primary[best].size());
}

HostGroup::Choice HostGroup::Choose(uint32_t failed, uint32_t left, bool inHostOrder) {
    ScopedLock hold(lock_);
    const uint64_t now = ::GetTickCount64();
    auto pick = [&](uint32_t excluded) {
        return inHostOrder ? health_.PickInOrder(excluded, now) : health_.Pick(excluded, now);
    };
    Choice choice;
    choice.host = pick(failed | left);
    // A host left for being slow still works: it serves again when the
    // faster ones have failed the request.
    if (choice.host == HostHealth::kNone && left != 0) choice.host = pick(failed);
    if (choice.host == HostHealth::kNone) return choice;
    health_.RequestStarted(choice.host);
    // Hosts set aside are no alternative: with all others failed or set
    // aside, this one is the request's last, and gets every attempt.
    choice.last = health_.CountUsable(failed | (1u << choice.host), now) == 0;
    return choice;
}

void HostGroup::RequestEnded(size_t host) {
    ScopedLock hold(lock_);
    health_.RequestEnded(host);
}

void HostGroup::Succeeded(size_t host, bool sample, uint64_t bytes, uint64_t elapsedMs) {
    ScopedLock hold(lock_);
    if (sample) {
        health_.Delivered(host, bytes, elapsedMs);
    } else {
        health_.Succeeded(host);
    }
}

void HostGroup::Failed(size_t host) {
    ScopedLock hold(lock_);
    health_.Failed(host, ::GetTickCount64());
}

bool HostGroup::ShouldLeave(size_t host, uint32_t excluded, uint64_t bytes, uint64_t left, uint64_t elapsedMs) {
    ScopedLock hold(lock_);
    health_.Paced(host, bytes, elapsedMs);
    return health_.ShouldLeave(host, excluded, bytes, left, elapsedMs, ::GetTickCount64());
}

void HostGroup::LeftSlow(size_t host, uint64_t bytes, uint64_t elapsedMs) {
    ScopedLock hold(lock_);
    health_.Delivered(host, bytes, elapsedMs);
}

RequestOptions HostGroup::OptionsFor(const Choice& choice, const FetchPolicy& policy, int32_t attempts) {
    RequestOptions options;
    // While another host could serve the request, one that fails it (or
    // keeps it waiting) costs one short attempt, not the engine's ten with
    // their pauses, and the next host takes over at once. What the update can
    // do without never costs more than one attempt of a host, nor waits.
    options.attempts = choice.last && !policy.optional ? attempts : 1;
    options.pauseAfterLastAttempt = choice.last && !policy.optional;
    options.stallWindowMs = choice.last ? 0 : GetDownloadTimings().hostSwitchWindowMs;
    options.finishByTick = policy.finishByTick;
    options.optional = policy.optional;
    return options;
}

HostGroup::Pass HostGroup::AskHost(HttpClient& client, HttpMethod method, int32_t attempts,
                                   const SegmentDownloadTaskInfo& segment,
                                   SegmentDownloadDataProcessor& processor, const Choice& choice, uint32_t excluded,
                                   int64_t start, uint32_t length, FailureCause* cause, std::wstring* urlAsked) {
    const size_t host = choice.host;
    // Counted as under way until this pass ends, however it ends.
    struct UnderWay {
        HostGroup& group;
        size_t host;
        ~UnderWay() { group.RequestEnded(host); }
    } underWay{*this, host};
    RequestOptions options = OptionsFor(choice, segment.policy, attempts);
    Pass pass;
    const uint64_t began = ::GetTickCount64();
    // A package range on a host far slower than another that is free to take
    // it goes on there; what is asked in the hosts' order stays.
    if (!segment.policy.inHostOrder && !choice.last) {
        excluded |= 1u << host;
        options.keepReading = [&, excluded](uint64_t bytes) {
            pass.delivered = bytes;
            pass.leftForSlowness = ShouldLeave(host, excluded, bytes, length - bytes, ::GetTickCount64() - began);
            return !pass.leftForSlowness;
        };
    }
    *urlAsked = UrlOn(segment.url, host);
    processor.AskFrom(start);
    pass.result = client.Execute(*urlAsked, &processor, method, segment.postData, start, length, options, cause);
    pass.elapsedMs = ::GetTickCount64() - began;
    // A cancel from outside is no move to another host.
    if (client.IsCancelled()) pass.leftForSlowness = false;
    return pass;
}

int32_t HostGroup::Fetch(HttpClient& client, HttpMethod method, int32_t attempts,
                         const SegmentDownloadTaskInfo& segment, SegmentDownloadDataProcessor& processor,
                         FailureCause* cause, std::wstring* urlAsked) {
    uint32_t failed = 0;  // hosts that failed this request
    uint32_t left = 0;    // hosts this request left for being far slower than another
    int32_t result = kDownloadOk;
    *cause = FailureCause();
    for (;;) {
        int64_t start = 0;
        uint32_t length = 0;
        // Nothing left: every file arrived (or is out) before the host was left.
        if (!processor.Remaining(&start, &length)) return kDownloadOk;
        const Choice choice = Choose(failed, left, segment.policy.inHostOrder);
        if (choice.host == HostHealth::kNone) return result;  // the hosts were replaced meanwhile
        const size_t host = choice.host;
        const Pass pass =
            AskHost(client, method, attempts, segment, processor, choice, failed | left, start, length, cause, urlAsked);
        result = pass.result;
        if (result == kDownloadOk) {
            Succeeded(host, !segment.policy.inHostOrder, length, pass.elapsedMs);
            return result;
        }
        if (pass.leftForSlowness) {
            // Slowness is no fault: the host is not set aside, but its pace so
            // far is what it is known by, so the next requests go elsewhere.
            LeftSlow(host, pass.delivered, pass.elapsedMs);
            left |= 1u << host;
            const uint64_t elapsed = pass.elapsedMs > 0 ? pass.elapsedMs : 1;
            DebugTrace(kSwitchTrace + *urlAsked + RangeText(start, length) + L"\tslow\t" +
                       IntToText(static_cast<int32_t>(pass.delivered * 1000 / elapsed)));
            continue;
        }
        // Only a failure of the host's (its answer, its connection, its
        // bytes) moves the request; the disk, a cancel or a resource the
        // update can do without end it here, as with one host.
        if (choice.last || !IsHostsFault(*cause)) return result;
        Failed(host);
        failed |= 1u << host;
        DebugTrace(kSwitchTrace + *urlAsked + RangeText(start, length) + L"\t" + FailureKindName(cause->kind) +
                   L"\t" + IntToText(cause->code));
    }
}
