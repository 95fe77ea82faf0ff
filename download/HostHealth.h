#pragma once
// What one run has learnt of the CDN hosts it may fetch from: which failed
// and when (such a host is set aside for a while), and how fast each
// delivered. It chooses the host for every request: free of clocks and
// threads, the caller passes the time (milliseconds of any steady clock) and
// keeps it under its own lock, so tests drive it with a clock of their own.
//
// Host 0 is the primary. A request that failed on some hosts goes to one it
// has not tried; only when it has tried them all do the engine's attempts and
// pauses apply. A set-aside host is chosen again only once its time is over
// or when no host that is not set aside is left for the request.
#include <cstdint>
#include <vector>

class HostHealth {
public:
    static constexpr size_t kNone = static_cast<size_t>(-1);
    // A host that failed is left alone this long, unless no other is left.
    static constexpr uint64_t kSetAsideMs = 5 * 60 * 1000;
    // At most this many hosts (a bit each in a request's tried mask).
    static constexpr size_t kMaxHosts = 32;
    // A request is judged slow only after it ran this long (its connection
    // and the start of its transfer weigh less then) ...
    static constexpr uint64_t kPaceSampleMs = 400;
    // ... and only against a host this many times as fast ...
    static constexpr uint64_t kSlowFactor = 2;
    // ... when the rest would take it at least this long at its pace.
    static constexpr uint64_t kWorthMovingMs = 1000;

    explicit HostHealth(size_t hostCount);

    size_t Count() const { return hosts_.size(); }
    // The host for a request that has failed on the hosts in tried (bit n for
    // host n), kNone when it has tried them all. Of the hosts not set aside:
    // one not measured yet with no request under way (so each is measured),
    // else the one whose requests delivered (or, under way, are delivering:
    // Paced) fastest, the one with the fewest
    // requests under way on a tie, the primary before mirrors on a tie. With
    // every untried host set aside, the one set aside longest ago.
    size_t Pick(uint32_t tried, uint64_t nowMs) const;
    // The same choice by the hosts' order instead of their speed: the first
    // host not tried and not set aside (the primary while it works). For
    // files that must come from one host together, such as a list and its
    // statement.
    size_t PickInOrder(uint32_t tried, uint64_t nowMs) const;
    // How many hosts, not in excluded, are not set aside: the alternatives a
    // request still has besides the hosts it excludes.
    size_t CountUsable(uint32_t excluded, uint64_t nowMs) const;
    // A request starts or ends on the host: Pick spreads requests over hosts
    // that are equally good.
    void RequestStarted(size_t host);
    void RequestEnded(size_t host);
    // A request's bytes arrived whole: bytes in elapsedMs (a sample of the
    // host's speed; later samples weigh more). A host delivering again is
    // no longer set aside.
    void Delivered(size_t host, uint64_t bytes, uint64_t elapsedMs);
    // A request under way on host has delivered bytes in elapsedMs. Once it
    // has run kPaceSampleMs, half its pace counts for the host's speed in
    // ShouldLeave and Pick (the faster of it and the ended requests' figure)
    // until a request there ends or fails.
    void Paced(size_t host, uint64_t bytes, uint64_t elapsedMs);
    // Whether a package range under way on host should go on elsewhere: it
    // has run elapsedMs and delivered bytes, and left more bytes to come,
    // and a host not in tried and not set aside delivered (or is delivering)
    // at least kSlowFactor times its pace. Leaving costs a new request and the file
    // cut in the middle; it pays only when the rest is worth the move.
    bool ShouldLeave(size_t host, uint32_t tried, uint64_t bytes, uint64_t left, uint64_t elapsedMs,
                     uint64_t nowMs) const;
    // A request that is no sample of speed (one asked in the hosts' order)
    // succeeded there: the host is no longer set aside.
    void Succeeded(size_t host);
    // The host failed a request: it is set aside from nowMs on.
    void Failed(size_t host, uint64_t nowMs);
    bool IsSetAside(size_t host, uint64_t nowMs) const;
    // Bytes per second the host delivered (smoothed); 0 before any sample.
    uint64_t Speed(size_t host) const { return hosts_[host].bytesPerSecond; }

private:
    struct Host {
        bool setAside = false;
        uint64_t setAsideAtMs = 0;
        uint64_t bytesPerSecond = 0;  // 0: not measured
        uint64_t pace = 0;            // of a request under way, bytes per second (Paced)
        int32_t underWay = 0;
    };
    static bool Usable(const Host& host, uint64_t nowMs);
    // What is known of the host's speed: the faster of its ended requests'
    // figure and half the pace of one under way.
    static uint64_t KnownSpeed(const Host& host);
    // Of the hosts not in tried, the one set aside longest ago; kNone when none.
    size_t LongestAside(uint32_t tried) const;

    std::vector<Host> hosts_;
};
