// `scan --html`: the page written by the executable, its data and its notice line.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/html_page.hpp"
#include "tests/e2e/process.hpp"
#include "tests/e2e/validate_fixture.hpp"

namespace qm_e2e {
namespace {

// Two crates, `api` using `domain`, without a configuration file.
void write_unconfigured(const TempDir& dir) {
    write_clean(dir);
    fs::remove(dir.path() / "quillmesh.yaml");
}

RunResult run_at(const fs::path& cwd, const std::vector<std::string>& args) {
    return run_quillmesh(args, RunOptions().in(cwd).with_env("NO_COLOR", "1"));
}

class ScanHtml : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kPageEmbedded) GTEST_SKIP() << "this build has no web page";
        write_unconfigured(ws_);
    }
    TempDir ws_;
};

TEST_F(ScanHtml, PageInTheWorkspaceFolderWithTheScanAndTheConfigurationAsLoaded) {
    ws_.write("quillmesh.yaml",
              "ignore_paths: [crates/api/src/gone]\nlayers:\n  - name: Core\n    workspace_paths: [[domain]]\n");
    const RunResult r = run_at(ws_.path(), {"-p", ".", "-i", "target", "scan", "--html"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The workspace "." leaves no "/./" in the URL.
    EXPECT_EQ(r.out, "HTML view: file://" + ws_.path().string() + "/.quillmesh/scan.html\n");
    EXPECT_NE(r.err.find("INFO Successfully scanned workspace with 2 packages"), std::string::npos) << r.err;
    EXPECT_EQ(ws_.read(".quillmesh/.gitignore"), "*\n");

    const nlohmann::json data = read_page_data(ws_.path() / ".quillmesh/scan.html");
    const RunResult json = run_at(ws_.path(), {"-q", "-i", "target", "scan"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(data.size(), 2u);
    EXPECT_EQ(data.at("workspace"), nlohmann::json::parse(json.out));
    // The file's own ignore list, not the command line's.
    EXPECT_EQ(data.at("config").at("ignore_paths"), nlohmann::json::parse(R"(["crates/api/src/gone"])"));
    EXPECT_EQ(data.at("config").at("layers").at(0).at("name"), "Core");

    // Again, quiet and with a format the page ignores: the page is replaced, the user's
    // .gitignore kept, and only the notice line printed.
    ws_.write(".quillmesh/.gitignore", "# mine\n");
    ws_.write("crates/api/src/lib.rs", "pub mod handlers;\npub mod extra;\n");
    ws_.write("crates/api/src/extra.rs", "pub struct Extra;\n");
    const RunResult again = run_at(ws_.path(), {"-q", "scan", "--html", "--format", "json-pretty"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "HTML view: file://" + ws_.path().string() + "/.quillmesh/scan.html\n");
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(ws_.read(".quillmesh/.gitignore"), "# mine\n");
    EXPECT_NE(read_page_data(ws_.path() / ".quillmesh/scan.html").dump().find("\"extra\""), std::string::npos);
}

TEST_F(ScanHtml, OutputPathAndNoConfiguration) {
    TempDir cwd;
    const RunResult r = run_at(cwd.path(), {"-p", ws_.path().string(), "scan", "--html", "-o", "report.html"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "HTML view: file://" + cwd.path().string() + "/report.html\n");
    EXPECT_TRUE(read_page_data(cwd.path() / "report.html").at("config").is_null());
    EXPECT_FALSE(fs::exists(ws_.path() / ".quillmesh"));
    EXPECT_FALSE(fs::exists(cwd.path() / ".quillmesh"));
}

TEST_F(ScanHtml, AFailedWriteIsReportedUnderQuietToo) {
    const RunResult r = run_at(ws_.path(), {"-q", "scan", "--html", "--out", "missing/x.html"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Cannot write the HTML view: cannot write missing/x.html: No such file or directory\n");
    EXPECT_FALSE(fs::exists(ws_.path() / "missing"));

    // A link where the page goes is refused; the file it names keeps its content.
    ws_.write("theirs.html", "theirs\n");
    fs::create_directory(ws_.path() / ".quillmesh");
    fs::create_symlink(ws_.path() / "theirs.html", ws_.path() / ".quillmesh/scan.html");
    const RunResult link = run_at(ws_.path(), {"scan", "--html"});
    EXPECT_EQ(link.status, 2);
    EXPECT_EQ(link.out, "");
    EXPECT_NE(link.err.find("Cannot write the HTML view: cannot write ./.quillmesh/scan.html: it is a symbolic "
                            "link, and nothing is written through one\n"),
              std::string::npos)
        << link.err;
    EXPECT_EQ(ws_.read("theirs.html"), "theirs\n");

    // A named pipe as the output stays a named pipe, and a link given as the output is
    // refused by name.
    ASSERT_EQ(::mkfifo((ws_.path() / "pipe").c_str(), 0600), 0);
    fs::create_symlink(ws_.path() / "theirs.html", ws_.path() / "link.html");
    for (const auto& [out, reason] : {std::pair<std::string, std::string>{"pipe", "not a regular file"},
                                      {"link.html", "it is a symbolic link, and nothing is written through one"}}) {
        const RunResult refused = run_at(ws_.path(), {"-q", "scan", "--html", "-o", out});
        EXPECT_EQ(refused.status, 2) << out;
        EXPECT_EQ(refused.out, "") << out;
        EXPECT_EQ(refused.err, "Cannot write the HTML view: cannot write " + out + ": " + reason + "\n");
    }
    EXPECT_TRUE(fs::is_fifo(ws_.path() / "pipe"));
    EXPECT_EQ(ws_.read("theirs.html"), "theirs\n");
}

TEST(ScanWithoutPage, HtmlSaysThePageIsMissingAndWritesNothing) {
    if (kPageEmbedded) GTEST_SKIP() << "this build has its web page";
    TempDir ws;
    write_unconfigured(ws);
    const RunResult r = run_at(ws.path(), {"scan", "--html", "--format", "json-pretty"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kNoPageLine);
    EXPECT_FALSE(fs::exists(ws.path() / ".quillmesh"));
}

}  // namespace
}  // namespace qm_e2e
