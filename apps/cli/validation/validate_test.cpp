/*
 * Runs the validate, check-circles and validate-rules commands against a small workspace in a
 * temporary directory and checks exit status and captured standard output. The fixture writes a
 * graph of two packages that refer to each other, so a rule allowing app to use core leaves one
 * violation, and the pair also forms a tangle. Tests add the configuration they need and hand the
 * graph scanners to the command through its factory argument.
 */
#include "apps/cli/validation/validate.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "analysis/git_test_support.hpp"
#include "analysis/scan_test_support.hpp"
#include "apps/cli/command_line.hpp"
#include "apps/cli/validation/circles.hpp"
#include "apps/cli/validation/rules.hpp"
#include "apps/cli/validation/style.hpp"

namespace quillmesh::cli::validation {
namespace {

using analysis::testing_support::GraphScanners;
using analysis::testing_support::TempDir;
using analysis::testing_support::write_file;

// Allows app to use core and says nothing of the way back, so core::api -> app::main is the
// violation.
constexpr const char* kAppMayUseCore =
    R"({"layers":[{"name":"app","workspace_paths":[["app"]]},{"name":"core","workspace_paths":[["core"]]}],)"
    R"("rules":[{"from":{"layer":"app"},"to":{"layer":"core"}}]})";

// A workspace of two languages: the graph scanner of each reads the same graph, so
// each language group holds app::main -> core::api and core::api -> app::main.
class TwoLanguages : public ::testing::Test {
protected:
    // Colours are forced off so that the searches for plain text match even when the environment
    // asks for colours. The two manifests mark the directory as both Rust and JavaScript.
    void SetUp() override {
        override_colours(false);
        write_file(dir_.path() / "Cargo.toml", "");
        write_file(dir_.path() / "package.json", "{}");
        write_file(dir_.path() / "graph.txt", "app::main -> core::api\ncore::api -> app::main\n");
        cli_.path = dir_.path().string();
    }
    void TearDown() override { override_colours(std::nullopt); }

    std::pair<int, std::string> validate(const ValidateCommand& command) {
        ::testing::internal::CaptureStdout();
        const int status = run_validation(std::nullopt, cli_, std::nullopt, command, scanners_.factory());
        return {status, ::testing::internal::GetCapturedStdout()};
    }

    TempDir dir_;
    GraphScanners scanners_;
    Cli cli_;
};

TEST_F(TwoLanguages, EachGroupIsCheckedWithItsOwnSection) {
    // Rules for the Rust group only: its core -> app reference is the one violation;
    // the JavaScript group has no section and checks nothing.
    write_file(dir_.path() / "quillmesh.json", std::string(R"({"workspaces":{"rust":)") + kAppMayUseCore + "}}");
    ValidateCommand json;
    json.format = "json";
    json.ci = true;
    const auto [status, out] = validate(json);
    EXPECT_EQ(status, 1);
    const auto parsed = nlohmann::json::parse(out);
    ASSERT_EQ(parsed["rule_violations"].size(), 1u) << out;
    EXPECT_EQ(parsed["rule_violations"][0]["from"]["package"], "core");
    EXPECT_FALSE(parsed["circles"].empty());

    ValidateCommand pretty;
    // ci stays false here, so the same violation that gave 1 above gives status 0.
    pretty.pretty = true;
    const auto [pretty_status, report] = validate(pretty);
    EXPECT_EQ(pretty_status, 0);
    // Two, because the Rust group holds two references between packages and the JavaScript group
    // adds none.
    EXPECT_NE(report.find("   Checked 2 cross-package dependencies\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\U0001F4A1 Add rules to 'quillmesh.json'"), std::string::npos) << report;
    EXPECT_NE(report.find("Validation Summary"), std::string::npos);
}

TEST_F(TwoLanguages, TopLevelRulesAreNotAppliedToGroups) {
    write_file(dir_.path() / "quillmesh.json", kAppMayUseCore);
    ValidateCommand json;
    json.format = "json";
    const auto [status, out] = validate(json);
    // The graph still has its tangle, but without ci it does not change the status.
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(nlohmann::json::parse(out)["rule_violations"].empty()) << out;
}

TEST_F(TwoLanguages, ScanFailureIsStatus2WithNothingPrinted) {
    // Without its graph file the scan fails, and run_validation returns before the pretty header
    // is written.
    std::filesystem::remove(dir_.path() / "graph.txt");
    for (const bool pretty : {false, true}) {
        ValidateCommand command;
        command.pretty = pretty;
        const auto [status, out] = validate(command);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(out, "");
    }
    CheckCirclesCommand circles;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(circles::run_check_circles(std::nullopt, cli_, std::nullopt, circles, scanners_.factory()), 2);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(TwoLanguages, ValidateRulesScansOnlyTheGivenLanguageWithTheTopLevelRules) {
    write_file(dir_.path() / "quillmesh.json", kAppMayUseCore);
    ValidateRulesCommand command;
    command.format = "json";
    command.ci = true;
    ::testing::internal::CaptureStdout();
    const int status =
        rules::run_validate_rules(core::Language::JavaScript, cli_, std::nullopt, command, scanners_.factory());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1);
    // The given language keeps the Rust scanner from being used at all, even though Cargo.toml is
    // there.
    EXPECT_EQ(scanners_.rust.seen().size(), 0u);
    EXPECT_EQ(scanners_.javascript.seen().size(), 1u);
    const auto parsed = nlohmann::json::parse(out);
    EXPECT_EQ(parsed["rule_violations"].size(), 1u);
    // The tangle is in the graph, but this command reports rules alone and leaves the list as an
    // empty array.
    EXPECT_EQ(parsed["circles"], nlohmann::json::array());
}

}  // namespace
}  // namespace quillmesh::cli::validation
