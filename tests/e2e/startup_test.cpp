// Start-up of the executable: help texts, version, exit statuses, logger, banner and
// the handling of a standard output that cannot be written.

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/e2e/validate_fixture.hpp"

namespace qm_e2e {
namespace {

const char* const kRootUsage =
    "Usage: quillmesh [-l <language>] [-p <path>] [-i <ignore-paths>] [-q] [-V] [<command>] [<args>]\n";

TEST(Startup, NoCommandWritesRootHelpForTheFixedNameToStandardErrorWithStatus2) {
    const RunResult help = run_quillmesh({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(help.out.starts_with(kRootUsage)) << help.out;
    // The help text ends with the line of its last command entry, and one line feed follows.
    EXPECT_TRUE(help.out.ends_with("path is looked up\n                    in a scan of the workspace.\n\n"))
        << help.out;

    // Started under another name: --help names it, the missing-command help does not.
    const RunResult none = run_quillmesh({}, RunOptions().named("/somewhere/qm-renamed"));
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, help.out);

    const RunResult renamed = run_quillmesh({"help"}, RunOptions().named("/somewhere/qm-renamed"));
    EXPECT_EQ(renamed.status, 0);
    EXPECT_TRUE(renamed.out.starts_with("Usage: qm-renamed [-l <language>]")) << renamed.out;
}

TEST(Startup, CommandHelpOnStandardOutput) {
    const RunResult r = run_quillmesh({"-q", "read-config", "help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "Usage: quillmesh read-config\n\nRead and display configuration file\n\nOptions:\n"
              "  --help, help      display usage information\n\n");
}

TEST(Startup, VersionWinsOverAnyCommandAndRunsNothing) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-V"}, {"--version"}, {"-V", "validate"}, {"-V", "write-config", "--init"}}) {
        TempDir dir;
        RunOptions options = RunOptions().in(dir.path());
        const RunResult r = run_quillmesh(args, options);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "0.27.0\n");
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(fs::exists(dir.path() / "quillmesh.yaml"));
    }
}

TEST(Startup, ParseErrorsGoToStandardErrorWithStatus1) {
    struct Case {
        std::vector<std::string> args;
        const char* last_line;
    };
    const Case cases[] = {
        {{"scan", "-q"}, "Run quillmesh scan --help for more information.\n"},
        {{"nope"}, "Run quillmesh --help for more information.\n"},
        {{"-l", "cobol", "scan"}, "Run quillmesh --help for more information.\n"},
        {{"history", "--limit", "many"}, "Run quillmesh history --help for more information.\n"},
        {{"check-import", "--from", "a"}, "Run quillmesh check-import --help for more information.\n"},
    };
    for (const auto& c : cases) {
        const RunResult r = run_quillmesh(c.args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.ends_with(c.last_line)) << r.err;
    }
    const RunResult language = run_quillmesh({"-l", "cobol", "scan"});
    EXPECT_TRUE(language.err.starts_with("Unknown language: cobol. Supported: rust,")) << language.err;

    const RunResult utf8 = run_quillmesh({"-p", "bad\xff", "scan"});
    EXPECT_EQ(utf8.status, 1);
    EXPECT_EQ(utf8.err, "Invalid utf8: bad\xEF\xBF\xBD\n");
}

TEST(Startup, CommandsWithoutHandlerEndWithOneErrorLineAndStatus2) {
    // Handlers land one by one; each command still without one must end exactly so.
    const std::vector<std::vector<std::string>> commands = {
        {"upload"},
        {"validate"},
        {"diff", "a.json", "b.json"},
        {"changes"},
        {"check-circles"},
        {"history"},
        {"validate-rules"},
        {"architecture"},
        {"suggest-layers"},
        {"check-dependency", "--from", "a", "--to", "b"},
        {"check-import", "--from", "a", "--to", "b"},
        {"explain-dependency", "--from", "a", "--to", "b"},
        {"context", "--node", "a"},
        {"would-create-cycle", "--from", "a", "--to", "b"},
        {"placement", "--node", "a"},
    };
    for (const auto& args : commands) {
        TempDir dir;
        RunOptions options = RunOptions().in(dir.path()).with_env("NO_COLOR", "1");
        const RunResult r = run_quillmesh(args, options);
        if (r.err.find("not available yet") == std::string::npos) continue;
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "ERROR The " + args[0] + " command is not available yet in this build\n");

        // Under -q the one line that says why is all there is.
        std::vector<std::string> quiet{"-q"};
        quiet.insert(quiet.end(), args.begin(), args.end());
        const RunResult q = run_quillmesh(quiet, options);
        EXPECT_EQ(q.status, 2);
        EXPECT_EQ(q.err, r.err);
    }
}

// A run that logs one ERROR line: read-config on a configuration it cannot read.
RunResult failing_run(const TempDir& dir, RunOptions options, std::vector<std::string> args = {"read-config"}) {
    dir.write("quillmesh.json", "{");
    return run_quillmesh(args, options.in(dir.path()));
}

TEST(Startup, LevelColouredUnlessNoColorIsNonEmpty) {
    TempDir dir;
    const RunResult coloured = failing_run(dir, RunOptions().with_env("NO_COLOR", ""));
    EXPECT_EQ(coloured.status, 3);
    EXPECT_TRUE(coloured.err.starts_with("\x1b[31mERROR\x1b[0m Failed to load configuration: ")) << coloured.err;
    const RunResult unset = failing_run(dir, RunOptions().with_env("NO_COLOR", std::nullopt));
    EXPECT_EQ(unset.err, coloured.err);
    const RunResult plain = failing_run(dir, RunOptions().with_env("NO_COLOR", "yes"));
    EXPECT_TRUE(plain.err.starts_with("ERROR Failed to load configuration: ")) << plain.err;
    EXPECT_EQ(plain.err.find('\x1b'), std::string::npos);
}

TEST(Startup, BannerOnlyWhenStandardErrorIsATerminal) {
    TempDir dir;
    const std::string banner = "\x1b[1;35m\u25c6\x1b[0m \x1b[1mQuillMesh\x1b[0m \x1b[2mv0.27.0\x1b[0m";
    const RunOptions terminal = RunOptions().with_env("NO_COLOR", std::nullopt).on_terminal();
    const RunResult on_tty = failing_run(dir, terminal);
    EXPECT_EQ(on_tty.status, 3);
    // The terminal turns each line feed into CR LF.
    EXPECT_TRUE(on_tty.err.starts_with(banner + "\r\n\x1b[31mERROR\x1b[0m Failed to load configuration: "))
        << on_tty.err;
    // NO_COLOR takes the colour out of the banner as out of the log lines.
    const RunResult plain = failing_run(dir, RunOptions().with_env("NO_COLOR", "1").on_terminal());
    EXPECT_TRUE(plain.err.starts_with("\u25c6 QuillMesh v0.27.0\r\nERROR Failed to load configuration: ")) << plain.err;
    EXPECT_EQ(plain.err.find('\x1b'), std::string::npos);

    // Quiet: no banner, only the line that says why the run failed.
    const RunResult quiet = failing_run(dir, terminal, {"-q", "read-config"});
    EXPECT_EQ(quiet.status, 3);
    EXPECT_TRUE(quiet.err.starts_with("\x1b[31mERROR\x1b[0m Failed to load configuration: ")) << quiet.err;
    EXPECT_EQ(quiet.err.find("QuillMesh"), std::string::npos);

    const RunResult redirected = failing_run(dir, RunOptions().with_env("NO_COLOR", std::nullopt));
    EXPECT_TRUE(redirected.err.starts_with("\x1b[31mERROR")) << redirected.err;
    EXPECT_EQ(redirected.err.find("QuillMesh"), std::string::npos);
}

// -q keeps a run silent when it succeeds or reports findings (status 0 or 1), but a
// failure (2 or 3) still says why, in the one ERROR line that explains it; standard
// output is the same as without -q.
TEST(Startup, AQuietRunThatFailsSaysWhyInOneLine) {
    struct Case {
        const char* name;
        void (*write)(const TempDir&);
        std::vector<std::string> args;
        int status;
        std::string error;  // the start of the one line on standard error; empty: none
    };
    const std::vector<Case> cases = {
        {"a tab in the configuration",
         [](const TempDir& dir) {
             write_clean(dir);
             dir.write("quillmesh.yaml", "layers:\n\t- name: x\n");
         },
         {"validate", "--ci"},
         3,
         "ERROR Failed to load configuration: "},
        {"a file that is not there",
         write_clean,
         {"check-import", "--from", "api", "--to", "crates/missing.rs"},
         2,
         "ERROR `crates/missing.rs` looks like a file path"},
        {"a folder that is not there",
         write_clean,
         {"-p", "nowhere", "check-circles"},
         2,
         "ERROR The workspace path `nowhere` does not exist"},
        {"findings", write_shop, {"check-circles", "--ci"}, 1, ""},
        {"success", write_clean, {"validate", "--ci"}, 0, ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        c.write(dir);
        std::vector<std::string> quiet{"-q"};
        quiet.insert(quiet.end(), c.args.begin(), c.args.end());
        const RunResult q = run_in(dir, quiet);
        const RunResult loud = run_in(dir, c.args);
        EXPECT_EQ(q.status, c.status) << c.name;
        EXPECT_EQ(q.out, loud.out) << c.name;
        if (c.error.empty()) {
            EXPECT_EQ(q.err, "") << c.name;
            continue;
        }
        EXPECT_TRUE(q.err.starts_with(c.error)) << c.name << ": " << q.err;
        EXPECT_EQ(std::count(q.err.begin(), q.err.end(), '\n'), 1) << c.name << ": " << q.err;
        // The same line the run writes without -q.
        EXPECT_NE(loud.err.find(q.err), std::string::npos) << c.name;
    }
}

TEST(Startup, FailedWriteToStandardOutputIsNeverSuccess) {
    const RunResult full = run_quillmesh({"-V"}, RunOptions().with_stdout(StdoutMode::DevFull));
    EXPECT_EQ(full.status, 2);
    EXPECT_TRUE(full.err.starts_with("Cannot write to standard output: ")) << full.err;

    const RunResult help = run_quillmesh({"--help"}, RunOptions().with_stdout(StdoutMode::DevFull));
    EXPECT_EQ(help.status, 2);

    // A reader that has gone away ends the run quietly, without a signal death.
    const RunResult closed = run_quillmesh({"-V"}, RunOptions().with_stdout(StdoutMode::ClosedPipe));
    EXPECT_EQ(closed.status, 2);
    EXPECT_EQ(closed.err, "");
}

}  // namespace
}  // namespace qm_e2e
