/*
 * A loopback HTTP/1.1 server that runs inside the test binary and answers each accepted connection
 * with a single response. The shape of that response comes from the Resource registered for the
 * path. Start binds an OS-chosen port and starts the accept thread, and AcceptLoop gives each
 * connection its own thread running Serve. Serve reads and records the request, and Respond then
 * replays the resource's failure schedule and mode. Every piece of shared state (resources,
 * per-path request counts, recorded requests, concurrency and stall counters) is touched only
 * under lock_. Stop wakes held responses, closes the listener and joins every thread.
 */
#include "download/TestHttpServer.h"

#include <ws2tcpip.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

bool SendAll(SOCKET s, const char* data, size_t size) {
    while (size > 0) {
        int n = ::send(s, data, static_cast<int>(std::min<size_t>(size, 64 * 1024)), 0);
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "bytes=a-b" with 0 <= a <= b; false for anything else.
bool ParseRange(const std::string& value, uint64_t* first, uint64_t* last) {
    // The trailing %c makes extra text after b count as a third conversion, so "bytes=1-2x"
    // returns 3 and is rejected, and an open range such as "bytes=5-" returns 1 and is rejected
    // too.
    unsigned long long a = 0, b = 0;
    char tail = 0;
    if (std::sscanf(value.c_str(), "bytes=%llu-%llu%c", &a, &b, &tail) != 2) return false;
    if (b < a) return false;
    *first = a;
    *last = b;
    return true;
}

}  // namespace

std::string TestHttpServer::Pattern(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    // The seed is mixed into a fixed start state, and each byte takes the low 8 bits of the state
    // after three shift-and-xor steps, so a given size and seed always gives the same bytes.
    uint32_t x = 2463534242u ^ seed;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(x);
    }
    return bytes;
}

uint16_t TestHttpServer::RefusingPort() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    // Binding to port 0 makes the OS pick a free port. The socket is closed without listening, so
    // connections to that port are refused unless something else binds it later.
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    int len = sizeof(addr);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::closesocket(s);
    return ntohs(addr.sin_port);
}

bool TestHttpServer::Start() {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
    // The event is manual-reset and starts unsignaled. Once Release sets it, nothing resets it, so
    // later stalls and silent responses no longer wait.
    releaseEvent_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    listen_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listen_ == INVALID_SOCKET) return false;
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 again: getsockname then reports the port the OS chose, which BaseUrl and Port expose.
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return false;
    int len = sizeof(addr);
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    if (::listen(listen_, 64) != 0) return false;
    return acceptThread_.Begin(&TestHttpServer::AcceptMain, this);
}

void TestHttpServer::Stop() {
    if (listen_ == INVALID_SOCKET) return;
    ::InterlockedExchange(&stopping_, 1);
    // This wakes responses waiting on the release event, which could otherwise hold their threads,
    // and this join, for up to 60 s.
    Release();
    ::closesocket(listen_);
    acceptThread_.Join();
    listen_ = INVALID_SOCKET;
    // Connection threads take lock_ in Serve and Respond, so the list is swapped out under the
    // lock and joined outside it. Joining while holding the lock could deadlock.
    std::vector<std::unique_ptr<Connection>> connections;
    {
        ScopedLock hold(lock_);
        connections.swap(connections_);
    }
    for (auto& c : connections) c->thread.Join();
}

std::wstring TestHttpServer::BaseUrl() const { return L"http://127.0.0.1:" + std::to_wstring(port_) + L"/"; }

void TestHttpServer::Add(const std::string& path, const Resource& resource) {
    ScopedLock hold(lock_);
    // A second Add for the same path replaces the resource but keeps its served_ count, so failure
    // schedules go on counting from earlier requests.
    resources_[path] = resource;
}

void TestHttpServer::Release() {
    if (releaseEvent_) ::SetEvent(releaseEvent_.Get());
}

bool TestHttpServer::WaitForStalled(int count, DWORD timeoutMs) {
    DWORD start = ::GetTickCount();
    for (;;) {
        {
            ScopedLock hold(lock_);
            if (stalled_ >= count) return true;
        }
        // Unsigned subtraction keeps the elapsed time right across a tick-count wraparound.
        if (::GetTickCount() - start > timeoutMs) return false;
        ::Sleep(5);
    }
}

std::vector<TestHttpServer::Request> TestHttpServer::Requests() {
    ScopedLock hold(lock_);
    return requests_;
}

int TestHttpServer::MaxConcurrent() {
    ScopedLock hold(lock_);
    return maxConcurrent_;
}

UINT TestHttpServer::AcceptMain(LPVOID param) {
    static_cast<TestHttpServer*>(param)->AcceptLoop();
    return 0;
}

UINT TestHttpServer::ConnectionMain(LPVOID param) {
    Connection* c = static_cast<Connection*>(param);
    c->server->Serve(c->socket);
    return 0;
}

void TestHttpServer::AcceptLoop() {
    for (;;) {
        SOCKET s = ::accept(listen_, nullptr, nullptr);
        if (s == INVALID_SOCKET) return;  // closed by Stop
        if (stopping_) {
            ::closesocket(s);
            return;
        }
        // The Connection is stored before its thread starts so Stop can join it. The raw pointer
        // stays valid because the vector owns the object and growth moves only the unique_ptr.
        std::unique_ptr<Connection> c(new Connection{this, s, {}});
        Connection* raw = c.get();
        ScopedLock hold(lock_);
        connections_.push_back(std::move(c));
        if (!raw->thread.Begin(&TestHttpServer::ConnectionMain, raw)) ::closesocket(s);
    }
}

void TestHttpServer::Serve(SOCKET s) {
    // The receive timeout also bounds the drain loop after a graceful shutdown.
    DWORD timeoutMs = 20000;  // a client that never closes cannot hold Stop forever
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof(timeoutMs));
    std::string data;
    char buffer[4096];
    size_t headerEnd;
    // The first recv may already carry part of the body, which is kept after the header
    // terminator.
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        int n = ::recv(s, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            ::closesocket(s);
            return;
        }
        data.append(buffer, n);
    }
    Request request;
    size_t lineEnd = data.find("\r\n");
    std::string requestLine = data.substr(0, lineEnd);
    size_t sp1 = requestLine.find(' ');
    // The target is whatever lies between the first and the last space of the request line.
    size_t sp2 = requestLine.rfind(' ');
    request.method = requestLine.substr(0, sp1);
    request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t pos = lineEnd + 2;
    while (pos < headerEnd) {
        size_t end = data.find("\r\n", pos);
        std::string line = data.substr(pos, end - pos);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            // Names are lower-cased and leading spaces are trimmed from values. When a header
            // repeats, the last value wins.
            request.headers[Lower(line.substr(0, colon))] = value;
        }
        pos = end + 2;
    }
    size_t bodyLength = 0;
    auto length = request.headers.find("content-length");
    if (length != request.headers.end()) bodyLength = std::strtoul(length->second.c_str(), nullptr, 10);
    request.body = data.substr(headerEnd + 4);
    // Reading stops early if the client closes or times out, so a short body is recorded as it
    // arrived.
    while (request.body.size() < bodyLength) {
        int n = ::recv(s, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        request.body.append(buffer, n);
    }
    {
        ScopedLock hold(lock_);
        requests_.push_back(request);
        // The concurrency count covers only the response phase, so MaxConcurrent measures
        // overlapping responses, not open connections.
        maxConcurrent_ = std::max(maxConcurrent_, ++concurrent_);
    }
    bool graceful = Respond(s, request);
    {
        ScopedLock hold(lock_);
        --concurrent_;
    }
    if (graceful) {
        ::shutdown(s, SD_SEND);
        // Let the client read everything before the socket goes.
        while (::recv(s, buffer, sizeof(buffer), 0) > 0) {
        }
    } else {
        // With a zero linger time, closesocket sends a reset and drops any unsent data.
        linger hard = {1, 0};  // reset instead of an orderly close
        ::setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof(hard));
    }
    ::closesocket(s);
}

bool TestHttpServer::Respond(SOCKET s, const Request& request) {
    std::string path = request.target.substr(0, request.target.find('?'));
    Resource resource;
    bool found = false;
    int served = 0;
    {
        ScopedLock hold(lock_);
        auto it = resources_.find(path);
        if (it != resources_.end()) {
            resource = it->second;
            found = true;
            // The count is taken per path before the increment: the first request sees 0. With
            // failFirst 2 and cutFirst 1, requests 0 and 1 get 503, request 2 is cut, and later
            // ones are whole. With failAfter 3, requests 3 and later get 503.
            served = served_[path]++;
        }
    }
    auto send = [s](const std::string& text) { return SendAll(s, text.data(), text.size()); };
    if (!found) {
        send("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
        return true;
    }
    if (served < resource.failFirst || (resource.failAfter >= 0 && served >= resource.failAfter)) {
        send("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\nConnection: close\r\n\r\nbusy");
        return true;
    }
    if (resource.mode == kSilent) {
        ::WaitForSingleObject(releaseEvent_.Get(), 60000);
        return true;
    }
    if (resource.mode == kNoAnswer) return true;
    if (served < resource.failFirst + resource.cutFirst) resource.mode = kCutBody;
    if (served < resource.corruptFirst) {
        // Only the local copy is inverted; the stored resource keeps its bytes.
        for (char& c : resource.bytes) c = static_cast<char>(~c);
    }
    const std::string& bytes = resource.bytes;
    uint64_t first = 0;
    // An empty resource gives count 0, and any Range on it gets 416 because a >= 0.
    uint64_t last = bytes.empty() ? 0 : bytes.size() - 1;
    std::string status = "200 OK";
    std::string extra;
    auto range = request.headers.find("range");
    const bool unranged = resource.mode == kIgnoreRange || resource.mode == kNoLength ||
                          resource.mode == kChunked || resource.mode == kChunkedCut;
    if (resource.mode == kPartial) {
        status = "206 Partial Content";
        extra = "Content-Range: bytes 0-" + std::to_string(last) + "/" + std::to_string(bytes.size()) + "\r\n";
    } else if (range != request.headers.end() && !unranged) {
        uint64_t a, b;
        if (!ParseRange(range->second, &a, &b) || a >= bytes.size()) {
            send("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return true;
        }
        first = a;
        // Example: "bytes=10-999" on 100 bytes gives first 10, last 99, count 90 and
        // "Content-Range: bytes 10-99/100".
        last = std::min<uint64_t>(b, bytes.size() - 1);
        status = "206 Partial Content";
        extra = "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                std::to_string(bytes.size()) + "\r\n";
    }
    size_t count = bytes.empty() ? 0 : static_cast<size_t>(last - first + 1);
    std::string head = "HTTP/1.1 " + status + "\r\n" + extra + "Connection: close\r\n";
    const bool chunked = resource.mode == kChunked || resource.mode == kChunkedCut;
    if (chunked) {
        head += "Transfer-Encoding: chunked\r\n";
    } else if (resource.mode != kNoLength) {
        head += "Content-Length: " + std::to_string(count) + "\r\n";
    }
    head += "\r\n";
    // If the head cannot be sent, returning true still takes the graceful close path.
    if (!send(head)) return true;
    const char* body = bytes.data() + first;
    switch (resource.mode) {
    case kChunked:
    case kChunkedCut: {
        const size_t kChunk = 1000;
        // For kChunkedCut, half the body is rounded down to whole chunks. Example: count 4500
        // gives 2250, which becomes 2000: two chunks of 1000 and no zero chunk. kChunked with 4500
        // sends four chunks of 1000 and one of 500, sized "1f4".
        const size_t end = resource.mode == kChunked ? count : (count / 2) / kChunk * kChunk;
        for (size_t at = 0; at < end; at += kChunk) {
            size_t n = std::min(kChunk, end - at);
            char size[16];
            std::snprintf(size, sizeof(size), "%x\r\n", static_cast<unsigned>(n));
            if (!send(size) || !SendAll(s, body + at, n) || !send("\r\n")) return true;
        }
        if (resource.mode == kChunked) send("0\r\n\r\n");
        return true;
    }
    case kCutBody:
        SendAll(s, body, count / 2);
        ::Sleep(50);
        // Returning false makes Serve close with a reset.
        return false;
    case kShortBody:
        SendAll(s, body, count / 2);
        return true;
    case kStall: {
        size_t before = std::min<size_t>(resource.stallAfter, count);
        SendAll(s, body, before);
        {
            ScopedLock hold(lock_);
            // WaitForStalled polls this counter, so a test knows the first bytes are out before it
            // acts.
            ++stalled_;
        }
        ::WaitForSingleObject(releaseEvent_.Get(), 60000);
        // After release (or after 60 s), the rest follows, so the client ends up with every byte.
        SendAll(s, body + before, count - before);
        return true;
    }
    case kDrip: {
        size_t sent = std::min<size_t>(resource.stallAfter, count);
        if (!SendAll(s, body, sent)) return true;
        // Until the client goes away or the server stops.
        while (sent < count && !stopping_) {
            ::Sleep(resource.dripMs);
            size_t n = std::min<size_t>(resource.dripBytes, count - sent);
            // A failed send means the client went away, and the drip ends.
            if (!SendAll(s, body + sent, n)) break;
            sent += n;
        }
        return true;
    }
    default:
        // This covers kRanges, kIgnoreRange, kNoLength and kPartial: count bytes from first.
        // kNoLength then relies on the close to end the body.
        SendAll(s, body, count);
        return true;
    }
}
