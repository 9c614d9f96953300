// A small blocking HTTPS client on libcurl.
//
// Every call builds its own connection and drops it afterwards; nothing is shared between
// requests, so calls may run on several threads at once. Redirects are never followed,
// TLS is verified against the system's trust store, and plain http:// is accepted only
// for loopback addresses (tests start their servers on 127.0.0.1).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quillmesh::remote {

// Prepares libcurl for the whole process. Call once on the main thread before any thread
// makes a request; later calls do nothing. `send` calls it too, as a fallback.
void http_global_init();

enum class HttpMethod { Get, Post };

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url{};
    // Appended to the URL's query, names and values percent-encoded.
    std::vector<std::pair<std::string, std::string>> query{};
    // Extra request headers (name, value). Values holding CR, LF or NUL are refused.
    std::vector<std::pair<std::string, std::string>> headers{};
    // Sent as "Authorization: Bearer {}".
    std::optional<std::string> bearer_token{};
    // Sent as the body with "Content-Type: application/json".
    std::optional<std::string> json_body{};
    // Limit from the start until the response head has arrived (connection, TLS, sending
    // and the head). None: no limit.
    std::optional<std::chrono::milliseconds> head_limit{};
    // Limit on the whole exchange, body included. None: no limit.
    std::optional<std::chrono::milliseconds> total_limit{};
    // Limit on establishing the connection (name lookup, TCP and TLS). None: libcurl's own.
    std::optional<std::chrono::milliseconds> connect_limit{};
    // The exchange ends when nothing at all arrives or leaves for this long, so a server
    // that accepts a request and then falls silent cannot hold the caller forever, while a
    // slow but live transfer of any length goes on. None: no such limit.
    std::optional<std::chrono::seconds> stall_limit{};
    // False: stop once the response head has arrived; the body is not read.
    bool read_body = true;
};

struct HttpResponse {
    long status = 0;
    std::string body{};  // as received; empty when the body was not read
};

struct HttpError {
    enum class Kind {
        InvalidRequest,  // bad URL, refused scheme or header value; nothing was sent
        TimedOut,        // a limit expired
        Transport,       // name lookup, connection, TLS, protocol
    };
    Kind kind = Kind::Transport;
    std::string message{};  // one line; never holds header values or URL credentials
};

// Either a response (any status) or the error that prevented one.
class HttpResult {
public:
    HttpResult(HttpResponse response) : data_(std::move(response)) {}
    HttpResult(HttpError error) : data_(std::move(error)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const HttpResponse& value() const { return std::get<0>(data_); }
    HttpResponse& value() { return std::get<0>(data_); }
    const HttpError& error() const { return std::get<1>(data_); }

private:
    std::variant<HttpResponse, HttpError> data_;
};

// Performs one request and waits for it (or for its limits).
HttpResult send(const HttpRequest& request);

// Checks that `url` may be requested: https://, or http:// to a loopback address.
std::optional<HttpError> check_url(const std::string& url);

// "404 Not Found"; a code without a standard reason shows "<unknown status code>".
std::string status_display(long status);

// `origin` + `path`, with exactly one '/' between them.
std::string join_url(std::string_view origin, std::string_view path);

}  // namespace quillmesh::remote
