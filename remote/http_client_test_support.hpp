// A tiny HTTP/1.1 server on 127.0.0.1 for tests of the network code.
//
// It serves one connection per planned reply, in order, on one thread, and gives up after
// a fixed overall deadline, so a test that goes wrong ends instead of hanging. Only test
// code includes this header.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillmesh::remote::testing {

// A default reply is an immediate 200 with an empty body. Tests use designated initializers, which
// must follow the order of declaration, so moving a field can break them.
struct PlannedReply {
    int status = 200;
    std::string reason = "OK";
    std::string body{};
    std::vector<std::pair<std::string, std::string>> headers{};
    // Wait this long after reading the request before writing the head.
    std::chrono::milliseconds head_delay{0};
    // Wait this long between the head and the body.
    std::chrono::milliseconds body_delay{0};
    // Read the request, then say nothing until the server stops.
    bool silent = false;
};

// One request as it came over the wire, split into parts but not decoded: the target keeps its
// percent escapes.
struct ReceivedRequest {
    std::string method{};
    std::string target{};
    std::vector<std::pair<std::string, std::string>> headers{};  // names lower-cased
    std::string body{};

    // Lower-cases the name asked for, since the stored names are lower-cased, and returns the
    // first match when a header is repeated. nullopt means absent; a header sent without a value
    // gives an empty string.
    std::optional<std::string> header(std::string name) const {
        // The unsigned char parameter matters: passing a negative char to tolower is undefined.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        for (const auto& [key, value] : headers) {
            if (key == name) {
                return value;
            }
        }
        return std::nullopt;
    }
};

// The constructor opens the listener and starts a thread running serve(); the destructor stops it.
// The two threads share received_, guarded by mutex_, and the wake_ pipe. The byte written to that
// pipe is never read, so it stays readable and ends the current wait and each later one.
class TestHttpServer {
public:
    // The lifetime counts from construction and covers all connections together, not each one.
    explicit TestHttpServer(std::vector<PlannedReply> replies,
                            std::chrono::milliseconds lifetime = std::chrono::seconds(15))
        : replies_(std::move(replies)), deadline_(Clock::now() + lifetime) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (listener_ < 0 || ::pipe(wake_) != 0) {
            throw std::runtime_error("test server: socket");
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, so servers in tests running side by side don't
        // collide; getsockname below reads back which one it was.
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("test server: bind");
        }
        port_ = ntohs(address.sin_port);
        // Started last, because serve() uses the descriptors set up above. The socket is already
        // listening, so a client may connect before the thread reaches accept.
        thread_ = std::thread([this] { serve(); });
    }

    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // The order matters: the byte ends the thread's waits, join lets it finish, and only then are
    // the descriptors it polls closed.
    ~TestHttpServer() {
        const char byte = 0;
        [[maybe_unused]] auto written = ::write(wake_[1], &byte, 1);
        thread_.join();
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Returns a copy taken under the lock. A request is recorded before its reply is written, so
    // once send has returned a response, its request is in here.
    std::vector<ReceivedRequest> received() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    using Clock = std::chrono::steady_clock;

    // Waits until `fd` is readable, the server is told to stop, or the deadline passes.
    bool wait_readable(int fd) const {
        // The time left is worked out anew on each pass. When poll times out, neither descriptor
        // is marked, and the next pass finds the deadline reached and returns false.
        for (;;) {
            const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
            if (remaining.count() <= 0) {
                return false;
            }
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            const int ready = ::poll(fds, 2, static_cast<int>(remaining.count()));
            if (ready < 0) {
                return false;
            }
            // Checked before the socket, so a stop wins when both are ready.
            if (fds[1].revents != 0) {
                return false;
            }
            // Any event counts, hang-ups and errors included; the recv or accept that follows
            // reports which it was.
            if (fds[0].revents != 0) {
                return true;
            }
        }
    }

    // Sleeps, unless the server is told to stop first.
    bool pause(std::chrono::milliseconds delay) const {
        // Without a delay the pipe isn't looked at, so an undelayed reply goes out even if a stop
        // has just been asked for.
        if (delay.count() <= 0) {
            return true;
        }
        pollfd fd{wake_[0], POLLIN, 0};
        // poll returns 0 when the whole delay has passed and 1 when the wake byte arrived.
        // deadline_ plays no part here.
        return ::poll(&fd, 1, static_cast<int>(delay.count())) == 0;
    }

    // send may take only part of the data, hence the loop. A client that timed out or wanted only
    // the head has often hung up by now: MSG_NOSIGNAL turns that into an error instead of a
    // SIGPIPE that would end the test process, and the rest is dropped quietly.
    void send_all(int fd, const std::string& data) const {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return;
            }
            sent += static_cast<std::size_t>(n);
        }
    }

    // Collects bytes until the head and the announced body are complete. Returns nothing if the
    // client closes, the server is stopped or the deadline passes before that.
    std::optional<ReceivedRequest> read_request(int fd) const {
        std::string data;
        char buffer[4096];
        std::size_t head_end = std::string::npos;
        std::size_t body_length = 0;
        for (;;) {
            if (head_end == std::string::npos) {
                head_end = data.find("\r\n\r\n");
                if (head_end != std::string::npos) {
                    const std::string head = lower(data.substr(0, head_end));
                    // Searching the lower-cased head finds the header in any spelling, and the
                    // leading line break ties the match to the start of a line. Without the header
                    // the length stays 0, so a GET is complete at its blank line.
                    const auto at = head.find("\r\ncontent-length:");
                    if (at != std::string::npos) {
                        // 17 is the length of the searched text, line break included. stoul skips
                        // the blank after the colon and stops at the next line break.
                        body_length = std::stoul(head.substr(at + 17));
                    }
                }
            }
            // The 4 is the blank line's "\r\n\r\n": with head_end at 100 and a body of 7 bytes,
            // 111 bytes are needed.
            if (head_end != std::string::npos && data.size() >= head_end + 4 + body_length) {
                break;
            }
            if (!wait_readable(fd)) {
                return std::nullopt;
            }
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return std::nullopt;
            }
            data.append(buffer, static_cast<std::size_t>(n));
        }
        ReceivedRequest request;
        std::size_t line_end = data.find("\r\n");
        const std::string request_line = data.substr(0, line_end);
        const auto first_blank = request_line.find(' ');
        const auto second_blank = request_line.find(' ', first_blank + 1);
        request.method = request_line.substr(0, first_blank);
        // In "GET /x HTTP/1.1" the blanks are at 3 and 6, so the target is the 2 characters from
        // 4, "/x".
        request.target = request_line.substr(first_blank + 1, second_blank - first_blank - 1);
        std::size_t position = line_end + 2;
        // head_end is where the last header's own line break starts, so the search inside the loop
        // always finds an end.
        while (position < head_end) {
            line_end = data.find("\r\n", position);
            const std::string line = data.substr(position, line_end - position);
            const auto colon = line.find(':');
            std::string value = line.substr(colon + 1);
            // Only leading blanks go; trailing ones stay, which lets a test check a token that
            // ends in a blank. A value of nothing but blanks becomes empty.
            value.erase(0, value.find_first_not_of(' '));
            request.headers.emplace_back(lower(line.substr(0, colon)), value);
            position = line_end + 2;
        }
        request.body = data.substr(head_end + 4, body_length);
        return request;
    }

    // Handles connections strictly one after another. A connection that closes before its request
    // is complete still uses up its planned reply, but is not recorded.
    void serve() {
        for (const PlannedReply& reply : replies_) {
            if (!wait_readable(listener_)) {
                return;
            }
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            auto request = read_request(client);
            if (request) {
                // The lock covers only the push, so received() never has to wait out a reply's
                // delay.
                std::lock_guard<std::mutex> lock(mutex_);
                received_.push_back(std::move(*request));
            }
            // The request's content was moved away above, but the optional still counts as filled.
            // A stop during the head delay closes the connection with no reply.
            if (request && !reply.silent && pause(reply.head_delay)) {
                std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason +
                                   "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                                   "\r\nConnection: close\r\n";
                for (const auto& [name, value] : reply.headers) {
                    head += name + ": " + value + "\r\n";
                }
                head += "\r\n";
                // The head goes out in a send of its own, before the body delay, so the client can
                // act on it while the body is pending.
                send_all(client, head);
                if (pause(reply.body_delay)) {
                    send_all(client, reply.body);
                }
            }
            if (request && reply.silent) {
                // Silent until the client hangs up or the server stops.
                char sink[256];
                // recv returns 0 once the client closes, which ends the loop; anything else it
                // sends is discarded.
                while (wait_readable(client) && ::recv(client, sink, sizeof sink, 0) > 0) {
                }
            }
            ::close(client);
        }
    }

    static std::string lower(std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    }

    std::vector<PlannedReply> replies_{};
    Clock::time_point deadline_;
    int listener_ = -1;
    // Read end first, write end second, as pipe fills them.
    int wake_[2] = {-1, -1};
    unsigned short port_ = 0;
    // Guards received_ alone; mutable so that the const received() can lock it.
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> received_{};
    std::thread thread_;
};

// How long `call` took, for the tests of deadlines and of calls that must not wait.
template <typename F>
std::chrono::milliseconds timed(F&& call) {
    // The steady clock is unaffected by changes to the system time. The result is cut to whole
    // milliseconds, and whatever `call` returns is dropped, so callers capture what they need.
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// An origin on 127.0.0.1 where nothing listens: connections are refused.
inline std::string refused_origin() {
    // Binding with port 0 reserves a free port without listening on it. The number is read back
    // before the socket is closed, so the origin names a port that was free a moment ago.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

}  // namespace quillmesh::remote::testing
