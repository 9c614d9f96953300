#pragma once

// The product server's API as `upload` and `history --upload` use it: the token, the
// endpoint addresses, one POST that must answer 201, the history window query, and the
// one-line error text of a refused request. Every call builds its own connection and
// logs nothing; the commands log and choose exit statuses.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "remote/http_client.hpp"

namespace quillmesh::cli::upload {

// The environment variable holding the API token.
inline constexpr const char* kTokenVariable = "QUILLMESH_API_TOKEN";

// The token from the environment. Unset, not UTF-8, blank, or holding a control
// character (which could never travel in a header intact) is the not-set error.
Result<std::string> api_token();
// The same from a given value (null: unset), for tests.
Result<std::string> api_token_from(const char* value);

// The base address: the --server value verbatim, else the build's default server. A
// build without a default and no --server is an error saying so.
Result<std::string> server_base(const std::optional<std::string>& server);

// "{base}/{path}", without trimming a '/' the base ends in.
std::string endpoint_address(std::string_view base, std::string_view path);

// Limits every server call carries, so that a server that never answers cannot hold
// a CI job: a connection must be made within `connect`, and the exchange ends when
// nothing moves for `stall`.
struct CallLimits {
    std::chrono::milliseconds connect{std::chrono::seconds(30)};
    std::chrono::seconds stall{std::chrono::seconds(120)};
};

// POSTs the JSON text with the bearer token. Only 201 is success; any other status is
// the `server_error` text, a transport failure the client's message.
Status post_created(const std::string& address, std::string json_body, const CallLimits& limits = {});

// "Server error ({status}): {error} [{error_code}]" for an `ErrorResponse` body, else
// "Server error ({status}): {body}". Long bodies are cut, so one log line stays one line
// of reasonable length.
std::string server_error(const remote::HttpResponse& response);

// Whether a failure text is the server's refusal of a request (made by `server_error`),
// as opposed to a call that never got an answer (no token, a bad address, a time-out, a
// lost connection) or an answer that could not be read.
bool is_server_refusal(std::string_view failure);

// One end of the history the server holds.
struct MetricRef {
    std::string sha;
    std::string committed_at;
    std::int32_t circular_count = 0;
    bool operator==(const MetricRef&) const = default;
};

struct MetricBounds {
    MetricRef oldest;
    MetricRef newest;
    bool operator==(const MetricBounds&) const = default;
};

// Reads a `MetricBounds` body strictly. The two dates must look like git dates
// (ISO 8601), since they are handed to git as --since/--until.
Result<MetricBounds> parse_metric_bounds(std::string_view body);

// GET {base}/workspaces/metrics?owner=&project=&repository_link=. None: the server
// holds no history for the project (204).
Result<std::optional<MetricBounds>> fetch_metric_bounds(const std::string& base, const std::string& owner,
                                                        const std::string& project, const std::string& repository_link,
                                                        const CallLimits& limits = {});

// One point of the uploaded trend.
struct UploadPoint {
    std::string sha;
    std::string committed_at;
    std::int32_t circular_count = 0;
    std::int32_t loc = 0;
    bool operator==(const UploadPoint&) const = default;
};

struct MetricsUpload {
    std::string owner;
    std::string project;
    std::string repository_link;
    std::vector<UploadPoint> points;
};

// A count as the 32-bit wire form carries it: larger counts are held at the largest
// value instead of wrapping into a negative or small number.
std::int32_t saturate_i32(std::uint64_t value);

// The compact JSON body, keys in declared order.
std::string metrics_upload_json(const MetricsUpload& upload);

// POST {base}/workspaces/metrics.
Status upload_metrics_to_server(const std::string& base, const MetricsUpload& upload, const CallLimits& limits = {});

}  // namespace quillmesh::cli::upload
