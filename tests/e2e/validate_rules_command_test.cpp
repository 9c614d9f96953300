// `validate-rules` on Cargo workspaces created in temporary folders.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/validate_fixture.hpp"

namespace qm_e2e {
namespace {

// Runs `validate-rules` through run_in on a fresh temporary workspace per case and pins its
// output, log lines and exit status. write_shop supplies sources with top-level rules, while
// write_shop_sources leaves the configuration to the test. Together the cases fix the status
// scheme: 0 for a finished report, 1 when --ci meets violations, 2 for usage, format or scan
// errors, and 3 for configuration that fails to load or, under --ci, applies to nothing.
TEST(ValidateRules, MarkdownJsonAndConsoleOfTheTopLevelRules) {
    TempDir dir;
    write_shop(dir);
    // Without --ci, violations are reported but the status stays 0. Edges group violations by
    // package: the four billing module pairs become one edge and storage → api the other, giving 5
    // violations across 2 edges.
    const RunResult md = run_in(dir, {"-l", "rust", "validate-rules"});
    EXPECT_EQ(md.status, 0) << md.err;
    EXPECT_EQ(md.out, R"(# Rule Validation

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
)");

    const RunResult json = run_in(dir, {"-l", "rust", "validate-rules", "--format", "json", "--ci"});
    EXPECT_EQ(json.status, 1);
    const auto run = nlohmann::ordered_json::parse(json.out);
    EXPECT_EQ(run.at("rule_violations").size(), 5u);
    // The billing modules do form a loop (a → b → c → a), yet this command leaves the list empty;
    // the key is still present.
    EXPECT_EQ(run.at("circles"), nlohmann::ordered_json::array());
    EXPECT_TRUE(json.out.ends_with("  \"circles\": []\n}\n")) << json.out;

    const RunResult pretty = run_in(dir, {"-l", "rust", "validate-rules", "--pretty", "--ci"});
    EXPECT_EQ(pretty.status, 1);
    // Elapsed times differ between runs, so they are replaced by <t> before the text is compared.
    const std::string report = without_times(pretty.out);
    EXPECT_TRUE(
        report.starts_with("\U0001F4CB Validating dependency rules...\n\n   Checked 10 cross-package "
                           "dependencies\n\u274C Found 5 rule violations (<t>)\n"))
        << report;
    EXPECT_TRUE(report.ends_with("   or refactor the code to remove the disallowed dependencies.\n")) << report;
    EXPECT_EQ(report.find("circular"), std::string::npos) << "no circles report, no summary";
}

TEST(ValidateRules, WithoutLanguageNothingIsRead) {
    TempDir dir;
    dir.write("quillmesh.yaml", "layers: [\n");  // would be status 3 if it were read
    // The format is unsupported too, and that also gives status 2; only the exact error list below
    // shows that the missing language is reported first, and alone.
    const RunResult r = run_in(dir, {"validate-rules", "--format", "yaml"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(log_lines(r.err, "ERROR"),
              (std::vector<std::string>{"--language is required for validate-rules command"}));
}

TEST(ValidateRules, FailuresAndTheirStatuses) {
    TempDir broken;
    write_shop_sources(broken);
    // Well-formed JSON of the wrong shape, so the failure comes from the type of `layers`, not
    // from parsing.
    broken.write("quillmesh.json", "{\"layers\": 3}");
    const RunResult config = run_in(broken, {"-l", "rust", "validate-rules", "--pretty"});
    EXPECT_EQ(config.status, 3);
    EXPECT_EQ(config.out, "");
    const auto config_errors = log_lines(config.err, "ERROR");
    // The size is asserted, not expected, because the next line indexes the first element.
    ASSERT_EQ(config_errors.size(), 1u) << config.err;
    EXPECT_TRUE(config_errors[0].starts_with("Error loading config: ")) << config_errors[0];

    TempDir empty;
    const RunResult scan = run_in(empty, {"-l", "rust", "validate-rules"});
    EXPECT_EQ(scan.status, 2);
    const auto scan_errors = log_lines(scan.err, "ERROR");
    ASSERT_EQ(scan_errors.size(), 1u) << scan.err;
    EXPECT_TRUE(scan_errors[0].starts_with("Error scanning workspace: ")) << scan_errors[0];

    TempDir shop;
    write_shop(shop);
    // The workspace and rules are valid here, so the capital M alone causes the failure: format
    // names are case-sensitive.
    const RunResult format = run_in(shop, {"-q", "-l", "rust", "validate-rules", "--format", "Markdown"});
    EXPECT_EQ(format.status, 2);
    EXPECT_EQ(format.out, "");
    EXPECT_EQ(format.err, "Unknown format: 'Markdown'. Expected 'markdown' or 'json'.\n");
}

TEST(ValidateRules, SectionsAreNotConsultedAndThatIsWarned) {
    TempDir dir;
    write_shop_sources(dir);
    std::string sectioned = "workspaces:\n  rust:\n";
    std::size_t start = 0;
    // Indents each rule line by four spaces to nest it under `rust`. The + 1 keeps the newline:
    // for "ab\ncd\n", end is 2, three characters are copied and start becomes 3. The text must end
    // in a newline, since npos + 1 wraps to 0 and the loop would start over.
    while (start < kShopRules.size()) {
        const std::size_t end = kShopRules.find('\n', start);
        sectioned += "    " + kShopRules.substr(start, end - start + 1);
        start = end + 1;
    }
    dir.write("quillmesh.yaml", sectioned);
    const RunResult r = run_in(dir, {"-l", "rust", "validate-rules", "--format", "json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\n  \"rule_violations\": [],\n  \"circles\": []\n}\n");
    const std::string unapplied =
        "The configuration declares layers or rules, but none of them apply to what was scanned, so no dependency "
        "rule was checked: validate-rules reads only the top-level layers and rules, and the file has them only in "
        "`workspaces.rust`, which `validate` reads";
    EXPECT_EQ(log_lines(r.err, " WARN"), std::vector<std::string>{unapplied});
    // A gate that checks nothing does not pass.
    const RunResult ci = run_in(dir, {"-l", "rust", "validate-rules", "--ci", "--format", "json"});
    // The message that was a warning above is now the error, and no report is printed.
    EXPECT_EQ(ci.status, 3);
    EXPECT_EQ(ci.out, "");
    EXPECT_EQ(log_lines(ci.err, "ERROR"), std::vector<std::string>{unapplied});

    // The same file under `validate -l rust` applies the section.
    const RunResult validate = run_in(dir, {"-l", "rust", "validate", "--format", "json"});
    // Five violations, as with top-level rules, prove the indented copy is valid and that the
    // empty result above came from its placement.
    EXPECT_EQ(nlohmann::ordered_json::parse(validate.out).at("rule_violations").size(), 5u);
    EXPECT_TRUE(log_lines(validate.err, " WARN").empty()) << validate.err;
}

TEST(ValidateRules, NoConfigurationChecksNothing) {
    TempDir dir;
    write_shop_sources(dir);
    const RunResult pretty = run_in(dir, {"-l", "rust", "validate-rules", "--pretty", "--ci"});
    // Having no configuration passes even under --ci, unlike a configuration whose rules do not
    // apply, which gives 3.
    EXPECT_EQ(pretty.status, 0);
    EXPECT_EQ(without_times(pretty.out),
              "No rule configuration file found, skipping rule validation.\n"
              "\U0001F4CB Validating dependency rules...\n\n"
              "   Checked 0 cross-package dependencies\n"
              "\u2705 All 0 dependencies are allowed by rules (<t>)\n");
    EXPECT_EQ(log_lines(pretty.err, " WARN").size(), 1u) << pretty.err;
    // The Markdown form omits the notice about the missing file that the console form prints
    // first.
    EXPECT_EQ(run_in(dir, {"-l", "rust", "validate-rules"}).out,
              "# Rule Validation\n\nAll 0 cross-package dependencies are allowed by the rules.\n");
}

}  // namespace
}  // namespace qm_e2e
