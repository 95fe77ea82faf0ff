#pragma once
// The CDN hosts one download may fetch from, as one source: a request is
// fetched by the same call whether one host serves or several. It knows
// where a request's resource lies on each host, which host the next request
// goes to (HostHealth's choice, under a lock, on the system's steady clock),
// which failures move a request on (the host's, its bytes': FailureClassOf)
// and which never do (this machine's disk, a cancel, a missing optional
// resource), and when a range should leave a far slower host (and come back
// to it when the faster one fails). Shared by the workers of one download.
//
// The engine is given every URL as it lies on host 0, the primary. Each host
// is described by the same number of URL prefixes: a URL that begins with
// the primary's prefix n lies on host h at host h's prefix n followed by the
// rest (the longest matching prefix wins); a URL that begins with none lies
// at the same place on every host.
#include <cstdint>
#include <string>
#include <vector>

#include "afx/ScopedWin.h"
#include "download/DownloadTaskInfo.h"
#include "download/HostHealth.h"
#include "download/HttpClient.h"
#include "download/SegmentDownloadDataProcessor.h"
#include "util/FailureCause.h"

class HostGroup {
public:
    // One host: every URL is asked as it is.
    HostGroup();
    HostGroup(const HostGroup&) = delete;
    HostGroup& operator=(const HostGroup&) = delete;

    // The hosts of a new run, with nothing learnt of them yet; never while a
    // request runs. prefixes[h]: host h's prefixes, as many for each host as
    // for host 0. Hosts beyond HostHealth::kMaxHosts are left out.
    void Reset(std::vector<std::vector<std::wstring>> prefixes);
    size_t Count() const;
    // Where url (as it lies on the primary) lies on host.
    std::wstring UrlOn(const std::wstring& url, size_t host) const;

    // Fetches what the segment still lacks (processor.Remaining) through
    // client, from the hosts: while another host could serve, a host gets one
    // attempt and a short stall window, and the request moves on when the host
    // fails it (set aside) or, for a package range, when it is far slower
    // than another; the next host is asked only for the files not yet kept.
    // The last host that may serve gets attempts, as a single host does. A
    // failure that is not the host's ends the request where it happened.
    // Gives the result code and its cause; *urlAsked is the URL asked last.
    int32_t Fetch(HttpClient& client, HttpMethod method, int32_t attempts, const SegmentDownloadTaskInfo& segment,
                  SegmentDownloadDataProcessor& processor, FailureCause* cause, std::wstring* urlAsked);

private:
    // A host chosen for a request, counted as under way there until it ends.
    struct Choice {
        size_t host = HostHealth::kNone;
        bool last = true;  // no other host may serve the request if this one fails
    };
    // The host for a request that failed on the hosts in failed and left
    // those in left for being slow: one it has not tried, else one it left,
    // in the hosts' order or by their speed. Counted as under way at once, so
    // two workers choosing together see each other's.
    Choice Choose(uint32_t failed, uint32_t left, bool inHostOrder);
    void RequestEnded(size_t host);
    // The request on host succeeded with bytes in elapsedMs: a sample of its
    // speed unless asked in the hosts' order.
    void Succeeded(size_t host, bool sample, uint64_t bytes, uint64_t elapsedMs);
    void Failed(size_t host);
    // HostHealth::Paced, then HostHealth::ShouldLeave, now.
    bool ShouldLeave(size_t host, uint32_t excluded, uint64_t bytes, uint64_t left, uint64_t elapsedMs);
    // The host's pace so far is what it is known by: the next requests go elsewhere.
    void LeftSlow(size_t host, uint64_t bytes, uint64_t elapsedMs);

    // What one host's pass at a request came to.
    struct Pass {
        int32_t result = kDownloadFailed;
        bool leftForSlowness = false;  // the pace check gave the host up
        uint64_t delivered = 0;        // bytes it delivered by then
        uint64_t elapsedMs = 0;
    };
    // The options of a request on the chosen host; attempts: what the last
    // host that may serve gets.
    static RequestOptions OptionsFor(const Choice& choice, const FetchPolicy& policy, int32_t attempts);
    // Asks the chosen host for start..start+length of the segment; excluded:
    // the hosts the request has failed on or left, which a slow range may not go to.
    Pass AskHost(HttpClient& client, HttpMethod method, int32_t attempts, const SegmentDownloadTaskInfo& segment,
                 SegmentDownloadDataProcessor& processor, const Choice& choice, uint32_t excluded, int64_t start,
                 uint32_t length, FailureCause* cause, std::wstring* urlAsked);

    mutable CriticalSection lock_;
    std::vector<std::vector<std::wstring>> prefixes_;
    HostHealth health_;
};
