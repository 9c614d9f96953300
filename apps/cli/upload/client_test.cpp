/*
 * Tests the server client, partly on its pure functions and partly through whole calls to a test
 * HTTP server. A test that makes calls first sets or clears the token variable, because each call
 * reads it anew, then gives the server its planned replies and compares results, messages and
 * recorded requests. Replies are used up in order, one per request, so the order of the calls
 * decides which answer each of them meets.
 */
#include "apps/cli/upload/client.hpp"

#include <gtest/gtest.h>

#include "analysis/git_test_support.hpp"
#include "remote/http_client_test_support.hpp"

namespace quillmesh::cli::upload {
namespace {

using analysis::testing_support::ScopedEnv;
using remote::testing::PlannedReply;
using remote::testing::TestHttpServer;

TEST(ServerClient, Token) {
    EXPECT_FALSE(api_token_from(nullptr));
    EXPECT_FALSE(api_token_from(""));
    // Tab is allowed within a token, but a value of nothing except white space is still blank.
    EXPECT_FALSE(api_token_from("  \t "));
    EXPECT_FALSE(api_token_from("abc\r\nX-Injected: 1"));  // never a header of its own
    // Neither byte can occur in valid UTF-8.
    EXPECT_FALSE(api_token_from("\xff\xfe"));
    EXPECT_EQ(api_token_from(" tok ").value(), " tok ");  // sent exactly as set
    EXPECT_EQ(api_token_from(nullptr).message(),
              "QUILLMESH_API_TOKEN environment variable is not set. Create an API token in the QuillMesh web app "
              "and expose it as QUILLMESH_API_TOKEN.");
}

// The doubled slash is intended: the base is used exactly as given, so its final '/' stays and the
// joining one is added.
TEST(ServerClient, AddressesAreJoinedVerbatim) {
    EXPECT_EQ(endpoint_address("https://api.example/", "workspaces"), "https://api.example//workspaces");
    EXPECT_EQ(endpoint_address("https://api.example", "workspaces/metrics"), "https://api.example/workspaces/metrics");
    EXPECT_EQ(server_base(std::string("https://x")).value(), "https://x");
}

TEST(ServerClient, ErrorTexts) {
    struct Case {
        long status;
        std::string body;
        std::string text;
    };
    // The 400 body lacks error_code, so it is no complete error record and appears raw. An empty
    // body leaves the text ending right after the colon and space.
    const Case cases[] = {
        {200, R"({"error":"bad","error_code":"E1"})", "Server error (200 OK): bad [E1]"},
        {502, "<html>gateway</html>", "Server error (502 Bad Gateway): <html>gateway</html>"},
        {400, R"({"error":"bad"})", R"(Server error (400 Bad Request): {"error":"bad"})"},
        {599, "", "Server error (599 <unknown status code>): "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(server_error(remote::HttpResponse{c.status, c.body}), c.text);
    }
    const std::string cut = server_error(remote::HttpResponse{500, std::string(5000, 'x')});
    // The cut text keeps 1000 of the 5000 bytes; the remaining allowance of about 100 covers the
    // status at the front and the note about the dropped 4000.
    EXPECT_LT(cut.size(), 1100u);
    EXPECT_NE(cut.find("(4000 more bytes)"), std::string::npos);
}

TEST(ServerClient, PostSucceedsOnlyOn201) {
    ScopedEnv token("QUILLMESH_API_TOKEN", "tok");
    // The second reply is a 2xx status with a readable error body: it must still fail, and with
    // that body's text.
    TestHttpServer server(
        {PlannedReply{201, "Created"}, PlannedReply{200, "OK", R"({"error":"no","error_code":"X"})"}});
    const std::string address = endpoint_address(server.origin(), "workspaces");
    EXPECT_TRUE(post_created(address, R"({"a":1})"));
    auto second = post_created(address, "{}");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.message(), "Server error (200 OK): no [X]");
    const auto requests = server.received();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/workspaces");
    EXPECT_EQ(requests[0].header("authorization"), std::optional<std::string>("Bearer tok"));
    EXPECT_EQ(requests[0].header("content-type"), std::optional<std::string>("application/json"));
    EXPECT_EQ(requests[0].body, R"({"a":1})");
}

TEST(ServerClient, MissingTokenSendsNothing) {
    ScopedEnv token("QUILLMESH_API_TOKEN", nullptr);
    // The server would answer 201, so the failure can only come from the token check, and the
    // empty request list shows that nothing was sent.
    TestHttpServer server({PlannedReply{201, "Created"}});
    auto result = post_created(endpoint_address(server.origin(), "workspaces"), "{}");
    ASSERT_FALSE(result);
    EXPECT_NE(result.message().find("QUILLMESH_API_TOKEN environment variable is not set"), std::string::npos);
    EXPECT_TRUE(server.received().empty());
}

TEST(ServerClient, SilentServerEndsAtTheStallLimit) {
    ScopedEnv token("QUILLMESH_API_TOKEN", "tok");
    TestHttpServer server({PlannedReply{.silent = true}});
    CallLimits limits;
    // Shortens the default of 120 s so the test ends quickly; the connect limit keeps its default,
    // as this server accepts the connection but stays silent.
    limits.stall = std::chrono::seconds(1);
    auto result = post_created(endpoint_address(server.origin(), "workspaces"), "{}", limits);
    ASSERT_FALSE(result);
    EXPECT_NE(result.message().find("timed out"), std::string::npos) << result.message();
}

TEST(ServerClient, MetricBoundsQuery) {
    ScopedEnv token("QUILLMESH_API_TOKEN", "tok");
    // The "extra" key shows that unknown keys are ignored, while a missing required one is an
    // error, as the last planned reply checks.
    const std::string bounds =
        R"({"oldest":{"sha":"a1","committed_at":"2024-01-01T00:00:00Z","circular_count":2},)"
        R"("newest":{"sha":"b2","committed_at":"2024-03-01T10:00:00+01:00","circular_count":4},"extra":1})";
    // Four answers for the four calls below: a history, no history, a refusal, and a 200 whose
    // body cannot be accepted.
    TestHttpServer server({PlannedReply{200, "OK", bounds}, PlannedReply{204, "No Content"},
                           PlannedReply{404, "Not Found", R"({"error":"unknown project","error_code":"P404"})"},
                           PlannedReply{200, "OK", R"({"oldest":{"sha":"a","committed_at":"x","circular_count":1}})"}});
    auto first = fetch_metric_bounds(server.origin(), "acme", "w idgets", "https://h/acme/w");
    ASSERT_TRUE(first) << first.message();
    ASSERT_TRUE(first->has_value());
    // The date is compared with its +01:00 offset, so it must come through as the server wrote it,
    // not converted to UTC.
    EXPECT_EQ((*first)->newest, (MetricRef{"b2", "2024-03-01T10:00:00+01:00", 4}));
    auto none = fetch_metric_bounds(server.origin(), "acme", "w", "l");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    auto refused = fetch_metric_bounds(server.origin(), "acme", "w", "l");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "Server error (404 Not Found): unknown project [P404]");
    EXPECT_FALSE(fetch_metric_bounds(server.origin(), "acme", "w", "l"));  // no `newest`
    const auto requests = server.received();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].method, "GET");
    // The values are percent-encoded: the space becomes %20, ':' becomes %3a and '/' becomes %2f,
    // so the link cannot be mistaken for part of the address.
    EXPECT_EQ(requests[0].target,
              "/workspaces/metrics?owner=acme&project=w%20idgets&repository_link=https%3a%2f%2fh%2facme%2fw");
}

TEST(ServerClient, ServerDatesMustBeDates) {
    // Only the oldest date varies and the newest stays valid, so a refusal is due to the date
    // under test. The text is pasted into the JSON unescaped, so it must not contain quotes or
    // backslashes.
    const auto with_date = [](const std::string& date) {
        return R"({"oldest":{"sha":"a","committed_at":")" + date +
               R"(","circular_count":1},"newest":{"sha":"b","committed_at":"2024-01-02","circular_count":1}})";
    };
    EXPECT_TRUE(parse_metric_bounds(with_date("2024-01-01T00:00:00Z")));
    EXPECT_TRUE(parse_metric_bounds(with_date("2024-01-01 10:00:00 +0200")));
    EXPECT_FALSE(parse_metric_bounds(with_date("--all")));
    EXPECT_FALSE(parse_metric_bounds(with_date("yesterday")));
    // The first ten characters form a good date; the ';' after them is what gets it refused.
    EXPECT_FALSE(parse_metric_bounds(with_date("2024-01-01;rm")));
    // circular_count outside the 32-bit range
    EXPECT_FALSE(parse_metric_bounds(R"({"oldest":{"sha":"a","committed_at":"2024-01-01","circular_count":3000000000},)"
                                     R"("newest":{"sha":"b","committed_at":"2024-01-02","circular_count":1}})"));
}

TEST(ServerClient, MetricsBodyKeysInOrder) {
    MetricsUpload upload{"acme", "w", "https://h/acme/w", {UploadPoint{"s1", "2024-01-01T00:00:00Z", 3, 120}}};
    // Compares the exact text, so a changed key order or added white space fails as well as a
    // wrong value.
    EXPECT_EQ(metrics_upload_json(upload),
              R"({"owner":"acme","project":"w","repository_link":"https://h/acme/w","points":[)"
              R"({"sha":"s1","committed_at":"2024-01-01T00:00:00Z","circular_count":3,"loc":120}]})");
    // Above the 32-bit maximum the count is held there; below it, as with 7, it passes unchanged.
    EXPECT_EQ(saturate_i32(5'000'000'000ULL), 2147483647);
    EXPECT_EQ(saturate_i32(7), 7);
}

}  // namespace
}  // namespace quillmesh::cli::upload
