/*
 * Maps URLs given for the primary host onto other hosts by longest matching prefix, and passes
 * host choices and request outcomes to a HostHealth under one lock, timing them with
 * GetTickCount64. Reset replaces the prefixes and the health record together. Pick marks the
 * chosen host as having a request under way, and the caller later balances this with RequestEnded.
 */
#include "download/HostRouter.h"

#include <windows.h>

HostRouter::HostRouter() : prefixes_(1), health_(1) {}

void HostRouter::Reset(std::vector<std::vector<std::wstring>> prefixes) {
    ScopedLock hold(lock_);
    prefixes_ = std::move(prefixes);
    if (prefixes_.empty()) prefixes_.resize(1);
    if (prefixes_.size() > HostHealth::kMaxHosts) prefixes_.resize(HostHealth::kMaxHosts);
    // Each host gets as many prefixes as the primary, so prefixes_[host][best] in UrlOn stays in
    // range; missing entries become empty strings.
    for (auto& host : prefixes_) host.resize(prefixes_[0].size());
    // A fresh HostHealth drops all earlier speeds and set-asides.
    health_ = HostHealth(prefixes_.size());
}

size_t HostRouter::Count() const {
    ScopedLock hold(lock_);
    return prefixes_.size();
}

std::wstring HostRouter::UrlOn(const std::wstring& url, size_t host) const {
    ScopedLock hold(lock_);
    if (host == 0 || host >= prefixes_.size()) return url;
    const std::vector<std::wstring>& primary = prefixes_[0];
    size_t best = primary.size();
    for (size_t i = 0; i < primary.size(); ++i) {
        // Empty prefixes would match every URL, so they are skipped.
        if (primary[i].empty() || url.compare(0, primary[i].size(), primary[i]) != 0) continue;
        if (best == primary.size() || primary[i].size() > primary[best].size()) best = i;
    }
    if (best == primary.size()) return url;
    return prefixes_[host][best] + url.substr(primary[best].size());
}

size_t HostRouter::Pick(uint32_t tried, bool inOrder) {
    ScopedLock hold(lock_);
    const size_t host =
        inOrder ? health_.PickInOrder(tried, ::GetTickCount64()) : health_.Pick(tried, ::GetTickCount64());
    // RequestStarted ignores kNone because of its range check.
    health_.RequestStarted(host);
    return host;
}

bool HostRouter::Untried(uint32_t tried) const {
    ScopedLock hold(lock_);
    for (size_t h = 0; h < prefixes_.size(); ++h) {
        if (!(tried & (1u << h))) return true;
    }
    return false;
}

void HostRouter::RequestEnded(size_t host) {
    ScopedLock hold(lock_);
    health_.RequestEnded(host);
}

void HostRouter::Delivered(size_t host, uint64_t bytes, uint64_t elapsedMs) {
    ScopedLock hold(lock_);
    health_.Delivered(host, bytes, elapsedMs);
}

void HostRouter::Failed(size_t host) {
    ScopedLock hold(lock_);
    health_.Failed(host, ::GetTickCount64());
}

bool HostRouter::ShouldLeave(size_t host, uint32_t tried, uint64_t bytes, uint64_t left, uint64_t elapsedMs) {
    ScopedLock hold(lock_);
    // ShouldLeave skips this host, so the recorded pace only affects other requests' choices.
    health_.Paced(host, bytes, elapsedMs);
    return health_.ShouldLeave(host, tried, bytes, left, elapsedMs, ::GetTickCount64());
}

bool HostRouter::IsHostFault(const FailureCause& cause) {
    switch (cause.kind) {
        case FailureKind::ContentCheck:
        case FailureKind::ServerAnswer:
        case FailureKind::BadAnswer:
        case FailureKind::NoConnection:
        case FailureKind::TimedOut:
            return true;
        case FailureKind::None:
        case FailureKind::DiskFull:
        case FailureKind::FileInUse:
        case FailureKind::DiskError:
            return false;
    }
    // Kinds not listed here, such as OutOfTime, Cancelled, Missing or BadAddress, do not send a
    // request elsewhere.
    return false;
}
