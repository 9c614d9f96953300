/*
 * Exercises the HTTP client's send, check_url, join_url and status_display, mostly over real
 * sockets against a server that runs on a thread of the test process. A network test plans the
 * replies, sends requests to the server's origin, then checks both the result and what the server
 * recorded. Tests about waiting also measure the call, since a right answer that comes too late is
 * still a failure. The server handles one connection per planned reply, so a plan needs at least
 * as many replies as the test expects connections.
 */
#include "remote/http_client.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "remote/http_client_test_support.hpp"

namespace quillmesh::remote {
namespace {

using namespace std::chrono_literals;
using testing::PlannedReply;
using testing::TestHttpServer;
using testing::timed;

// Leaves each field but the URL at its default, so a test sets only the limits or headers it is
// about.
HttpRequest request_to(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

TEST(HttpClient, GetSendsQueryHeadersAndBearerAndReadsTheBody) {
    TestHttpServer server({PlannedReply{.status = 200, .reason = "OK", .body = "hello"}});
    HttpRequest request;
    request.url = server.origin() + "/api/metrics";
    request.query = {{"repo", "a b&c"}, {"since", "2024-01-01"}};
    request.headers = {{"X-Client", "quillmesh"}};
    request.bearer_token = " tok en ";
    auto result = send(request);
    // Stops the test here on a failure, because the lines below read value(), which only a
    // successful result holds.
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result.value().status, 200);
    EXPECT_EQ(result.value().body, "hello");

    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "GET");
    // The blank becomes %20 and the '&' inside the value becomes %26; left as it was, it would end
    // "repo" and start a parameter named "c". The parameters keep the order they were given in.
    EXPECT_EQ(received[0].target, "/api/metrics?repo=a%20b%26c&since=2024-01-01");
    EXPECT_EQ(received[0].header("x-client"), "quillmesh");
    // The token is sent exactly as given, blanks included.
    EXPECT_EQ(received[0].header("authorization"), "Bearer  tok en ");
    // A GET without a body must not announce a content type; nullopt means the header was absent,
    // not empty.
    EXPECT_EQ(received[0].header("content-type"), std::nullopt);
    EXPECT_EQ(received[0].body, "");
}

TEST(HttpClient, PostSendsJsonBody) {
    // This reply has no body, so the server announces a Content-Length of 0 and the client has
    // nothing further to wait for.
    TestHttpServer server({PlannedReply{.status = 201, .reason = "Created"}});
    HttpRequest request;
    request.method = HttpMethod::Post;
    request.url = server.origin() + "/workspaces";
    request.json_body = R"({"a":1})";
    auto result = send(request);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result.value().status, 201);
    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].header("content-type"), "application/json");
    EXPECT_EQ(received[0].body, R"({"a":1})");
    // The test server never sends an interim "100 Continue", so a client that asked for one would
    // hold back its body while it waited.
    EXPECT_EQ(received[0].header("expect"), std::nullopt);
}

TEST(HttpClient, ErrorStatusesAreResponsesNotErrors) {
    TestHttpServer server({PlannedReply{.status = 404, .reason = "Not Found", .body = "missing"},
                           PlannedReply{.status = 503, .reason = "Service Unavailable", .body = "<html>"}});
    // Both pairs deduce to pair<long, const char*>, which lets them share one list. Their order
    // must match the plan above, because the first connection gets the first reply.
    for (const auto& [status, body] : {std::pair{404L, "missing"}, std::pair{503L, "<html>"}}) {
        auto result = send(request_to(server.origin() + "/x"));
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(result.value().status, status);
        EXPECT_EQ(result.value().body, body);
    }
}

// The second planned reply is there to catch a client that does follow: it would be answered with
// 200 and the server would have recorded two requests instead of one.
TEST(HttpClient, RedirectsAreNotFollowed) {
    TestHttpServer server(
        {PlannedReply{.status = 302, .reason = "Found", .headers = {{"Location", "/elsewhere"}}}, PlannedReply{}});
    auto result = send(request_to(server.origin() + "/x"));
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result.value().status, 302);
    EXPECT_EQ(server.received().size(), 1u);
}

// The head arrives at once and the body only after 5 s. Returning within 1.5 s shows that send
// neither waited for the body nor ran into the 2 s head limit, which would have been an error
// instead of a 400.
TEST(HttpClient, StopsAtTheHeadWhenTheBodyIsNotWanted) {
    TestHttpServer server({PlannedReply{.status = 400, .reason = "Bad Request", .body = "late", .body_delay = 5s}});
    HttpRequest request = request_to(server.origin() + "/x");
    request.head_limit = 2s;
    request.read_body = false;
    // The optional lets the lambda construct the result in place while timed measures only the
    // call.
    std::optional<HttpResult> result;
    const auto elapsed = timed([&] { result.emplace(send(request)); });
    ASSERT_TRUE(result->ok()) << result->error().message;
    EXPECT_EQ(result->value().status, 400);
    EXPECT_EQ(result->value().body, "");
    EXPECT_LT(elapsed, 1500ms);
}

// The head comes at once, inside its 300 ms, and the body 600 ms later. If the limit went on
// counting after the head, this request would time out.
TEST(HttpClient, HeadLimitDoesNotCoverTheBody) {
    TestHttpServer server({PlannedReply{.body = "slow body", .body_delay = 600ms}});
    HttpRequest request = request_to(server.origin() + "/x");
    request.head_limit = 300ms;
    auto result = send(request);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result.value().body, "slow body");
}

// Each case names in `limit` the bound that should fire first. For the slow body, the head meets
// its 2 s limit at once, so the 500 ms total ends the wait; for the slow head, 300 ms passes
// before either the 2 s total or the 3 s delay.
TEST(HttpClient, LimitsEndTheWaitOnTime) {
    struct Case {
        const char* name;
        PlannedReply reply;
        std::optional<std::chrono::milliseconds> head_limit;
        std::optional<std::chrono::milliseconds> total_limit;
        std::chrono::milliseconds limit;
    };
    const Case cases[] = {
        {"silent, head limit", PlannedReply{.silent = true}, 500ms, std::nullopt, 500ms},
        {"silent, total limit", PlannedReply{.silent = true}, std::nullopt, 400ms, 400ms},
        {"slow body, total limit", PlannedReply{.body = "x", .body_delay = 3s}, 2s, 500ms, 500ms},
        {"slow head, both", PlannedReply{.head_delay = 3s}, 300ms, 2s, 300ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server for each case keeps a connection still waiting in one case from delaying
        // the next. Its destructor cuts a pending delay short, so the 3 s replies don't slow the
        // test down.
        TestHttpServer server({c.reply});
        HttpRequest request = request_to(server.origin() + "/x");
        request.head_limit = c.head_limit;
        request.total_limit = c.total_limit;
        std::optional<HttpResult> result;
        const auto elapsed = timed([&] { result.emplace(send(request)); });
        ASSERT_FALSE(result->ok());
        EXPECT_EQ(result->error().kind, HttpError::Kind::TimedOut);
        // The window leaves 20 ms below for timer rounding and 500 ms above for a busy machine:
        // with a limit of 300 ms, 280 to 799 ms pass.
        EXPECT_GE(elapsed, c.limit - 20ms);
        EXPECT_LT(elapsed, c.limit + 500ms);
    }
}

TEST(HttpClient, RefusedConnectionIsATransportError) {
    auto result = send(request_to(testing::refused_origin() + "/x"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, HttpError::Kind::Transport);
    EXPECT_FALSE(result.error().message.empty());
}

// A CR LF inside a value would end the header line and turn the rest into a header of its own,
// here X-Injected. The variants try a header value, the bearer token, and a header name with a
// blank in it.
TEST(HttpClient, HeaderValuesThatCouldSplitTheRequestAreRefused) {
    TestHttpServer server({PlannedReply{}}, 2s);
    const std::string secret = "s3cret\r\nX-Injected: 1";
    for (int variant = 0; variant < 3; ++variant) {
        HttpRequest request = request_to(server.origin() + "/x");
        if (variant == 0) {
            request.headers = {{"X-Secret", secret}};
        } else if (variant == 1) {
            request.bearer_token = secret;
        } else {
            request.headers = {{"Bad Name", "v"}};
        }
        auto result = send(request);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, HttpError::Kind::InvalidRequest);
        // The error may end up in a log, so it must not quote the refused value.
        EXPECT_EQ(result.error().message.find("s3cret"), std::string::npos);
    }
    // An empty record shows that the refusals came before any complete request reached the server.
    EXPECT_TRUE(server.received().empty());
}

TEST(HttpClient, OnlyHttpsOrLoopbackHttpIsAllowed) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/track", true},
        {"https://example.com:8443", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.1.2.3/x", true},
        {"http://[::1]:9000/x", true},
        {"http://localhost/x", true},
        {"http://LocalHost:8080/x", true},
        {"http://localhost.example.com/x", false},
        {"http://mylocalhost/x", false},
        {"http://example.com/x", false},
        {"http://127.0.0.1.example.com/x", false},
        {"http://1270.0.0.1/x", false},
        {"http://127.0.0.256/x", false},
        {"ftp://127.0.0.1/x", false},
        {"file:///etc/passwd", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& [url, allowed] : cases) {
        SCOPED_TRACE(url);
        // No error means the URL is allowed, hence the negation in the comparison below.
        const auto error = check_url(url);
        EXPECT_EQ(!error.has_value(), allowed);
        if (error) {
            EXPECT_EQ(error->kind, HttpError::Kind::InvalidRequest);
        }
    }
    // send must apply the same rule itself; InvalidRequest rather than Transport tells a refusal
    // from a failed connection.
    auto refused = send(request_to("http://example.com/x"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, HttpError::Kind::InvalidRequest);
}

// "localhost" reaches this machine even where the hosts file says otherwise.
TEST(HttpClient, LocalhostIsThisMachine) {
    TestHttpServer server({PlannedReply{.status = 204, .reason = "No Content"}});
    std::string url = server.origin();
    // Replaces the 9 characters of the address and keeps the port, so the request can succeed only
    // if the name leads to the server's own loopback address.
    url.replace(url.find("127.0.0.1"), 9, "localhost");
    auto result = send(request_to(url + "/x"));
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result.value().status, 204);
    ASSERT_EQ(server.received().size(), 1u);
}

// Codes without a standard phrase still show their number, even inside a familiar class such as
// 299.
TEST(HttpClient, StatusDisplay) {
    const std::pair<long, const char*> cases[] = {
        {200, "200 OK"},
        {201, "201 Created"},
        {404, "404 Not Found"},
        {429, "429 Too Many Requests"},
        {502, "502 Bad Gateway"},
        {599, "599 <unknown status code>"},
        {299, "299 <unknown status code>"},
    };
    for (const auto& [status, text] : cases) {
        EXPECT_EQ(status_display(status), text);
    }
}

// Exactly one '/' ends up between the parts, whichever side brings it or neither. The base's own
// path is kept, so "/base" and "x" give "/base/x".
TEST(HttpClient, JoinUrl) {
    EXPECT_EQ(join_url("https://a.example", "/track"), "https://a.example/track");
    EXPECT_EQ(join_url("https://a.example/", "latest/VERSION"), "https://a.example/latest/VERSION");
    EXPECT_EQ(join_url("https://a.example/base", "x"), "https://a.example/base/x");
}

}  // namespace
}  // namespace quillmesh::remote
