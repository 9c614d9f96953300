// `validate` without --since on Cargo workspaces created in temporary folders: the
// Markdown page, the JSON run, the console report, warnings and exit statuses.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/validate_fixture.hpp"

namespace qm_e2e {
namespace {

using nlohmann::ordered_json;

// The whole Markdown page expected for the shop workspace, compared byte for byte. The 5
// violations fold into 2 package edges, 4 for billing → billing and 1 for storage → api. The
// domain tangle is listed although the Core to Core rule allows its uses, so rules don't hide
// cycles. Billing holds two loops, a → b → c → a and b → c → b; both pass through b → c, which is
// one `use`, hence a single cut that breaks 2 of 2.
const std::string kShopMarkdown = R"(# Validation

## Rules

Found 5 rule violations across 2 disallowed edges.

### Disallowed edges
- billing → billing (4 violations)
- storage → api (1 violation)

### Violations
- billing::a → billing::b::B
  - crates/billing/src/a.rs:1
- billing::b → billing::c::C
  - crates/billing/src/b.rs:1
- billing::c → billing::a::A
  - crates/billing/src/c.rs:1
- billing::c → billing::b::B
  - crates/billing/src/c.rs:2
- storage::repo → api::handlers::Handler
  - crates/storage/src/repo.rs:2

## Circular dependencies

Found 3 circular dependencies.

- Tangle of 3 modules (within `billing`): billing::a, billing::b, billing::c
  - representative loop: billing::a → billing::b → billing::c → billing::a
  - crates/billing/src/a.rs:1
  - crates/billing/src/b.rs:1
  - crates/billing/src/c.rs:1
  - suggested cuts to dissolve the tangle (2 loops):
    - cut billing::b → billing::c — breaks 2 of 2 loops, 1 reference (run check-circles for the exact statements)
- domain::book → domain::order → domain::book (within `domain`)
  - crates/domain/src/book.rs:1
  - crates/domain/src/order.rs:1
- api → storage → api (cross-package)
  - crates/api/src/handlers.rs:1
  - crates/storage/src/repo.rs:2
)";

// The console report as without_times leaves it: "<t>" for each elapsed time and a fixed row for
// the total duration. The 10 dependencies count uses inside a crate too: 2 each in domain, storage
// and api and 4 in billing, of which 5 are allowed and 5 are violations. In a raw string `\x0a` is
// four plain characters, so a statement spanning lines must be printed on one line with its line
// feeds escaped.
const std::string kShopPretty = R"(📋 Validating dependency rules...

   Checked 10 cross-package dependencies
❌ Found 5 rule violations (<t>)

   Disallowed package dependencies (2 unique edges):
     billing  →  billing  (4 violations)
     storage  →  api      (1 violation)

  ✗ billing::a -> billing::b::B
      --> crates/billing/src/a.rs:1
      |
    1 | use crate::b::B;
      | ^^^^^^^^^^^^^^^^
      |
  ✗ billing::b -> billing::c::C
      --> crates/billing/src/b.rs:1
      |
    1 | use crate::c::C;
      | ^^^^^^^^^^^^^^^^
      |
  ✗ billing::c -> billing::a::A
      --> crates/billing/src/c.rs:1
      |
    1 | use crate::a::A;
      | ^^^^^^^^^^^^^^^^
      |
  ✗ billing::c -> billing::b::B
      --> crates/billing/src/c.rs:2
      |
    2 | use crate::b::B;
      | ^^^^^^^^^^^^^^^^
      |
  ✗ storage::repo -> api::handlers::Handler
      --> crates/storage/src/repo.rs:2
      |
    2 | use api::handlers::{\x0a    Handler,\x0a};
      |     ^^^^^^^^^^^^^
      |

💡 Add rules to 'quillmesh.yaml' to allow these dependencies,
   or refactor the code to remove the disallowed dependencies.
🔄 Checking for circular dependencies...
📦 Cross-package circular dependencies (1):
  🔄 api → storage → api
     → api → storage
       📄 crates/api/src/handlers.rs:1
          use storage::repo::Repo;
     → storage → api
       📄 crates/storage/src/repo.rs:2
          use api::handlers::{\x0a    Handler,\x0a};

🧩 Module-level circular dependencies (2):
  📁 billing (1 cycles):
    🔄 billing::a → billing::b → billing::c → billing::a
        → billing::a → billing::b
          📄 crates/billing/src/a.rs:1
             use crate::b::B;
        → billing::b → billing::c
          📄 crates/billing/src/b.rs:1
             use crate::c::C;
        → billing::c → billing::a
          📄 crates/billing/src/c.rs:1
             use crate::a::A;
  📁 domain (1 cycles):
    🔄 domain::book → domain::order → domain::book
        → domain::book → domain::order
          📄 crates/domain/src/book.rs:1
             use crate::order::Order;
        → domain::order → domain::book
          📄 crates/domain/src/order.rs:1
             use crate::book::Book;

❌ Found 3 circular dependencies (<t>)

╭───────────────────────────────────────────────────────╮
│                  Validation Summary                   │
├───────────────────────────────────────────────────────┤
│  Status                                       FAILED  │
│  Rule violations                                   5  │
│    ↳ dependencies checked                         10  │
│    ↳ dependencies allowed                          5  │
│  Circular dependencies                             3  │
│    ↳ cross-package                                 1  │
│    ↳ within-package                                2  │
| Total duration <t> |
╰───────────────────────────────────────────────────────╯

)";

// Runs the command twice on one folder: the first run is held against the full expected page, the
// second against the first, so an order that varied between runs would fail here.
TEST(Validate, MarkdownPageOfViolationsAndTangles) {
    TempDir dir;
    write_shop(dir);
    const RunResult r = run_in(dir, {"validate"});
    EXPECT_EQ(r.status, 0) << r.err;  // findings fail only under --ci
    EXPECT_EQ(r.out, kShopMarkdown);
    // The level is written with a leading space because log_lines matches from the start of the
    // line, where WARN is padded to the width of ERROR. The shop has a configuration that applies,
    // so no warning is due.
    EXPECT_TRUE(log_lines(r.err, " WARN").empty()) << r.err;
    // Equal input, equal bytes.
    EXPECT_EQ(run_in(dir, {"validate"}).out, r.out);
}

// Checks the JSON text as well as its values: layout by dumping it again, key order by walking the
// parsed objects, and one violation spelled out in full.
TEST(Validate, JsonRunInDeclaredKeyOrder) {
    TempDir dir;
    write_shop(dir);
    const RunResult r = run_in(dir, {"validate", "--format", "json"});
    // Fatal checks come first because parsing an empty or broken output would throw instead of
    // reporting the status and standard error.
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(r.out.ends_with("}\n"));
    // ordered_json keeps keys in the order they were read. Plain nlohmann::json would sort them,
    // putting "circles" before "rule_violations", and the order checks below would say nothing
    // about the output.
    const ordered_json run = ordered_json::parse(r.out);
    EXPECT_EQ(r.out, run.dump(2) + "\n");  // pretty, two-space indent, one line feed
    std::vector<std::string> keys;
    for (const auto& item : run.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"rule_violations", "circles"}));

    const auto& violations = run.at("rule_violations");
    // The size must be a fatal check: indexing a const JSON array past its end is undefined
    // behaviour, not an exception.
    ASSERT_EQ(violations.size(), 5u);
    EXPECT_EQ(violations[4].dump(),
              R"({"from":{"package":"storage","module":"repo","file_path":"crates/storage/src/repo.rs"},)"
              R"("to":{"package":"api","module":"handlers","item":"Handler"},)"
              R"("location":{"file":"crates/storage/src/repo.rs","line":2,)"
              R"("statement":"use api::handlers::{\n    Handler,\n};"}})");

    const auto& circles = run.at("circles");
    ASSERT_EQ(circles.size(), 3u);
    // A tangle keeps its declared order: cycle before members, package before evidence.
    std::vector<std::string> tangle_keys;
    for (const auto& item : circles[2].items()) tangle_keys.push_back(item.key());
    // Guards the `begin() + 4` below. Only the first four keys are pinned, so later ones may be
    // added without breaking this test.
    ASSERT_GE(tangle_keys.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(tangle_keys.begin(), tangle_keys.begin() + 4),
              (std::vector<std::string>{"cycle", "members", "package", "evidence"}));
    // The tangle between api and storage has no single package, so the key is present with null; a
    // tangle inside one crate names that crate.
    EXPECT_TRUE(circles[2].at("package").is_null());
    EXPECT_EQ(circles[0].at("package"), "billing");
}

TEST(Validate, ConsoleReportWithColoursOff) {
    TempDir dir;
    write_shop(dir);
    // On its own `--format yaml` ends with status 2, so the status 0 below proves that the format
    // is not even rejected when --pretty is given.
    const RunResult r = run_in(dir, {"validate", "--pretty", "--format", "yaml"});  // --pretty wins over --format
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(without_times(r.out), kShopPretty);
    // Looks at the raw output, before without_times, for any escape byte at all.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

// Calls run_quillmesh directly because run_in fixes NO_COLOR and CLICOLOR_FORCE itself. The third
// case shows CLICOLOR_FORCE=1 winning over both NO_COLOR=1 and CLICOLOR=0; the fourth shows that
// the value 0 does not force colours, even with CLICOLOR=1.
TEST(Validate, ColoursFollowTheEnvironment) {
    TempDir dir;
    write_clean(dir);
    struct Case {
        std::optional<std::string> force, no_color, clicolor;
        bool coloured;
    };
    // Standard output is a pipe here, so only CLICOLOR_FORCE turns colours on.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, false},
        {"1", std::nullopt, std::nullopt, true},
        {"1", "1", "0", true},
        {"0", std::nullopt, "1", false},
    };
    for (const Case& c : cases) {
        const RunResult r = run_quillmesh({"-q", "validate", "--pretty"}, RunOptions()
                                                                              .in(dir.path())
                                                                              .with_env("CLICOLOR_FORCE", c.force)
                                                                              .with_env("NO_COLOR", c.no_color)
                                                                              .with_env("CLICOLOR", c.clicolor));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.find("\x1b[") != std::string::npos, c.coloured) << r.out;
        // Holds with and without colours, so escape codes may surround the word but must not split
        // it.
        EXPECT_NE(r.out.find("PASSED"), std::string::npos);
    }
}

// Status 1 means findings under --ci, but also an unknown option. An unknown format gives 2 and
// takes precedence: the "JSON" case has both --ci and findings and still expects 2, not 1.
TEST(Validate, ExitStatusFollowsFindingsUnderCi) {
    struct Case {
        bool shop;
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {true, {"validate", "--ci"}, 1},
        {true, {"validate", "--ci", "--format", "json"}, 1},
        {true, {"validate", "--ci", "--pretty"}, 1},
        {true, {"validate", "--format", "json"}, 0},
        {false, {"validate", "--ci"}, 0},
        {false, {"validate", "--ci", "--pretty"}, 0},
        {true, {"validate", "--format", "yaml"}, 2},
        {true, {"validate", "--format", "JSON", "--ci"}, 2},  // formats are compared byte for byte
        {true, {"validate", "--help"}, 0},
        {true, {"validate", "--bogus"}, 1},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.shop) {
            write_shop(dir);
        } else {
            write_clean(dir);
        }
        const RunResult r = run_in(dir, c.args);
        // The joined arguments name the failing case, since all of them share one expectation.
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(r.status, c.status) << joined << r.err;
    }
}

// The message must reach standard error with and without -q, and standard output must stay empty,
// so a caller reading the report never gets part of one.
TEST(Validate, UnknownFormatIsReportedAfterTheScanAlsoUnderQuiet) {
    TempDir dir;
    write_clean(dir);
    for (const bool quiet : {false, true}) {
        std::vector<std::string> args{"validate", "--format", "yaml"};
        // -q is an option of the program, not of the command, so it goes before "validate".
        if (quiet) args.insert(args.begin(), "-q");
        const RunResult r = run_in(dir, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // Searched for rather than compared whole, because without -q the log lines of the scan
        // share standard error.
        EXPECT_NE(r.err.find("Unknown format: 'yaml'. Expected 'markdown' or 'json'.\n"), std::string::npos) << r.err;
        if (!quiet) {
            EXPECT_NE(r.err.find("Detected languages"), std::string::npos) << "the scan runs first";
        }
    }
}

TEST(Validate, UnknownFormatTextIsShownEscaped) {
    TempDir dir;
    write_clean(dir);
    // The argument holds real control bytes, which a terminal would act on if they were echoed.
    // The expected text has doubled backslashes, so it contains the visible characters `\x1b` and
    // `\x07` instead. With -q nothing else is logged, which allows an exact comparison.
    const RunResult r = run_in(dir, {"-q", "validate", "--format", "\x1b]0;owned\x07"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Unknown format: '\\x1b]0;owned\\x07'. Expected 'markdown' or 'json'.\n");
}

// Without rules nothing is checked, so the count is 0 rather than 10, yet the same 3 tangles are
// found. Markdown runs tell of the absent file through a warning in the log, while the console
// report opens with a notice on standard output.
TEST(Validate, NoConfigurationStillFindsTanglesAndWarns) {
    TempDir dir;
    write_shop_sources(dir);
    const RunResult md = run_in(dir, {"validate"});
    EXPECT_EQ(md.status, 0);
    EXPECT_TRUE(
        md.out.starts_with("# Validation\n\n## Rules\n\nAll 0 cross-package dependencies are allowed by the "
                           "rules.\n\n## Circular dependencies\n\nFound 3 circular dependencies.\n"))
        << md.out;
    EXPECT_EQ(log_lines(md.err, " WARN"),
              (std::vector<std::string>{"No configuration file (quillmesh.yaml, quillmesh.yml or quillmesh.json) "
                                        "found: no dependency rule was checked"}));

    const RunResult pretty = run_in(dir, {"validate", "--pretty", "--ci"});
    EXPECT_EQ(pretty.status, 1);  // the tangles alone fail it
    // Only the start is compared; the prefix stops at the bracket because an elapsed time follows
    // it.
    EXPECT_TRUE(
        pretty.out.starts_with("No rule configuration file found, skipping rule validation.\n"
                               "\U0001F4CB Validating dependency rules...\n\n"
                               "   Checked 0 cross-package dependencies\n"
                               "\u2705 All 0 dependencies are allowed by rules ("))
        << pretty.out;

    const RunResult json = run_in(dir, {"validate", "--format", "json"});
    EXPECT_TRUE(ordered_json::parse(json.out).at("rule_violations").empty());
    EXPECT_EQ(ordered_json::parse(json.out).at("circles").size(), 3u);
}

// The rules are valid but placed where this Rust workspace does not read them. Without --ci that
// is a warning and the run succeeds; with --ci it becomes an error with its own status and no
// report.
TEST(Validate, RulesThatApplyToNothingAreWarnedAbout) {
    TempDir dir;
    write_shop_sources(dir);
    // The rules sit under a section no scan of this workspace uses.
    std::string sectioned = "workspaces:\n  javascript:\n";
    // Nests the shop rules by indenting each line four spaces, so "layers:" becomes "    layers:"
    // below "javascript:". The copied piece includes its line feed. kShopRules must end with a
    // line feed: otherwise the last find returns npos, `end + 1` wraps to 0 and the loop never
    // ends.
    std::size_t start = 0;
    while (start < kShopRules.size()) {
        const std::size_t end = kShopRules.find('\n', start);
        sectioned += "    " + kShopRules.substr(start, end - start + 1);
        start = end + 1;
    }
    dir.write("quillmesh.yaml", sectioned);
    const RunResult r = run_in(dir, {"validate", "--format", "json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(ordered_json::parse(r.out).at("rule_violations").empty());
    // The beginning shared by both messages; the rest explains which sections were looked at, and
    // that differs once -l names a language.
    const std::string unapplied =
        "The configuration declares layers or rules, but none of them apply to what was scanned, so no dependency "
        "rule was checked: ";
    EXPECT_EQ(log_lines(r.err, " WARN"),
              (std::vector<std::string>{unapplied +
                                        "Rust, the one language found, reads the top-level layers and rules, of which "
                                        "the file has none; a `workspaces` section is read when several languages "
                                        "are found, or when -l names its language"}));

    // With -l rust the section "rust" would apply; "javascript" still does not. Under
    // --ci a gate that checks nothing fails, as a configuration failure.
    const RunResult ci = run_in(dir, {"-l", "rust", "validate", "--ci"});
    // 3 is also the status of a configuration that fails to load, which keeps this apart from
    // status 1 for findings.
    EXPECT_EQ(ci.status, 3);
    EXPECT_EQ(ci.out, "");
    EXPECT_EQ(log_lines(ci.err, "ERROR"),
              (std::vector<std::string>{unapplied +
                                        "Rust (-l rust) reads the top-level layers and rules, and as the file has "
                                        "none, `workspaces.rust`, which the file does not have"}));
}

// Each case runs for two commands, with and without --pretty, and each of those again under -q: 16
// runs in all. The statuses tell a bad configuration (3) from a failed scan (2).
TEST(Validate, AnalysisFailuresAreOneErrorLineAndTheirStatus) {
    struct Case {
        std::string config;  // empty: none written
        bool sources;
        int status;
        std::string message_start;
    };
    // The first case has an unclosed YAML list beside good sources. The second leaves the folder
    // empty, without even a Cargo.toml, so the scan has nothing to read. Only the start of each
    // message is pinned, as the details after it may vary.
    const Case cases[] = {
        {"layers: [\n", true, 3, "Failed to load configuration: "},
        {"", false, 2, "Failed to scan workspace: "},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.sources) write_shop_sources(dir);
        if (!c.config.empty()) dir.write("quillmesh.yaml", c.config);
        for (const char* command : {"validate", "check-circles"}) {
            for (const bool pretty : {false, true}) {
                std::vector<std::string> args{command};
                if (pretty) args.push_back("--pretty");
                const RunResult r = run_in(dir, args);
                EXPECT_EQ(r.status, c.status) << command;
                EXPECT_EQ(r.out, "") << "no header, no partial report";
                const auto errors = log_lines(r.err, "ERROR");
                // Must be fatal, because errors[0] is read below and again for the quiet run.
                ASSERT_EQ(errors.size(), 1u) << r.err;
                EXPECT_TRUE(errors[0].starts_with(c.message_start)) << errors[0];

                // The quiet run uses the same folder and arguments, so its message can be compared
                // with the first one in full. log_lines removed the level and one space, which the
                // comparison puts back.
                args.insert(args.begin(), "-q");
                const RunResult quiet = run_in(dir, args);
                EXPECT_EQ(quiet.status, c.status);
                EXPECT_EQ(quiet.out, "");
                EXPECT_EQ(quiet.err, "ERROR " + errors[0] + "\n") << "under -q the one line that says why";
            }
        }
    }
}

// With findings, validate would end with 1 under --ci and 0 without it. Expecting 2 for every list
// of arguments shows that a report that could not be written outranks both.
TEST(Validate, LostReportIsStatus2EvenWithFindings) {
    TempDir dir;
    write_shop(dir);
    for (const auto& args : std::vector<std::vector<std::string>>{{"-q", "validate", "--ci"},
                                                                  {"-q", "validate", "--ci", "--format", "json"},
                                                                  {"-q", "validate", "--ci", "--pretty"},
                                                                  {"-q", "check-circles", "--ci"},
                                                                  {"-q", "validate"}}) {
        // Standard output goes to the full device, where writes fail for lack of space, so the
        // program has to notice the error and say so on standard error.
        const RunResult full =
            run_quillmesh(args, RunOptions().in(dir.path()).with_env("NO_COLOR", "1").with_stdout(StdoutMode::DevFull));
        EXPECT_EQ(full.status, 2) << args[1] << " " << args.back();
        EXPECT_NE(full.err.find("Cannot write to standard output"), std::string::npos) << full.err;
        // Here the reader of the pipe is gone. By default a write to such a pipe kills the process
        // with SIGPIPE, so an ordinary exit with 2 requires the program to handle the failed write
        // itself. Only the status is checked, not a message.
        const RunResult closed = run_quillmesh(
            args, RunOptions().in(dir.path()).with_env("NO_COLOR", "1").with_stdout(StdoutMode::ClosedPipe));
        EXPECT_EQ(closed.status, 2) << args.back();
    }
}

}  // namespace
}  // namespace qm_e2e
