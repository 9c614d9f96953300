#include "remote/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <mutex>

namespace quillmesh::remote {

namespace {

using Clock = std::chrono::steady_clock;

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, CurlUrlDeleter>;

struct CurlStringDeleter {
    void operator()(char* text) const { curl_free(text); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

HttpError invalid(std::string message) { return HttpError{HttpError::Kind::InvalidRequest, std::move(message)}; }

std::string url_part(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) {
        return {};
    }
    CurlString owned(text);
    return std::string(owned.get());
}

// "localhost" in any case. What it resolves to is up to the machine's configuration,
// so a request to it is pinned to the loopback addresses instead (see `send`).
bool is_localhost_name(const std::string& host) {
    constexpr std::string_view kName = "localhost";
    return host.size() == kName.size() && std::equal(host.begin(), host.end(), kName.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

bool is_loopback_host(const std::string& host) {
    if (host == "[::1]" || is_localhost_name(host)) {
        return true;
    }
    // A literal IPv4 address in 127.0.0.0/8. Other host names are not trusted to be
    // local.
    if (host.rfind("127.", 0) != 0) {
        return false;
    }
    int parts = 0;
    std::size_t start = 0;
    while (start <= host.size()) {
        std::size_t end = host.find('.', start);
        if (end == std::string::npos) {
            end = host.size();
        }
        const std::string_view part(host.data() + start, end - start);
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
        if (std::stoi(std::string(part)) > 255) {
            return false;
        }
        ++parts;
        start = end + 1;
    }
    return parts == 4;
}

// Parses the URL and applies the scheme rule. On success the handle is ready for
// CURLOPT_CURLU; `loopback` tells whether it points at this machine.
std::variant<UrlHandle, HttpError> parse_url(const std::string& text, bool& loopback) {
    UrlHandle url(curl_url());
    if (!url) {
        return HttpError{HttpError::Kind::Transport, "out of memory"};
    }
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return invalid("invalid URL");
    }
    const std::string scheme = url_part(url.get(), CURLUPART_SCHEME);
    const std::string host = url_part(url.get(), CURLUPART_HOST);
    loopback = is_loopback_host(host);
    if (scheme == "https" && !host.empty()) {
        return url;
    }
    if (scheme == "http" && loopback) {
        return url;
    }
    return invalid("refused URL: only https:// addresses are allowed (http:// only to loopback addresses)");
}

bool valid_header_name(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7f && c != ':';
    });
}

bool valid_header_value(const std::string& value) {
    return std::none_of(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

struct Transfer {
    bool read_body = true;
    bool head_done = false;
    long status = 0;
    std::string body;
    CURL* easy = nullptr;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    const std::string_view line(data, length);
    if (line == "\r\n" || line == "\n") {
        long code = 0;
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &code);
        // An interim 1xx head is followed by the real one.
        if (code >= 200) {
            transfer->head_done = true;
            transfer->status = code;
        }
    }
    return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (transfer->read_body) {
        transfer->body.append(data, length);
    }
    return length;
}

std::optional<Clock::time_point> deadline_after(Clock::time_point start,
                                                const std::optional<std::chrono::milliseconds>& limit) {
    if (!limit) {
        return std::nullopt;
    }
    return start + *limit;
}

HttpError transport_error(CURLcode code, const char* buffer) {
    if (code == CURLE_OPERATION_TIMEDOUT) {
        return HttpError{HttpError::Kind::TimedOut, "request timed out"};
    }
    std::string message = buffer[0] != '\0' ? std::string(buffer) : std::string(curl_easy_strerror(code));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    return HttpError{HttpError::Kind::Transport, std::move(message)};
}

struct MultiSession {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    bool added = false;
    ~MultiSession() {
        if (added) {
            curl_multi_remove_handle(multi, easy);
        }
        if (multi != nullptr) {
            curl_multi_cleanup(multi);
        }
    }
};

}  // namespace

void http_global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<HttpError> check_url(const std::string& url) {
    bool loopback = false;
    auto parsed = parse_url(url, loopback);
    if (auto* error = std::get_if<HttpError>(&parsed)) {
        return *error;
    }
    return std::nullopt;
}

HttpResult send(const HttpRequest& request) {
    http_global_init();

    bool loopback = false;
    auto parsed = parse_url(request.url, loopback);
    if (auto* error = std::get_if<HttpError>(&parsed)) {
        return *error;
    }
    UrlHandle url = std::move(std::get<UrlHandle>(parsed));

    for (const auto& [name, value] : request.query) {
        CurlString key(curl_easy_escape(nullptr, name.c_str(), static_cast<int>(name.size())));
        CurlString val(curl_easy_escape(nullptr, value.c_str(), static_cast<int>(value.size())));
        if (!key || !val) {
            return HttpError{HttpError::Kind::Transport, "out of memory"};
        }
        const std::string pair = std::string(key.get()) + "=" + val.get();
        if (curl_url_set(url.get(), CURLUPART_QUERY, pair.c_str(), CURLU_APPENDQUERY) != CURLUE_OK) {
            return invalid("invalid query parameter");
        }
    }

    HeaderList headers;
    auto add_header = [&headers](const std::string& line) {
        curl_slist* head = curl_slist_append(headers.get(), line.c_str());
        if (head == nullptr) {
            return false;  // the list is left as it was
        }
        if (head != headers.get()) {
            headers.reset(head);
        }
        return true;
    };
    for (const auto& [name, value] : request.headers) {
        // The message names the header but never its value: values carry credentials.
        if (!valid_header_name(name)) {
            return invalid("invalid header name");
        }
        if (!valid_header_value(value)) {
            return invalid("invalid value for header " + name);
        }
        if (!add_header(name + ": " + value)) {
            return HttpError{HttpError::Kind::Transport, "out of memory"};
        }
    }
    if (request.bearer_token) {
        if (!valid_header_value(*request.bearer_token)) {
            return invalid("invalid value for header Authorization");
        }
        if (!add_header("Authorization: Bearer " + *request.bearer_token)) {
            return HttpError{HttpError::Kind::Transport, "out of memory"};
        }
    }
    if (request.json_body && !add_header("Content-Type: application/json")) {
        return HttpError{HttpError::Kind::Transport, "out of memory"};
    }
    // Large bodies would otherwise wait for a "100 Continue" that some servers never send.
    if (!add_header("Expect:")) {
        return HttpError{HttpError::Kind::Transport, "out of memory"};
    }

    // Declared before the handle so that they outlive it.
    char error_buffer[CURL_ERROR_SIZE] = {0};
    Transfer transfer;
    HeaderList pinned_names;  // the addresses "localhost" stands for
    EasyHandle easy(curl_easy_init());
    if (!easy) {
        return HttpError{HttpError::Kind::Transport, "could not create an HTTP handle"};
    }
    CURL* handle = easy.get();
    transfer.read_body = request.read_body;
    transfer.easy = handle;

    curl_easy_setopt(handle, CURLOPT_CURLU, url.get());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    if (request.connect_limit) {
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_limit->count()));
    }
    if (request.stall_limit) {
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_limit->count()));
    }
    if (loopback) {
        // A proxy from the environment must not carry requests meant for this machine.
        curl_easy_setopt(handle, CURLOPT_PROXY, "");
        const std::string host = url_part(url.get(), CURLUPART_HOST);
        if (is_localhost_name(host)) {
            // Whatever the hosts file or a name server says, "localhost" here is this
            // machine: the plain http:// it is allowed rests on that.
            char* port_text = nullptr;
            if (curl_url_get(url.get(), CURLUPART_PORT, &port_text, CURLU_DEFAULT_PORT) != CURLUE_OK ||
                port_text == nullptr) {
                return invalid("invalid URL");
            }
            const CurlString port(port_text);
            pinned_names.reset(curl_slist_append(nullptr, (host + ":" + port.get() + ":127.0.0.1,[::1]").c_str()));
            if (!pinned_names) {
                return HttpError{HttpError::Kind::Transport, "out of memory"};
            }
            curl_easy_setopt(handle, CURLOPT_RESOLVE, pinned_names.get());
        }
    }
    if (headers) {
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    }
    if (request.method == HttpMethod::Post) {
        const std::string& body = request.json_body ? *request.json_body : std::string();
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(handle, CURLOPT_COPYPOSTFIELDS, body.c_str());
    } else {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }

    MultiSession session;
    session.multi = curl_multi_init();
    session.easy = handle;
    if (session.multi == nullptr || curl_multi_add_handle(session.multi, handle) != CURLM_OK) {
        return HttpError{HttpError::Kind::Transport, "could not start the HTTP transfer"};
    }
    session.added = true;

    // Driven by hand rather than with curl_easy_perform so that a limit can end the wait
    // at the response head and so that the time limits hold to the millisecond.
    const Clock::time_point start = Clock::now();
    const auto head_deadline = deadline_after(start, request.head_limit);
    const auto total_deadline = deadline_after(start, request.total_limit);
    for (;;) {
        int running = 0;
        if (curl_multi_perform(session.multi, &running) != CURLM_OK) {
            return HttpError{HttpError::Kind::Transport, "HTTP transfer failed"};
        }
        if (transfer.head_done && !request.read_body) {
            return HttpResponse{transfer.status, {}};
        }
        if (running == 0) {
            int pending = 0;
            CURLcode code = CURLE_OK;
            while (CURLMsg* message = curl_multi_info_read(session.multi, &pending)) {
                if (message->msg == CURLMSG_DONE) {
                    code = message->data.result;
                }
            }
            if (code != CURLE_OK) {
                return transport_error(code, error_buffer);
            }
            long status = 0;
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
            return HttpResponse{status, std::move(transfer.body)};
        }
        std::optional<Clock::time_point> deadline = total_deadline;
        if (!transfer.head_done && head_deadline && (!deadline || *head_deadline < *deadline)) {
            deadline = head_deadline;
        }
        int wait_ms = 1000;
        if (deadline) {
            const auto now = Clock::now();
            if (now >= *deadline) {
                return HttpError{HttpError::Kind::TimedOut, "request timed out"};
            }
            const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
            wait_ms = static_cast<int>(std::min<long long>(remaining, wait_ms));
        }
        if (curl_multi_poll(session.multi, nullptr, 0, wait_ms, nullptr) != CURLM_OK) {
            return HttpError{HttpError::Kind::Transport, "HTTP transfer failed"};
        }
    }
}

std::string status_display(long status) {
    const char* phrase = nullptr;
    switch (status) {
        case 100: phrase = "Continue"; break;
        case 101: phrase = "Switching Protocols"; break;
        case 102: phrase = "Processing"; break;
        case 103: phrase = "Early Hints"; break;
        case 200: phrase = "OK"; break;
        case 201: phrase = "Created"; break;
        case 202: phrase = "Accepted"; break;
        case 203: phrase = "Non-Authoritative Information"; break;
        case 204: phrase = "No Content"; break;
        case 205: phrase = "Reset Content"; break;
        case 206: phrase = "Partial Content"; break;
        case 207: phrase = "Multi-Status"; break;
        case 208: phrase = "Already Reported"; break;
        case 226: phrase = "IM Used"; break;
        case 300: phrase = "Multiple Choices"; break;
        case 301: phrase = "Moved Permanently"; break;
        case 302: phrase = "Found"; break;
        case 303: phrase = "See Other"; break;
        case 304: phrase = "Not Modified"; break;
        case 305: phrase = "Use Proxy"; break;
        case 307: phrase = "Temporary Redirect"; break;
        case 308: phrase = "Permanent Redirect"; break;
        case 400: phrase = "Bad Request"; break;
        case 401: phrase = "Unauthorized"; break;
        case 402: phrase = "Payment Required"; break;
        case 403: phrase = "Forbidden"; break;
        case 404: phrase = "Not Found"; break;
        case 405: phrase = "Method Not Allowed"; break;
        case 406: phrase = "Not Acceptable"; break;
        case 407: phrase = "Proxy Authentication Required"; break;
        case 408: phrase = "Request Timeout"; break;
        case 409: phrase = "Conflict"; break;
        case 410: phrase = "Gone"; break;
        case 411: phrase = "Length Required"; break;
        case 412: phrase = "Precondition Failed"; break;
        case 413: phrase = "Content Too Large"; break;
        case 414: phrase = "URI Too Long"; break;
        case 415: phrase = "Unsupported Media Type"; break;
        case 416: phrase = "Range Not Satisfiable"; break;
        case 417: phrase = "Expectation Failed"; break;
        case 421: phrase = "Misdirected Request"; break;
        case 422: phrase = "Unprocessable Content"; break;
        case 423: phrase = "Locked"; break;
        case 424: phrase = "Failed Dependency"; break;
        case 425: phrase = "Too Early"; break;
        case 426: phrase = "Upgrade Required"; break;
        case 428: phrase = "Precondition Required"; break;
        case 429: phrase = "Too Many Requests"; break;
        case 431: phrase = "Request Header Fields Too Large"; break;
        case 451: phrase = "Unavailable For Legal Reasons"; break;
        case 500: phrase = "Internal Server Error"; break;
        case 501: phrase = "Not Implemented"; break;
        case 502: phrase = "Bad Gateway"; break;
        case 503: phrase = "Service Unavailable"; break;
        case 504: phrase = "Gateway Timeout"; break;
        case 505: phrase = "HTTP Version Not Supported"; break;
        case 506: phrase = "Variant Also Negotiates"; break;
        case 507: phrase = "Insufficient Storage"; break;
        case 508: phrase = "Loop Detected"; break;
        case 510: phrase = "Not Extended"; break;
        case 511: phrase = "Network Authentication Required"; break;
        default: break;
    }
    std::string digits = std::to_string(status);
    if (status >= 0 && status < 100) {
        digits.insert(0, 3 - digits.size(), '0');
    }
    return digits + " " + (phrase != nullptr ? phrase : "<unknown status code>");
}

std::string join_url(std::string_view origin, std::string_view path) {
    while (!origin.empty() && origin.back() == '/') {
        origin.remove_suffix(1);
    }
    while (!path.empty() && path.front() == '/') {
        path.remove_prefix(1);
    }
    std::string url(origin);
    url += '/';
    url += path;
    return url;
}

}  // namespace quillmesh::remote
