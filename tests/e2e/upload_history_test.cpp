// `upload` and `history` against a server the tests start on 127.0.0.1, in git
// repositories created in temporary folders.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "remote/http_client_test_support.hpp"
#include "tests/e2e/validate_fixture.hpp"

namespace qm_e2e {
namespace {

using quillmesh::remote::testing::PlannedReply;
using quillmesh::remote::testing::TestHttpServer;

RunResult run_with_token(const TempDir& dir, const std::vector<std::string>& args,
                         std::optional<std::string> token = std::string("tok")) {
    return run_quillmesh(args, RunOptions()
                                   .in(dir.path())
                                   .with_env("NO_COLOR", "1")
                                   .with_env("QUILLMESH_API_TOKEN", std::move(token))
                                   .with_env("GITHUB_ACTIONS", std::nullopt));
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

class Server : public ::testing::Test {
protected:
    void SetUp() override {
        write_clean(dir_);
        git(dir_, "init -q -b main");
        git(dir_, "remote add origin https://ci:s3cret@code.example/acme/widgets.git");
        git(dir_, "add -A");
        git(dir_, "commit -q -m start");
    }
    TempDir dir_;
};

TEST_F(Server, UploadPostsTheWholeRecord) {
    TestHttpServer server({PlannedReply{201, "Created"}});
    const RunResult r = run_with_token(
        dir_, {"upload", "--server", server.origin(), "--categories", "ui, cli,,database", "--description", "d"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("INFO Successfully scanned workspace with 2 packages"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("INFO Extracted: acme/widgets"), std::string::npos);
    EXPECT_NE(r.err.find("INFO Successfully uploaded workspace to server!"), std::string::npos);
    EXPECT_EQ(r.err.find("Browse it at"), std::string::npos);
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos);
    const auto requests = server.received();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/workspaces");
    EXPECT_EQ(requests[0].header("authorization"), std::optional<std::string>("Bearer tok"));
    const auto body = nlohmann::ordered_json::parse(requests[0].body);
    std::vector<std::string> keys;
    for (const auto& item : body.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"owner", "project", "description", "repository_link", "workspace",
                                              "categories", "config", "commit"}));
    EXPECT_EQ(body["owner"], "acme");
    EXPECT_EQ(body["project"], "widgets");
    EXPECT_EQ(body["repository_link"], "https://code.example/acme/widgets");
    EXPECT_EQ(body["categories"], nlohmann::ordered_json::parse(R"(["ui","cli","database"])"));
    EXPECT_EQ(body["workspace"]["roots"].size(), 2u);
    EXPECT_TRUE(body["config"].is_object());
    EXPECT_EQ(body["commit"]["sha"].get<std::string>().size(), 40u);
    EXPECT_EQ(requests[0].body.find('\n'), std::string::npos);  // compact
}

TEST_F(Server, UploadFailures) {
    {
        TestHttpServer server({PlannedReply{200, "OK", R"({"error":"nope","error_code":"N1"})"}});
        const RunResult r = run_with_token(dir_, {"upload", "--server", server.origin()});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("ERROR Failed to upload workspace: Server error (200 OK): nope [N1]"), std::string::npos)
            << r.err;
    }
    {
        TestHttpServer server({PlannedReply{201, "Created"}});
        const RunResult r = run_with_token(dir_, {"upload", "--server", server.origin()}, std::nullopt);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("QUILLMESH_API_TOKEN environment variable is not set"), std::string::npos) << r.err;
        EXPECT_TRUE(server.received().empty());
    }
    {
        const RunResult r = run_with_token(dir_, {"upload", "--server", "http://127.0.0.1:1", "--repository", "acme/"});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("Invalid repository format: 'acme/'"), std::string::npos) << r.err;
    }
    {
        // A default build names no server: said plainly, before any scan.
        const RunResult r = run_with_token(dir_, {"upload"});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("No QuillMesh server is configured in this build"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Successfully scanned"), std::string::npos);
    }
}

TEST_F(Server, HistoryPrintsTheTrendAndUploadsIt) {
    dir_.write("crates/domain/src/book.rs", "use api::handlers::Handler;\npub struct Book;\n");
    git(dir_, "commit -q -a -m 'tangle | loop'");
    dir_.write("crates/domain/src/book.rs", "pub struct Book;\n");
    git(dir_, "commit -q -a -m untangle");

    const RunResult plain = run_with_token(dir_, {"history", "--since", "2000-01-01"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.out.find("Since: 2000-01-01. 3 source-touching commits scanned; listing the first, the last "
                             "and every change.\n"),
              std::string::npos)
        << plain.out;
    EXPECT_NE(plain.out.find(" | 1 | "), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find(" | tangle \\| loop |\n"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("Net change: 0 circles (0 → 0), 0 LOC.\n"), std::string::npos) << plain.out;

    TestHttpServer server({PlannedReply{204, "No Content"}, PlannedReply{201, "Created"}});
    const RunResult up =
        run_with_token(dir_, {"history", "--since", "2000-01-01", "--upload", "--server", server.origin()});
    EXPECT_EQ(up.status, 0) << up.err;
    EXPECT_NE(up.err.find("INFO Uploading 3 history point(s)..."), std::string::npos) << up.err;
    EXPECT_NE(up.err.find("INFO Successfully uploaded history"), std::string::npos);
    const auto requests = server.received();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    const auto body = nlohmann::json::parse(requests[1].body);
    EXPECT_EQ(body["owner"], "acme");
    ASSERT_EQ(body["points"].size(), 3u);
    EXPECT_EQ(body["points"][1]["circular_count"], 1);
}

TEST_F(Server, HistoryWindowAndFailures) {
    const std::string head = [&] {
        const std::string out = (dir_.path() / "head.txt").string();
        std::system(("git -C '" + dir_.path().string() + "' rev-parse HEAD > '" + out + "'").c_str());
        std::ifstream in(out);
        std::string sha;
        in >> sha;
        return sha;
    }();
    const std::string window = R"({"oldest":{"sha":")" + head +
                               R"(","committed_at":"2000-01-01T00:00:00Z","circular_count":0},"newest":{"sha":")" +
                               head + R"(","committed_at":"2000-01-01T00:00:00Z","circular_count":0}})";
    {
        // The server's window holds the only commit: nothing left to measure.
        TestHttpServer server({PlannedReply{200, "OK", window}});
        const RunResult r = run_with_token(dir_, {"history", "--upload", "--server", server.origin()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("Server already has history from"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "The uploaded history already covers every source-touching commit in range; nothing to do.\n");
        EXPECT_EQ(server.received().size(), 1u);
    }
    {
        TestHttpServer server({PlannedReply{500, "Internal Server Error", "<html>down</html>"}});
        const RunResult r = run_with_token(dir_, {"history", "--upload", "--server", server.origin()});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("ERROR Failed to check the uploaded history: Server error (500 Internal Server Error): "
                             "<html>down</html>"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("WARN Tip: the project must be uploaded first (`quillmesh upload`)"), std::string::npos);
        EXPECT_EQ(r.out, "");
    }
    {
        // No answer at all: the tip to upload the project first would mislead.
        const RunResult r =
            run_with_token(dir_, {"history", "--upload", "--server", quillmesh::remote::testing::refused_origin()});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("ERROR Failed to check the uploaded history: "), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Tip: the project must be uploaded first"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    {
        // No checkout can be made (nobody may create folders in /proc): nothing was
        // measured, which is a failure, not an empty trend. The report is printed
        // first: its failed rows tell why.
        const RunResult r = run_quillmesh(
            {"history", "--since", "2000-01-01"},
            RunOptions().in(dir_.path()).with_env("NO_COLOR", "1").with_env("TMPDIR", std::string("/proc")));
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(r.out.starts_with("# Circular-dependency history\n")) << r.out;
        EXPECT_NE(r.out.find(" | - (git error: cannot create a temporary folder in /proc"), std::string::npos) << r.out;
        EXPECT_EQ(occurrences(r.err, "ERROR "), 1u) << r.err;
        EXPECT_NE(r.err.find("ERROR No commit could be measured: git error: cannot create a temporary folder in /proc"),
                  std::string::npos)
            << r.err;
    }
    {
        TempDir plain;
        const RunResult r = run_with_token(plain, {"history"});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("ERROR Failed to scan workspace: not a git repository"), std::string::npos) << r.err;
    }
}

// The full id of a revision in `dir`.
std::string rev_parse(const TempDir& dir, const std::string& revision) {
    const std::string out = (dir.path() / ".rev.txt").string();
    std::system(("git -C '" + dir.path().string() + "' rev-parse " + revision + " > '" + out + "'").c_str());
    std::ifstream in(out);
    std::string sha;
    in >> sha;
    fs::remove(out);
    return sha;
}

std::string window_json(const std::string& oldest, const std::string& oldest_date, const std::string& newest,
                        const std::string& newest_date) {
    return R"({"oldest":{"sha":")" + oldest + R"(","committed_at":")" + oldest_date +
           R"(","circular_count":0},"newest":{"sha":")" + newest + R"(","committed_at":")" + newest_date +
           R"(","circular_count":0}})";
}

// "Rebase and merge" keeps each commit's author date and gives it a new committer date.
// The points carry the author date, so the server's window is compared with that date:
// neither a commit the server holds is measured again, nor one outside it skipped.
TEST(HistoryWindow, IsComparedWithTheAuthorDateOfEachCommit) {
    TempDir dir;
    write_clean(dir);
    git(dir, "init -q -b main");
    git(dir, "remote add origin https://code.example/acme/widgets.git");
    struct Step {
        const char* subject;
        const char* authored;
        const char* committed;
    };
    const Step steps[] = {
        {"c1", "2024-01-10T12:00:00Z", "2024-01-10T12:00:00Z"},
        {"c2", "2024-02-10T12:00:00Z", "2024-04-10T12:00:00Z"},  // rebased
        {"c3", "2024-03-10T12:00:00Z", "2024-04-10T12:00:00Z"},  // rebased
        {"c4", "2024-04-20T12:00:00Z", "2024-04-20T12:00:00Z"},
        {"c5", "2024-05-10T12:00:00Z", "2024-05-10T12:00:00Z"},
    };
    std::map<std::string, std::string> sha;
    int change = 0;
    for (const Step& step : steps) {
        dir.write("crates/domain/src/book.rs", "pub struct Book; // " + std::to_string(++change) + "\n");
        git(dir, "add -A");
        const std::string dated = std::string("GIT_AUTHOR_DATE=") + step.authored +
                                  " GIT_COMMITTER_DATE=" + step.committed + " git -C '" + dir.path().string() +
                                  "' -c user.name=qm -c user.email=qm@example.invalid -c commit.gpgsign=false "
                                  "commit -q -m " +
                                  step.subject + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(dated.c_str()), 0);
        sha[step.subject] = rev_parse(dir, "HEAD");
    }
    const auto short_of = [&](const std::string& subject) { return sha[subject].substr(0, 7); };
    struct Case {
        const char* oldest;
        const char* oldest_date;
        const char* newest;
        const char* newest_date;
        std::vector<std::string> measured;
    };
    const Case cases[] = {
        // The server holds c3..c4: c2 (committed after c3's author date) is still missing.
        {"c3", "2024-03-10T12:00:00Z", "c4", "2024-04-20T12:00:00Z", {"c1", "c2", "c5"}},
        // The server holds c1..c3: c2 (committed after c3's author date) is already there.
        {"c1", "2024-01-10T12:00:00Z", "c3", "2024-03-10T12:00:00Z", {"c4", "c5"}},
    };
    for (const Case& c : cases) {
        TestHttpServer server(
            {PlannedReply{200, "OK", window_json(sha[c.oldest], c.oldest_date, sha[c.newest], c.newest_date)},
             PlannedReply{201, "Created"}});
        const RunResult r =
            run_with_token(dir, {"history", "--since", "2000-01-01", "--all", "--upload", "--server", server.origin()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(std::to_string(c.measured.size()) + " source-touching commits scanned"), std::string::npos)
            << r.out;
        for (const char* subject : {"c1", "c2", "c3", "c4", "c5"}) {
            const bool expected = std::find(c.measured.begin(), c.measured.end(), subject) != c.measured.end();
            EXPECT_EQ(r.out.find("| " + short_of(subject) + " |") != std::string::npos, expected)
                << subject << " in the window " << c.oldest << ".." << c.newest << "\n"
                << r.out;
        }
    }
}

// The checkouts live in random temporary folders, which must show nowhere: the report of
// two runs is the same, and the scanner's lines become one warning per problem, naming
// the file by its place in the repository, after one progress line per commit.
TEST_F(Server, HistoryNamesFilesByTheirPlaceInTheRepository) {
    dir_.write("crates/broken/Cargo.toml", "[package\n");
    dir_.write("crates/broken/src/lib.rs", "pub fn f() {}\n");
    git(dir_, "add -A");
    git(dir_, "commit -q -m 'broken member'");
    dir_.write("Cargo.toml", "[workspace\n");
    dir_.write("crates/domain/src/book.rs", "pub struct Book; // 1\n");
    git(dir_, "commit -q -a -m 'broken root'");
    dir_.write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
    dir_.write("crates/domain/src/book.rs", "pub struct Book; // 2\n");
    git(dir_, "commit -q -a -m 'root mended'");

    TempDir tmp;
    const auto run = [&] {
        return run_quillmesh(
            {"history", "--since", "2000-01-01", "--all"},
            RunOptions().in(dir_.path()).with_env("NO_COLOR", "1").with_env("TMPDIR", tmp.path().string()));
    };
    const RunResult first = run();
    const RunResult second = run();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, second.out);
    EXPECT_NE(first.out.find("| - (Failed to scan workspace: Failed to parse Cargo.toml: "), std::string::npos)
        << first.out;
    for (const RunResult* r : {&first, &second}) {
        EXPECT_EQ(r->out.find(tmp.path().string()), std::string::npos) << r->out;
        EXPECT_EQ(r->err.find(tmp.path().string()), std::string::npos) << r->err;
        EXPECT_EQ(occurrences(r->err, "INFO "), 4u) << r->err;  // the progress lines alone
        EXPECT_EQ(occurrences(r->err, "INFO ["), 4u) << r->err;
        EXPECT_EQ(occurrences(r->err, "WARN Skipping manifest \"crates/broken/Cargo.toml\""), 1u) << r->err;
    }
}

// What the tool left in the temporary directory it was given.
std::vector<std::string> left_in(const fs::path& tmp) {
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(tmp)) left.push_back(entry.path().filename().string());
    return left;
}

// A git, put first on the PATH, that sends `signal` to the tool once it has filled a
// checkout. The tool runs several at once: one started as the tool ends finds its
// parent gone and itself adopted, by pid 1 or by whatever process adopts orphans
// there (ctest's caller, a CI runner), and must signal no one then.
void write_git_signalling_the_tool(const TempDir& bin, const std::string& signal) {
    bin.write("git",
              "#!/bin/sh\n/usr/bin/git \"$@\"\nrc=$?\ncase \" $* \" in *' read-tree '*)\n"
              "  [ \"$(cat /proc/$PPID/comm 2>/dev/null)\" = quillmesh ] && kill -" +
                  signal + " \"$PPID\";;\nesac\nexit $rc\n");
    ::chmod((bin.path() / "git").c_str(), 0755);
}

TEST_F(Server, HistoryRemovesItsCheckoutsAfterSuccessAndOnCtrlC) {
    for (int i = 0; i < 12; ++i) {
        dir_.write("crates/domain/src/book.rs", (i % 2 == 0 ? "use api::handlers::Handler;\n" : std::string()) +
                                                    "pub struct Book; // " + std::to_string(i) + "\n");
        git(dir_, "commit -q -a -m 'change " + std::to_string(i) + "'");
    }
    TempDir tmp;
    const auto options = [&] {
        return RunOptions().in(dir_.path()).with_env("NO_COLOR", "1").with_env("TMPDIR", tmp.path().string());
    };
    const RunResult done = run_quillmesh({"history", "--since", "2000-01-01", "--all"}, options());
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_NE(done.out.find("13 source-touching commits scanned"), std::string::npos) << done.out;
    EXPECT_EQ(left_in(tmp.path()), std::vector<std::string>{});

    // A git that sends Ctrl-C to the tool once it has filled a checkout.
    TempDir bin;
    write_git_signalling_the_tool(bin, "INT");
    const char* path = std::getenv("PATH");
    // A test run started as a background job has SIGINT ignored, and the tool rightly
    // keeps an ignored SIGINT ignored; give it the disposition of a foreground program.
    struct sigaction previous {};
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(SIGINT, &default_action, &previous);
    const RunResult interrupted =
        run_quillmesh({"history", "--since", "2000-01-01"},
                      options().with_env("PATH", bin.path().string() + ":" + (path ? path : "/usr/bin:/bin")));
    ::sigaction(SIGINT, &previous, nullptr);
    EXPECT_EQ(interrupted.status, 128 + SIGINT) << interrupted.err;
    EXPECT_EQ(interrupted.out, "");
    EXPECT_EQ(left_in(tmp.path()), std::vector<std::string>{});
}

// SIGKILL cannot be caught: the checkouts of a killed run stay until the next run,
// which removes them.
TEST_F(Server, HistoryRemovesTheCheckoutsOfAKilledRun) {
    for (int i = 0; i < 3; ++i) {
        dir_.write("crates/domain/src/book.rs", "pub struct Book; // " + std::to_string(i) + "\n");
        git(dir_, "commit -q -a -m 'change " + std::to_string(i) + "'");
    }
    TempDir tmp;
    TempDir bin;
    write_git_signalling_the_tool(bin, "KILL");
    const char* path = std::getenv("PATH");
    const auto options = [&] {
        return RunOptions().in(dir_.path()).with_env("NO_COLOR", "1").with_env("TMPDIR", tmp.path().string());
    };
    const RunResult killed =
        run_quillmesh({"history", "--since", "2000-01-01"},
                      options().with_env("PATH", bin.path().string() + ":" + (path ? path : "/usr/bin:/bin")));
    EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.err;
    EXPECT_FALSE(left_in(tmp.path()).empty());

    const RunResult next = run_quillmesh({"history", "--since", "2000-01-01"}, options());
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(left_in(tmp.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace qm_e2e
