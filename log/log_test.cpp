/*
 * Checks that lines are dropped without a sink and reach an installed one formatted, in order and
 * with their level.
 */
#include "log/log.hpp"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quillmesh {
namespace {

std::mutex g_mutex;
std::vector<std::pair<LogLevel, std::string>> g_lines;

void capture(LogLevel level, std::string_view message) {
    std::lock_guard lock(g_mutex);
    // Copies the text, because the view points into a string that `log` destroys after the sink
    // returns.
    g_lines.emplace_back(level, std::string(message));
}

TEST(ScannerLog, LinesReachTheInstalledSinkOnly) {
    g_lines.clear();
    set_log_sink(nullptr);
    log_warn("dropped {}", 1);
    EXPECT_TRUE(g_lines.empty());

    set_log_sink(&capture);
    log_warn("Skipping {}: {}", "a/Cargo.toml", "unreadable");
    log_debug("walk {}", 2);
    // Uninstalls `capture` before the checks, so a failing ASSERT cannot leave it active for later
    // tests.
    set_log_sink(nullptr);

    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[0].first, LogLevel::Warn);
    EXPECT_EQ(g_lines[0].second, "Skipping a/Cargo.toml: unreadable");
    EXPECT_EQ(g_lines[1].first, LogLevel::Debug);
    EXPECT_EQ(log_level_name(LogLevel::Error), "ERROR");
    EXPECT_EQ(log_level_name(LogLevel::Warn), "WARN");
}

}  // namespace
}  // namespace quillmesh
