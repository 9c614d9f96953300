/*
 * Talks to the product server: it posts JSON that must be answered with 201, and asks for the
 * oldest and newest points of a project's history. Both kinds of call read the token from the
 * environment, check the address, build the request through one helper and turn each failure into
 * a message for the caller. Answers are read strictly into records, and dates from the server are
 * checked before they are returned. No state is kept between calls. The text made for a refused
 * request has a fixed start, by which callers can later tell a refusal from other failures.
 */
#include "apps/cli/upload/client.hpp"

#include <cctype>
#include <cstdlib>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/json_reader.hpp"
#include "core/utf8.hpp"
#include "core/workspace.hpp"
#include "remote/settings.hpp"

namespace quillmesh::cli::upload {
namespace {

// Shared by each way a token can be unusable, so a malformed token is reported like an unset one
// and its value does not appear in the message.
constexpr std::string_view kTokenNotSet =
    "QUILLMESH_API_TOKEN environment variable is not set. Create an API token in the QuillMesh web app and "
    "expose it as QUILLMESH_API_TOKEN.";

// An error body longer than this is cut in the message: a proxy's HTML error page
// should not flood a CI log.
constexpr std::size_t kMaxBodyInMessage = 1000;

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Cuts by bytes but not inside a character: if a multi-byte character straddles byte 1000, it is
// dropped whole and counted in the remainder. A body of 5000 'x' keeps 1000 and ends in "(4000
// more bytes)".
std::string cut_body(std::string body) {
    if (body.size() <= kMaxBodyInMessage) return body;
    const std::size_t end = core::utf8_boundary_at_most(body, kMaxBodyInMessage);
    const std::size_t dropped = body.size() - end;
    body.resize(end);
    body += fmt::format("… ({} more bytes)", dropped);
    return body;
}

// Holds what both kinds of call share; the caller adds the JSON body or the query afterwards.
remote::HttpRequest server_request(remote::HttpMethod method, std::string url, std::string token,
                                   const CallLimits& limits) {
    remote::HttpRequest request;
    request.method = method;
    request.url = std::move(url);
    request.bearer_token = std::move(token);
    request.connect_limit = limits.connect;
    request.stall_limit = limits.stall;
    return request;
}

// Passes the client's message on without the "Server error (" start, which is kept for answers the
// server really gave.
Status transport_failure(const remote::HttpError& error) { return Status::failure(error.message); }

bool is_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        // The cast is needed because isdigit is undefined for negative values, which a plain char
        // can hold for bytes from 0x80 up.
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// "2024-05-01", "2024-05-01T10:00:00Z", "2024-05-01T10:00:00.123+02:00",
// "2024-05-01 10:00:00 +0200": what git takes as a date and nothing it could read
// as something else.
bool looks_like_git_date(std::string_view text) {
    // The length test comes first, since the indexing and substr calls below rely on ten
    // characters. Only the shape is checked, not the calendar: "2024-99-99" passes, while "--all"
    // fails at the first digit test.
    if (text.size() < 10 || !is_digits(text.substr(0, 4)) || text[4] != '-' || !is_digits(text.substr(5, 2)) ||
        text[7] != '-' || !is_digits(text.substr(8, 2))) {
        return false;
    }
    for (char c : text.substr(10)) {
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.' && c != 'T' && c != ' ' && c != 'Z' &&
            c != '+' && c != '-') {
            return false;
        }
    }
    // Whatever follows the day must start with 'T' or a space, so "2024-01-011" is refused
    // although all its characters are allowed.
    return text.size() == 10 || text[10] == 'T' || text[10] == ' ';
}

// Both fields are required: a body with only "error" does not count as this record, and
// server_error() then shows it raw.
struct ErrorResponse {
    std::string error;
    std::string error_code;
};

Status read_value(core::ReadContext& cx, const core::TextNode& node, ErrorResponse& out) {
    return core::read_record(
        cx, node, "ErrorResponse",
        {core::required_field(cx, "error", out.error), core::required_field(cx, "error_code", out.error_code)});
}

}  // namespace

Status read_value(core::ReadContext& cx, const core::TextNode& node, MetricRef& out) {
    return core::read_record(
        cx, node, "MetricRef",
        {core::required_field(cx, "sha", out.sha), core::required_field(cx, "committed_at", out.committed_at),
         core::required_field(cx, "circular_count", out.circular_count)});
}

Status read_value(core::ReadContext& cx, const core::TextNode& node, MetricBounds& out) {
    return core::read_record(
        cx, node, "MetricBounds",
        {core::required_field(cx, "oldest", out.oldest), core::required_field(cx, "newest", out.newest)});
}

Result<std::string> api_token_from(const char* value) {
    // Must come before the string_view is built, since making one from a null pointer is
    // undefined.
    if (value == nullptr) return Result<std::string>::failure(std::string(kTokenNotSet));
    const std::string_view token(value);
    // Trimming serves only the test for a blank value; the token is returned with its outer
    // spaces, so " tok " stays " tok ".
    if (!core::is_valid_utf8(token) || core::trim_unicode_space(token).empty()) {
        return Result<std::string>::failure(std::string(kTokenNotSet));
    }
    // A line break inside the token would end the header it is sent in and start another. Tab is
    // the one control character let through.
    for (char c : token) {
        if (is_control(static_cast<unsigned char>(c)) && c != '\t') {
            return Result<std::string>::failure(std::string(kTokenNotSet));
        }
    }
    return std::string(token);
}

Result<std::string> api_token() { return api_token_from(std::getenv(kTokenVariable)); }

Result<std::string> server_base(const std::optional<std::string>& server) {
    // Tests whether a value was given, not whether it has text: an empty --server value is
    // returned as it is and does not fall back to the default.
    if (server) return *server;
    const std::string_view fallback = remote::default_server();
    if (fallback.empty()) {
        return Result<std::string>::failure(
            "No QuillMesh server is configured in this build; name one with --server <address>");
    }
    return std::string(fallback);
}

std::string endpoint_address(std::string_view base, std::string_view path) { return fmt::format("{}/{}", base, path); }

std::string server_error(const remote::HttpResponse& response) {
    const std::string status = remote::status_display(response.status);
    auto parsed = core::read_json<ErrorResponse>(response.body);
    if (parsed) {
        return fmt::format("Server error ({}): {} [{}]", status, cut_body(parsed->error), cut_body(parsed->error_code));
    }
    // The raw body may hold bytes that are not UTF-8, so it is made valid before cut_body() looks
    // for a character boundary.
    return fmt::format("Server error ({}): {}", status, cut_body(core::lossy_utf8(response.body)));
}

// Relies on both formats in server_error() starting with exactly this text; change them together.
bool is_server_refusal(std::string_view failure) { return failure.starts_with("Server error ("); }

Status post_created(const std::string& address, std::string json_body, const CallLimits& limits) {
    // The token is asked for before the address is judged: a missing token is the
    // first thing a user has to mend.
    auto token = api_token();
    if (!token) return Status::failure(token.message());
    if (auto invalid = remote::check_url(address)) return transport_failure(*invalid);
    auto request = server_request(remote::HttpMethod::Post, address, std::move(token).value(), limits);
    request.json_body = std::move(json_body);
    auto result = remote::send(request);
    if (!result) return transport_failure(result.error());
    // Other 2xx answers count as refusals too, so a 200 gives "Server error (200 OK): ...".
    if (result.value().status == 201) return ok_status();
    return Status::failure(server_error(result.value()));
}

Result<MetricBounds> parse_metric_bounds(std::string_view body) {
    auto bounds = core::read_json<MetricBounds>(body);
    if (!bounds)
        return Result<MetricBounds>::failure(fmt::format("error decoding response body: {}", bounds.message()));
    // Both ends are checked, and one bad date rejects the whole answer.
    for (const MetricRef* end : {&bounds->oldest, &bounds->newest}) {
        if (!looks_like_git_date(end->committed_at)) {
            return Result<MetricBounds>::failure(fmt::format(
                "error decoding response body: committed_at is not a date: {}", cut_body(end->committed_at)));
        }
    }
    return std::move(bounds).value();
}

Result<std::optional<MetricBounds>> fetch_metric_bounds(const std::string& base, const std::string& owner,
                                                        const std::string& project, const std::string& repository_link,
                                                        const CallLimits& limits) {
    using Answer = Result<std::optional<MetricBounds>>;
    const std::string address = endpoint_address(base, "workspaces/metrics");
    // Here the address is judged before the token, the reverse of post_created(): with both wrong,
    // this call reports the address.
    if (auto invalid = remote::check_url(address)) return Answer::failure(invalid->message);
    auto token = api_token();
    if (!token) return Answer::failure(token.message());
    auto request = server_request(remote::HttpMethod::Get, address, std::move(token).value(), limits);
    request.query = {{"owner", owner}, {"project", project}, {"repository_link", repository_link}};
    auto result = remote::send(request);
    if (!result) return Answer::failure(result.error().message);
    const auto& response = result.value();
    // An empty optional inside a success means no history yet, which callers must keep apart from
    // a failure. This has to precede the next test, which would report 204 as an error.
    if (response.status == 204) return std::optional<MetricBounds>();
    if (response.status != 200) return Answer::failure(server_error(response));
    auto bounds = parse_metric_bounds(response.body);
    if (!bounds) return Answer::failure(bounds.message());
    return std::optional<MetricBounds>(std::move(bounds).value());
}

std::int32_t saturate_i32(std::uint64_t value) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    // The comparison is made in 64 bits, before narrowing: 5000000000 becomes 2147483647, where a
    // bare cast would give 705032704.
    return static_cast<std::int32_t>(value > kMax ? kMax : value);
}

std::string metrics_upload_json(const MetricsUpload& upload) {
    // ordered_json keeps keys in the order they are inserted; the plain json type would sort them
    // by name.
    nlohmann::ordered_json body;
    body["owner"] = upload.owner;
    body["project"] = upload.project;
    body["repository_link"] = upload.repository_link;
    // Set up front so that an upload without points still carries "points":[].
    body["points"] = nlohmann::ordered_json::array();
    for (const auto& point : upload.points) {
        nlohmann::ordered_json p;
        p["sha"] = point.sha;
        p["committed_at"] = point.committed_at;
        p["circular_count"] = point.circular_count;
        p["loc"] = point.loc;
        body["points"].push_back(std::move(p));
    }
    return core::dump_json(body);
}

Status upload_metrics_to_server(const std::string& base, const MetricsUpload& upload, const CallLimits& limits) {
    return post_created(endpoint_address(base, "workspaces/metrics"), metrics_upload_json(upload), limits);
}

}  // namespace quillmesh::cli::upload
