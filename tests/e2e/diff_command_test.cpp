// `diff` of two saved validation runs: the comparison as JSON and as the console
// report, the exit status for each kind of change, and the reading errors.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/process.hpp"

namespace qm_e2e {
namespace {

using nlohmann::ordered_json;

// Findings written as `validate --format json` writes them.
const std::string kOldViolation = R"({"from":{"package":"app"},"to":{"package":"legacy"}})";
const std::string kNewViolation =
    R"({"from":{"package":"app","module":"ui","file_path":"crates/app/src/ui.rs","item":"x"},)"
    R"("to":{"package":"core_lib","module":"db"},)"
    R"("location":{"file":"crates/app/src/ui.rs","line":3,"statement":"use core_lib::db::Conn;"}})";
// The same endpoints as `kNewViolation`, declared elsewhere: the same finding.
const std::string kMovedViolation =
    R"({"from":{"package":"app","module":"ui","file_path":"crates/app/src/other.rs","item":"x"},)"
    R"("to":{"package":"core_lib","module":"db"},)"
    R"("location":{"file":"crates/app/src/other.rs","line":40,"statement":"use core_lib::db::Conn;"}})";
const std::string kKeptTangle =
    R"({"cycle":["app::a","app::b","app::a"],"members":["app::a","app::b"],"package":"app"})";
const std::string kGoneTangle = R"({"cycle":["p","q","p"],"members":["p","q"],"package":null})";
const std::string kNewTangle = R"({"cycle":["x","y","x"],"members":["x","y"],"package":null})";
const std::string kOtherNewTangle = R"({"cycle":["u","v","u"],"members":["u","v"],"package":null})";

std::string run_json(const std::vector<std::string>& violations, const std::vector<std::string>& circles) {
    auto join = [](const std::vector<std::string>& items) {
        std::string out;
        for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
        return out;
    };
    return "{\"rule_violations\":[" + join(violations) + "],\"circles\":[" + join(circles) + "]}\n";
}

RunOptions plain_in(const TempDir& dir) {
    return RunOptions().in(dir.path()).with_env("NO_COLOR", "1").with_env("CLICOLOR_FORCE", std::nullopt);
}

RunResult diff_runs(const TempDir& dir, const std::string& base, const std::string& head,
                    std::vector<std::string> extra = {}) {
    dir.write("base.json", base);
    dir.write("head.json", head);
    std::vector<std::string> args{"diff", "base.json", "head.json"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_quillmesh(args, plain_in(dir));
}

struct StatusCase {
    const char* name;
    std::vector<std::string> base_violations, base_circles, head_violations, head_circles;
    const char* status;
    int exit_code;
    const char* status_line;
};

TEST(Diff, EachChangeStatusWithItsExitCodeInBothForms) {
    const std::vector<StatusCase> cases = {
        {"clean", {}, {}, {}, {}, "clean", 0, "✅ No Issues Found"},
        {"worsened by a violation", {}, {}, {kNewViolation}, {}, "worsened", 1, "❌ New Issues Introduced"},
        {"worsened by a tangle",
         {kOldViolation},
         {},
         {kOldViolation},
         {kNewTangle},
         "worsened",
         1,
         "❌ New Issues Introduced"},
        {"improved", {kOldViolation}, {kKeptTangle}, {}, {kKeptTangle}, "improved", 0, "🎉 Issues Fixed"},
        {"unchanged, a violation moved",
         {kNewViolation},
         {kKeptTangle},
         {kMovedViolation},
         {kKeptTangle},
         "unchanged",
         0,
         "⚠️ Existing Issues Unchanged"},
        {"mixed", {kOldViolation}, {}, {}, {kNewTangle}, "mixed", 1, "🔄 Mixed Changes"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string base = run_json(c.base_violations, c.base_circles);
        const std::string head = run_json(c.head_violations, c.head_circles);
        const RunResult json = diff_runs(dir, base, head);
        EXPECT_EQ(json.status, c.exit_code) << json.err;
        EXPECT_EQ(json.err, "");
        const ordered_json parsed = ordered_json::parse(json.out);
        EXPECT_EQ(parsed.at("summary").at("status"), c.status);

        const RunResult pretty = diff_runs(dir, base, head, {"--pretty"});
        EXPECT_EQ(pretty.status, c.exit_code) << pretty.err;
        EXPECT_TRUE(pretty.out.starts_with(std::string("\n") + c.status_line + "\n\n📊 Summary:\n")) << pretty.out;
    }
}

TEST(Diff, JsonIsTheWholeComparisonInDeclaredOrder) {
    TempDir dir;
    const RunResult r = diff_runs(dir, run_json({kOldViolation}, {}), run_json({}, {}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, R"({
  "rule_violations_added": [],
  "rule_violations_removed": [
    {
      "from": {
        "package": "app"
      },
      "to": {
        "package": "legacy"
      }
    }
  ],
  "rule_violations_unchanged": [],
  "circles_added": [],
  "circles_removed": [],
  "circles_unchanged": [],
  "summary": {
    "status": "improved",
    "rule_violations_added_count": 0,
    "rule_violations_removed_count": 1,
    "circles_added_count": 0,
    "circles_removed_count": 0
  }
}
)");
}

TEST(Diff, JsonKeepsTheHeadRecordOfAnUnchangedFinding) {
    TempDir dir;
    const RunResult r = diff_runs(dir, run_json({kNewViolation}, {}), run_json({kMovedViolation, kNewViolation}, {}));
    EXPECT_EQ(r.status, 0) << r.err;
    const ordered_json parsed = ordered_json::parse(r.out);
    ASSERT_EQ(parsed.at("rule_violations_unchanged").size(), 2u);
    EXPECT_EQ(parsed.at("rule_violations_unchanged")[0], ordered_json::parse(kMovedViolation));
    EXPECT_TRUE(parsed.at("rule_violations_removed").empty());
}

TEST(Diff, PrettyReportOfEverySection) {
    TempDir dir;
    const RunResult r = diff_runs(dir, run_json({kOldViolation}, {kKeptTangle, kGoneTangle}),
                                  run_json({kNewViolation}, {kKeptTangle, kNewTangle}), {"--pretty"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "\n"
              "🔄 Mixed Changes\n"
              "\n"
              "📊 Summary:\n"
              "  + 1 new rule violation(s)\n"
              "  - 1 rule violation(s) fixed\n"
              "  + 1 new circular dependency\n"
              "  - 1 circular dependency fixed\n"
              "\n"
              "❌ New Rule Violations:\n"
              "  ✗ app::ui::x -> core_lib::db\n"
              "      --> crates/app/src/ui.rs:3\n"
              "      |\n"
              "    3 | use core_lib::db::Conn;\n"
              "      |     ^^^^^^^^^^^^\n"
              "      |\n"
              "\n"
              "✅ Fixed Rule Violations:\n"
              "  ✗ app -> legacy\n"
              "\n"
              "❌ New Circular Dependencies:\n"
              "  🔄 x → y → x\n"
              "\n"
              "✅ Fixed Circular Dependencies:\n"
              "  🔄 p → q → p\n"
              "\n"
              "⚠️  1 existing issue(s) unchanged\n"
              "\n");
}

TEST(Diff, PrettyCountLinesAndTheirAbsence) {
    TempDir dir;
    // Nothing found on either side: the status block and the summary heading only.
    RunResult r = diff_runs(dir, run_json({}, {}), run_json({}, {}), {"--pretty"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n✅ No Issues Found\n\n📊 Summary:\n\n");

    r = diff_runs(dir, run_json({}, {}), run_json({}, {kNewTangle, kOtherNewTangle}), {"--pretty"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "\n❌ New Issues Introduced\n\n📊 Summary:\n  + 2 new circular dependencies\n\n"
              "❌ New Circular Dependencies:\n  🔄 x → y → x\n  🔄 u → v → u\n\n");

    r = diff_runs(dir, run_json({kOldViolation}, {kGoneTangle, kNewTangle}), run_json({kOldViolation}, {}),
                  {"--pretty"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("  - 2 circular dependencies fixed\n"), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with("\n⚠️  1 existing issue(s) unchanged\n\n")) << r.out;
}

TEST(Diff, ColoursFollowTheEnvironmentAndRepositoryTextIsEscaped) {
    TempDir dir;
    const std::string hostile = R"({"cycle":["evil\u001b[2J","y","evil\u001b[2J"],"package":null})";
    dir.write("base.json", run_json({}, {}));
    dir.write("head.json", run_json({}, {hostile}));
    const std::vector<std::string> args{"diff", "base.json", "head.json", "--pretty"};

    const RunResult plain = run_quillmesh(args, plain_in(dir));
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("  🔄 evil\\x1b[2J → y → evil\\x1b[2J\n"), std::string::npos) << plain.out;

    // Forced colours: the status text is coloured, the marker before it is not, and
    // the escape from the file is still shown as text, never sent to the terminal.
    const RunResult coloured = run_quillmesh(
        args, RunOptions().in(dir.path()).with_env("NO_COLOR", std::nullopt).with_env("CLICOLOR_FORCE", "1"));
    EXPECT_EQ(coloured.status, 1);
    EXPECT_TRUE(coloured.out.starts_with("\n❌ \x1b[")) << coloured.out;
    EXPECT_NE(coloured.out.find("evil\\x1b[2J"), std::string::npos) << coloured.out;
    EXPECT_EQ(coloured.out.find("evil\x1b"), std::string::npos) << coloured.out;
}

TEST(Diff, ArrayFormOfASavedRunAndExtraKeysAreRead) {
    TempDir dir;
    const RunResult r =
        diff_runs(dir, "[[" + kOldViolation + "], []]",
                  R"({"version": {"deep": [1, 2]}, "rule_violations": [], "circles": [)" + kNewTangle + "]}");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(ordered_json::parse(r.out).at("summary").at("status"), "mixed");
}

TEST(Diff, UnreadableFilesStopWithStatus2AndTheReason) {
    TempDir dir;
    dir.write("good.json", run_json({}, {}));
    dir.write("latin1.json", "{\"rule_violations\":[],\"circles\":[],\"x\":\"caf\xe9\"}");
    std::filesystem::create_directory(dir.path() / "folder.json");
    dir.write("huge.json", run_json({}, {}));
    std::filesystem::resize_file(dir.path() / "huge.json", (std::uintmax_t{256} << 20) + 1);  // sparse
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        // The head is not opened once the base failed: one error line only.
        {{"missing.json", "also-missing.json"}, "Error reading file 'missing.json': No such file or directory\n"},
        {{"good.json", "missing.json"}, "Error reading file 'missing.json': No such file or directory\n"},
        {{"folder.json", "good.json"}, "Error reading file 'folder.json': Is a directory\n"},
        {{"good.json", "latin1.json"}, "Error reading file 'latin1.json': stream did not contain valid UTF-8\n"},
        // A device is never read: /dev/zero would fill the memory.
        {{"/dev/zero", "/dev/zero"}, "Error reading file '/dev/zero': not a regular file\n"},
        {{"good.json", "huge.json"}, "Error reading file 'huge.json': larger than 256 MiB\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"diff"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run_quillmesh(args, plain_in(dir));
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }

    if (::geteuid() != 0) {  // root reads any file
        dir.write("locked.json", run_json({}, {}));
        ::chmod((dir.path() / "locked.json").c_str(), 0);
        const RunResult r = run_quillmesh({"diff", "locked.json", "good.json"}, plain_in(dir));
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "Error reading file 'locked.json': Permission denied\n");
    }
}

TEST(Diff, MalformedRunsStopWithStatus2AndTheParserMessage) {
    TempDir dir;
    dir.write("good.json", run_json({}, {}));
    std::string deep = run_json({}, {});
    deep.insert(deep.find("[]"), std::string(100000, '['));
    struct Case {
        std::string text;
        std::string message_start;
    };
    const std::vector<Case> cases = {
        {"{\"rule_violations\": []}", "missing field `circles`"},
        {"{\"rule_violations\": [], \"circles\": [], \"circles\": []}", "duplicate field `circles`"},
        {"[[]]", "invalid length 1, expected struct ValidationOutput with 2 elements"},
        {"\"text\"", "invalid type: string \"text\", expected struct ValidationOutput"},
        {"{\"rule_violations\": [], \"circles\": [", ""},
        {"", ""},
        {deep, ""},  // far deeper than the reader allows: an error, not a crash
    };
    for (const Case& c : cases) {
        dir.write("bad.json", c.text);
        const RunResult r = run_quillmesh({"diff", "good.json", "bad.json"}, plain_in(dir));
        const std::string prefix = "Error parsing JSON 'bad.json': " + c.message_start;
        EXPECT_EQ(r.status, 2) << c.text.substr(0, 60);
        EXPECT_TRUE(r.err.starts_with(prefix)) << r.err;
        EXPECT_TRUE(r.err.ends_with("\n"));
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(Diff, ErrorsShowUnderQuietAndPathsAreFromTheCurrentDirectory) {
    TempDir dir;
    dir.write("runs/base.json", run_json({}, {}));
    dir.write("runs/head.json", run_json({}, {kNewTangle}));
    dir.write("elsewhere/runs/base.json", "not json");

    // -p names another folder; the files are still found from the current directory.
    RunResult r = run_quillmesh(
        {"-p", "elsewhere", "-l", "go", "-i", "runs", "diff", "runs/base.json", "runs/head.json"}, plain_in(dir));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(ordered_json::parse(r.out).at("summary").at("circles_added_count"), 1);

    r = run_quillmesh({"-q", "diff", "runs/nothing.json", "runs/head.json"}, plain_in(dir));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Error reading file 'runs/nothing.json': No such file or directory\n");
}

TEST(Diff, ALostReportIsAFailureEvenWithNewFindings) {
    TempDir dir;
    dir.write("base.json", run_json({}, {}));
    dir.write("head.json", run_json({}, {kNewTangle}));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"diff", "base.json", "head.json"}, {"diff", "base.json", "head.json", "--pretty"}}) {
        const RunResult r = run_quillmesh(args, plain_in(dir).with_stdout(StdoutMode::DevFull));
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_NE(r.err, "");
    }
}

TEST(Diff, MissingArgumentsAreAParseError) {
    TempDir dir;
    const RunResult r = run_quillmesh({"diff", "base.json"}, plain_in(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Run "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qm_e2e
