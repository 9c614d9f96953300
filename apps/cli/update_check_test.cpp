/*
 * Tests the update check from the comparison of versions up to the printed line. The lookup tests
 * start a test HTTP server for each case with one planned reply, then examine both the result and
 * the request it received. The cask tests build real files and symbolic links in a temporary
 * folder, since the answer depends on where a link leads. The lookup results expected here hold
 * only while the running version is at least 0.27.0 and below 0.28.0.
 */
#include "apps/cli/update_check.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "remote/http_client_test_support.hpp"
#include "remote/settings.hpp"

namespace quillmesh::cli {
namespace {

using namespace std::chrono_literals;
using remote::testing::PlannedReply;
using remote::testing::TestHttpServer;
using remote::testing::timed;
namespace fs = std::filesystem;

TEST(UpdateCheck, IsNewer) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    // Parts compare as numbers, not as text: 0.010.0 beats 0.9.0 because 10 > 9.
    // 18446744073709551615 is the largest 64-bit unsigned value and is accepted; one more
    // overflows and the version is refused. An unreadable version on either side gives false, so a
    // malformed answer leads to no notice.
    const Case cases[] = {
        {"0.28.0", "0.27.0", true},
        {"0.27.1", "0.27.0", true},
        {"0.27.0", "0.27.0", false},
        {"0.26.9", "0.27.0", false},
        {"1.0", "0.27.0", true},
        {"0.27", "0.27.0", false},
        {"0.27.0.1", "0.27.0", true},
        {"0.010.0", "0.9.0", true},
        {"+1.0", "0.27.0", true},
        {"18446744073709551615.0", "0.27.0", true},
        {"0.28.0-beta", "0.27.0", false},
        {"v0.28.0", "0.27.0", false},
        {"", "0.27.0", false},
        {"18446744073709551616.0", "0.27.0", false},
        {"1..0", "0.27.0", false},
        {"1.0.", "0.27.0", false},
        {"-1.0", "0.27.0", false},
        {"+", "0.27.0", false},
        {"1. 0", "0.27.0", false},
        {"0.28.0", "not a version", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_newer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
    }
}

TEST(UpdateCheck, ReleaseFile) {
    struct Case {
        const char* name;
        PlannedReply reply;
        std::optional<std::string> newer;
    };
    // The 404 and 500 replies carry a version that would count as newer, so only the status can
    // make them give nothing. \xC2\xA0 is a no-break space in UTF-8: trimming has to cover more
    // than ASCII white space.
    const Case cases[] = {
        {"newer with newline", PlannedReply{.body = "0.28.0\n"}, "0.28.0"},
        {"surrounding white space", PlannedReply{.body = "\xC2\xA0 1.2.3\r\n\t"}, "1.2.3"},
        {"same", PlannedReply{.body = "0.27.0\n"}, std::nullopt},
        {"older", PlannedReply{.body = "0.26.9"}, std::nullopt},
        {"pre-release", PlannedReply{.body = "0.28.0-beta\n"}, std::nullopt},
        {"invalid UTF-8", PlannedReply{.body = "0.28.\xFF"}, std::nullopt},
        {"empty", PlannedReply{.body = ""}, std::nullopt},
        {"not found", PlannedReply{.status = 404, .reason = "Not Found", .body = "0.28.0"}, std::nullopt},
        {"server error", PlannedReply{.status = 500, .reason = "Internal Server Error", .body = "0.28.0"},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server({c.reply});
        EXPECT_EQ(newer_version_from(server.origin(), ReleaseSource::ReleaseFile, kUpdateCheckLimit), c.newer);
        const auto received = server.received();
        // Exactly one request per lookup: a retry would fail here. The assertion also guards the
        // indexing below.
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].method, "GET");
        EXPECT_EQ(received[0].target, "/latest/VERSION");
    }
}

TEST(UpdateCheck, CaskMetadata) {
    const std::string deep = std::string(1000, '[') + std::string(1000, ']');
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::string> newer;
    };
    const Case cases[] = {
        {"newer", R"({"token":"quillmesh-cli","version":"0.28.0"})", "0.28.0"},
        {"trimmed", R"({"version":" 0.30.1\n"})", "0.30.1"},
        {"same", R"({"version":"0.27.0"})", std::nullopt},
        {"not a text", R"({"version":28})", std::nullopt},
        {"missing", R"({"name":"quillmesh-cli"})", std::nullopt},
        {"not an object", R"(["0.28.0"])", std::nullopt},
        {"not JSON", "0.28.0 is out", std::nullopt},
        {"too deep", deep, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer server({PlannedReply{.body = c.body}});
        // The origin ends in '/', yet the target expected below starts with a single one.
        EXPECT_EQ(newer_version_from(server.origin() + "/", ReleaseSource::CaskMetadata, kUpdateCheckLimit), c.newer);
        const auto received = server.received();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].target, "/api/cask/quillmesh-cli.json");
    }
}

TEST(UpdateCheck, SlowServerGivesNothingWithinTheLimit) {
    constexpr auto kBodyDelay = 3s;
    // 9.9.9 would count as newer, so the second reply gives nothing only because its body comes
    // after 3 s, past the 1 s limit.
    const PlannedReply replies[] = {
        PlannedReply{.silent = true},
        PlannedReply{.body = "9.9.9\n", .body_delay = kBodyDelay},
    };
    for (const PlannedReply& reply : replies) {
        TestHttpServer server({reply});
        std::optional<std::string> result = "unset";
        const auto elapsed =
            timed([&] { result = newer_version_from(server.origin(), ReleaseSource::ReleaseFile, kUpdateCheckLimit); });
        EXPECT_EQ(result, std::nullopt);
        // At least 980 ms must pass, which shows that the lookup waited for the server instead of
        // failing early.
        EXPECT_GE(elapsed, kUpdateCheckLimit - 20ms);
        // Given up well before the body would have arrived; the margin is for a loaded
        // machine waking the check late, not for the check waiting on the server.
        EXPECT_LT(elapsed, kBodyDelay - 500ms);
    }
}

TEST(UpdateCheck, UnreachableOrMissingOriginGivesNothing) {
    EXPECT_EQ(newer_version_from(remote::testing::refused_origin(), ReleaseSource::ReleaseFile, kUpdateCheckLimit),
              std::nullopt);
    EXPECT_EQ(newer_version_from("", ReleaseSource::CaskMetadata, kUpdateCheckLimit), std::nullopt);
    // Only with both origins empty is the outcome fixed; otherwise check_for_update() could
    // contact a real server and depend on what is published there.
    if (remote::release_origin().empty() && remote::cask_origin().empty()) {
        // A default build looks nothing up and waits for nothing.
        EXPECT_LT(timed([] { EXPECT_EQ(check_for_update(), std::nullopt); }), 50ms);
    }
}

class CaskFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qm-cask-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the string's writable
        // buffer. root_ is set only after success; on failure the ASSERT leaves SetUp and the test
        // body does not run.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path file(const fs::path& relative) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        // The stream is a temporary, so the file is closed by the end of this statement.
        std::ofstream(path) << "#!/bin/sh\n";
        return path;
    }
    fs::path link(const fs::path& relative, const fs::path& target) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        fs::create_symlink(target, path);
        return path;
    }

    fs::path root_;
};

TEST_F(CaskFolder, FromBrewFollowsSymbolicLinks) {
    const fs::path in_cask = file("Caskroom/quillmesh-cli/0.27.0/quillmesh");
    const fs::path elsewhere = file("opt/quillmesh/quillmesh");
    EXPECT_TRUE(from_brew_at(link("bin/quillmesh", in_cask)));
    EXPECT_TRUE(from_brew_at(in_cask));
    EXPECT_FALSE(from_brew_at(elsewhere));
    EXPECT_FALSE(from_brew_at(link("bin/other", elsewhere)));
    // A link that merely lives in a cask folder but points out of it does not count.
    EXPECT_FALSE(from_brew_at(link("Caskroom/quillmesh-cli/0.27.0/out", elsewhere)));
    // The target's path has a Caskroom part but nothing exists there, so the link cannot be
    // resolved and does not count.
    EXPECT_FALSE(from_brew_at(link("bin/dangling", root_ / "Caskroom/missing")));
    EXPECT_FALSE(from_brew_at(root_ / "no/such/file"));
    // The test binary itself is not a cask install.
    EXPECT_FALSE(from_brew());
}

// A cask install needs no script address for its command; other installs get no line without one.
// The escape codes enclose only the version sentence, so the command keeps the terminal's own
// colour.
TEST(UpdateCheck, NoticeLine) {
    EXPECT_EQ(update_notice("0.28.0", true, ""),
              "  \x1b[33mv0.28.0 is available.\x1b[0m Update: brew upgrade --cask quillmesh-cli\n");
    EXPECT_EQ(update_notice("1.0", false, "https://get.example/install.sh"),
              "  \x1b[33mv1.0 is available.\x1b[0m Update: curl -fsSL https://get.example/install.sh | sh\n");
    EXPECT_EQ(update_notice("1.0", false, ""), std::nullopt);
    EXPECT_EQ(update_notice("0.28.0", true, "", false),
              "  v0.28.0 is available. Update: brew upgrade --cask quillmesh-cli\n");
}

}  // namespace
}  // namespace quillmesh::cli
