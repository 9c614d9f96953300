/*
 * Checks the event records as exact text and then the sending behaviour against a local test
 * server that plays back planned replies. DebugLines collects what track_to would log, so a test
 * can tell a silent success from a swallowed failure. Timing tests use replies with a late body,
 * or no reply, to show which part of a response the call waits for. Tests that pass no sink cover
 * the path where the body is not read.
 */
#include "apps/cli/analytics.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "remote/http_client_test_support.hpp"
#include "remote/settings.hpp"

namespace quillmesh::cli {
namespace {

using namespace std::chrono_literals;
using remote::testing::PlannedReply;
using remote::testing::TestHttpServer;
using remote::testing::timed;

const std::string kClientId = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kClientSecret = "sec_0123456789abcdef0123";

// Takes the name from the code under test, so the expected records hold on whichever platform the
// tests are built for.
std::string os_text() { return cli_command_properties("scan", false)["os"].get<std::string>(); }

struct DebugLines {
    std::vector<std::string> lines;
    // The returned function captures this, so the DebugLines object must outlive each call that is
    // given the sink.
    DebugLog sink() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
};

TEST(Analytics, CliCommandWireRecordHasSortedKeys) {
    struct Case {
        const char* command;
        bool since;
        const char* since_text;
    };
    for (const Case& c :
         {Case{"validate", true, "true"}, Case{"validate", false, "false"}, Case{"check-circles", false, "false"}}) {
        // The expected record is spelled out as text so that key order, the lack of spaces and the
        // unquoted boolean are checked too. The version literal has to change together with
        // remote::kVersion.
        const std::string expected = std::string(R"({"payload":{"name":"CLI Command","properties":{"command":")") +
                                     c.command + R"(","os":")" + os_text() + R"(","since":)" + c.since_text +
                                     R"(,"version":"0.27.0"}},"type":"track"})";
        EXPECT_EQ(wire_record("CLI Command", cli_command_properties(c.command, c.since)), expected);
    }
#if defined(__APPLE__)
    EXPECT_EQ(os_text(), "macos");
#endif
}

TEST(Analytics, WorkspaceUploadedSourceAndSortedRecord) {
    // The near misses show that the match is exact: different case, "1", a trailing space and an
    // empty value all count as "cli".
    const std::pair<const char*, const char*> cases[] = {
        {nullptr, "cli"}, {"true", "action"}, {"TRUE", "cli"}, {"1", "cli"}, {"true ", "cli"}, {"", "cli"},
    };
    for (const auto& [value, source] : cases) {
        EXPECT_EQ(workspace_uploaded_properties(true, value)["source"], source)
            << (value != nullptr ? value : "(unset)");
    }
    EXPECT_EQ(
        wire_record("Workspace Uploaded", workspace_uploaded_properties(false, nullptr)),
        R"({"payload":{"name":"Workspace Uploaded","properties":{"source":"cli","success":false}},"type":"track"})");
}

TEST(Analytics, PostsTheRecordWithBothCredentialHeaders) {
    TestHttpServer server({PlannedReply{.status = 200, .reason = "OK", .body = "{}"}});
    DebugLines debug;
    const auto properties = cli_command_properties("validate", true);
    track_to({server.origin(), kClientId, kClientSecret}, "CLI Command", properties, kTrackLimit, debug.sink());
    const auto received = server.received();
    // ASSERT stops the test here if nothing arrived; otherwise received[0] would read past the
    // end.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].target, "/track");
    EXPECT_EQ(received[0].header("openpanel-client-id"), kClientId);
    EXPECT_EQ(received[0].header("openpanel-client-secret"), kClientSecret);
    EXPECT_EQ(received[0].header("content-type"), "application/json");
    EXPECT_EQ(received[0].body, wire_record("CLI Command", properties));
    EXPECT_TRUE(debug.lines.empty());
}

TEST(Analytics, RejectedEventIsLoggedOnlyWithDebug) {
    // The first call meets the 400 and the second the 503. The second body is held back for 5 s,
    // so reading it would break the 1 s bound below.
    TestHttpServer server(
        {PlannedReply{.status = 400, .reason = "Bad Request", .body = "bad payload"},
         PlannedReply{.status = 503, .reason = "Service Unavailable", .body = "never read", .body_delay = 5s}});
    DebugLines debug;
    track_to({server.origin(), kClientId, kClientSecret}, "CLI Command", cli_command_properties("scan", false),
             kTrackLimit, debug.sink());
    EXPECT_EQ(debug.lines, std::vector<std::string>{"analytics rejected: 400 Bad Request bad payload"});

    // Without DEBUG the body is not waited for.
    const auto elapsed = timed([&] {
        track_to({server.origin(), kClientId, kClientSecret}, "CLI Command", cli_command_properties("scan", false),
                 kTrackLimit);
    });
    EXPECT_LT(elapsed, 1s);
    EXPECT_EQ(server.received().size(), 2u);
}

TEST(Analytics, SuccessDoesNotWaitForTheBody) {
    // No sink is passed and the status is in the 2xx range, so the call should return at the
    // response head, long before the 5 s body.
    TestHttpServer server({PlannedReply{.status = 202, .reason = "Accepted", .body = "x", .body_delay = 5s}});
    const auto elapsed = timed([&] {
        track_to({server.origin(), kClientId, kClientSecret}, "CLI Command", cli_command_properties("scan", false),
                 kTrackLimit);
    });
    EXPECT_LT(elapsed, 1s);
}

TEST(Analytics, SilentServiceDelaysByTheLimitAndNoMore) {
    TestHttpServer server({PlannedReply{.silent = true}});
    DebugLines debug;
    const auto elapsed = timed([&] {
        track_to({server.origin(), kClientId, kClientSecret}, "CLI Command", cli_command_properties("scan", false),
                 kTrackLimit, debug.sink());
    });
    // With a limit of 2000 ms the call must take at least 1980 ms, which proves that it waited,
    // and less than 2500 ms, which proves that it gave up.
    EXPECT_GE(elapsed, kTrackLimit - 20ms);
    EXPECT_LT(elapsed, kTrackLimit + 500ms);
    EXPECT_EQ(debug.lines, std::vector<std::string>{"analytics timed out"});
}

TEST(Analytics, FailuresAreSwallowedAndNeverShowTheSecret) {
    struct Case {
        const char* name;
        AnalyticsService service;
    };
    // The line break inside the value would begin a second header, "X: y", if it were sent as it
    // stands. The test expects the request to fail instead.
    const std::string bad_secret = kClientSecret + "\r\nX: y";
    // Each case has to fail with an error other than a timeout or a rejected status, since only
    // that path writes the "analytics failed: " prefix checked below.
    const Case cases[] = {
        {"refused", {remote::testing::refused_origin(), kClientId, kClientSecret}},
        {"plain http elsewhere", {"http://example.com", kClientId, kClientSecret}},
        {"header value refused", {"http://127.0.0.1:9", kClientId, bad_secret}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DebugLines debug;
        track_to(c.service, "CLI Command", cli_command_properties("scan", false), 500ms, debug.sink());
        ASSERT_EQ(debug.lines.size(), 1u);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(debug.lines[0].rfind("analytics failed: ", 0), 0u) << debug.lines[0];
        // Both secrets used here begin with "sec_", so a message that quotes either one from its
        // start is caught.
        EXPECT_EQ(debug.lines[0].find("sec_"), std::string::npos);
    }
}

TEST(Analytics, EmptyOriginSendsNothing) {
    DebugLines debug;
    const auto elapsed = timed([&] {
        track_to({"", kClientId, kClientSecret}, "CLI Command", cli_command_properties("scan", false), kTrackLimit,
                 debug.sink());
    });
    // No server is started, so the call must return before it attempts a request.
    EXPECT_LT(elapsed, 50ms);
    EXPECT_TRUE(debug.lines.empty());
}

TEST(Analytics, DefaultBuildWaitsForNothing) {
    // With an origin built in, the call below would send a real event and wait for the network.
    if (!remote::analytics_origin().empty()) {
        GTEST_SKIP() << "built with an analytics origin";
    }
    EXPECT_LT(timed([] { track_cli_command("scan", false); }), 50ms);
}

}  // namespace
}  // namespace quillmesh::cli
