#include "apps/cli/logger.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "analysis/git.hpp"
#include "apps/cli/console.hpp"
#include "log/log.hpp"

namespace quillmesh::cli {

namespace {

std::atomic<bool> g_installed{false};
bool g_colour = false;  // written once, before g_installed is set
std::once_flag g_install_once;

std::string_view level_colour(LogLevel level) {
    switch (level) {
        case LogLevel::Error: return "31";
        case LogLevel::Warn: return "33";
        case LogLevel::Info: return "32";
        case LogLevel::Debug: return "34";
        case LogLevel::Trace: return "35";
    }
    return "0";
}

LogLevel from_scanner_level(quillmesh::LogLevel level) {
    switch (level) {
        case quillmesh::LogLevel::Error: return LogLevel::Error;
        case quillmesh::LogLevel::Warn: return LogLevel::Warn;
        case quillmesh::LogLevel::Info: return LogLevel::Info;
        case quillmesh::LogLevel::Debug: return LogLevel::Debug;
    }
    return LogLevel::Debug;
}

// A scan of a revision runs in a temporary checkout: its lines name the repository's
// paths and the revision, never the random folder (a no-op while no checkout exists).
void scanner_sink(quillmesh::LogLevel level, std::string_view message) {
    const LogLevel converted = from_scanner_level(level);
    if (converted < LogLevel::Info) return;
    log(converted, analysis::relative_to_live_checkouts(message));
}

}  // namespace

std::string_view level_text(LogLevel level) {
    switch (level) {
        case LogLevel::Trace: return "TRACE";
        case LogLevel::Debug: return "DEBUG";
        case LogLevel::Info: return " INFO";
        case LogLevel::Warn: return " WARN";
        case LogLevel::Error: return "ERROR";
    }
    return "ERROR";
}

std::string format_log_line(LogLevel level, std::string_view message, bool colour) {
    std::string line;
    if (colour) {
        line += "\x1b[";
        line += level_colour(level);
        line += 'm';
        line += level_text(level);
        line += "\x1b[0m";
    } else {
        line += level_text(level);
    }
    line += ' ';
    line += escape_control_chars(message);
    line += '\n';
    return line;
}

bool log_colour_from_env() {
    const char* value = std::getenv("NO_COLOR");
    return value == nullptr || *value == '\0';
}

void install_logger() {
    std::call_once(g_install_once, [] {
        g_colour = log_colour_from_env();
        g_installed.store(true, std::memory_order_release);
        quillmesh::set_log_sink(&scanner_sink);
    });
}

bool logger_installed() { return g_installed.load(std::memory_order_acquire); }

void log(LogLevel level, std::string_view message) {
    if (level < LogLevel::Info || !logger_installed()) return;
    write_stderr(format_log_line(level, message, g_colour));
}

}  // namespace quillmesh::cli
