#include "download/HostHealth.h"

HostHealth::HostHealth(size_t hostCount) : hosts_(hostCount < 1 ? 1 : (hostCount > kMaxHosts ? kMaxHosts : hostCount)) {}

bool HostHealth::Usable(const Host& host, uint64_t nowMs) {
    return !host.setAside || nowMs - host.setAsideAtMs >= kSetAsideMs;
}

size_t HostHealth::CountUsable(uint32_t excluded, uint64_t nowMs) const {
    size_t usable = 0;
    for (size_t i = 0; i < hosts_.size(); ++i) {
        if (!(excluded & (1u << i)) && Usable(hosts_[i], nowMs)) ++usable;
    }
    return usable;
}

size_t HostHealth::LongestAside(uint32_t tried) const {
    size_t longest = kNone;
    for (size_t i = 0; i < hosts_.size(); ++i) {
        if (tried & (1u << i)) continue;
        if (longest == kNone || hosts_[i].setAsideAtMs < hosts_[longest].setAsideAtMs) longest = i;
    }
    return longest;
}

size_t HostHealth::PickInOrder(uint32_t tried, uint64_t nowMs) const {
    for (size_t i = 0; i < hosts_.size(); ++i) {
        if (!(tried & (1u << i)) && Usable(hosts_[i], nowMs)) return i;
    }
    return LongestAside(tried);
}

size_t HostHealth::Pick(uint32_t tried, uint64_t nowMs) const {
    size_t best = kNone;
    for (size_t i = 0; i < hosts_.size(); ++i) {
        if (tried & (1u << i)) continue;
        const Host& host = hosts_[i];
        if (!Usable(host, nowMs)) continue;
        // A host nobody has measured yet gets one request, the first it is offered.
        if (host.bytesPerSecond == 0 && host.underWay == 0) return i;
        if (best == kNone) {
            best = i;
            continue;
        }
        const Host& chosen = hosts_[best];
        if (KnownSpeed(host) > KnownSpeed(chosen) ||
            (KnownSpeed(host) == KnownSpeed(chosen) && host.underWay < chosen.underWay)) {
            best = i;
        }
    }
    return best != kNone ? best : LongestAside(tried);
}

void HostHealth::RequestStarted(size_t host) {
    if (host < hosts_.size()) ++hosts_[host].underWay;
}

void HostHealth::RequestEnded(size_t host) {
    if (host < hosts_.size() && hosts_[host].underWay > 0) --hosts_[host].underWay;
}

void HostHealth::Succeeded(size_t host) {
    if (host < hosts_.size()) hosts_[host].setAside = false;
}

void HostHealth::Delivered(size_t host, uint64_t bytes, uint64_t elapsedMs) {
    if (host >= hosts_.size()) return;
    Host& h = hosts_[host];
    h.setAside = false;
    h.pace = 0;  // an ended request's figure takes over from the paces so far
    const uint64_t sample = bytes * 1000 / (elapsedMs > 0 ? elapsedMs : 1);
    // Half the old figure and half the new one: a host that slows down (or
    // recovers) shows it within a few requests. Never 0 once measured.
    h.bytesPerSecond = h.bytesPerSecond == 0 ? sample : (h.bytesPerSecond + sample) / 2;
    if (h.bytesPerSecond == 0) h.bytesPerSecond = 1;
}

uint64_t HostHealth::KnownSpeed(const Host& host) {
    // A pace under way counts half: servers send their first second's worth
    // at once, so early paces run up to twice the real speed, and two equal
    // hosts must not pass ranges back and forth.
    const uint64_t pace = host.pace / 2;
    return host.bytesPerSecond > pace ? host.bytesPerSecond : pace;
}

void HostHealth::Paced(size_t host, uint64_t bytes, uint64_t elapsedMs) {
    if (host >= hosts_.size() || elapsedMs < kPaceSampleMs) return;
    hosts_[host].pace = bytes * 1000 / elapsedMs;
}

bool HostHealth::ShouldLeave(size_t host, uint32_t tried, uint64_t bytes, uint64_t left, uint64_t elapsedMs,
                             uint64_t nowMs) const {
    if (host >= hosts_.size() || elapsedMs < kPaceSampleMs || left == 0) return false;
    // Compared as products: bytes per second would round a trickle to 0.
    // The rest takes left / pace = left * elapsedMs / bytes milliseconds.
    if (bytes != 0 && left * elapsedMs < kWorthMovingMs * bytes) return false;
    for (size_t i = 0; i < hosts_.size(); ++i) {
        if (i == host || (tried & (1u << i)) || !Usable(hosts_[i], nowMs)) continue;
        const uint64_t speed = KnownSpeed(hosts_[i]);
        if (speed == 0) continue;  // not measured: no better known
        if (speed * elapsedMs >= kSlowFactor * bytes * 1000) return true;
    }
    return false;
}

void HostHealth::Failed(size_t host, uint64_t nowMs) {
    if (host >= hosts_.size()) return;
    hosts_[host].setAside = true;
    hosts_[host].setAsideAtMs = nowMs;
    hosts_[host].pace = 0;
}

bool HostHealth::IsSetAside(size_t host, uint64_t nowMs) const {
    return host < hosts_.size() && !Usable(hosts_[host], nowMs);
}
