#include "apps/cli/logger.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "analysis/git.hpp"
#include "apps/cli/console.hpp"
#include "core/utf8.hpp"
#include "log/log.hpp"

namespace quillmesh::cli {

namespace {

std::atomic<bool> g_installed{false};
bool g_colour = false;  // written once, before g_installed is set
std::once_flag g_install_once;
std::atomic<bool> g_holding{false};
std::mutex g_held_mutex;
std::optional<std::string> g_held_error;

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
    // Names from a repository (a layer, a path) may hold bidirectional controls that
    // would show a line reordered in a terminal or a saved log, as in a report.
    line += core::escape_control_and_bidi_chars(message);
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

void hold_errors() { g_holding.store(true, std::memory_order_release); }

void write_held_error(int status) {
    if (status != 2 && status != 3) return;
    std::optional<std::string> held;
    {
        const std::lock_guard lock(g_held_mutex);
        held = g_held_error;
    }
    if (held) write_stderr(format_log_line(LogLevel::Error, *held, log_colour_from_env()));
}

void log(LogLevel level, std::string_view message) {
    if (level < LogLevel::Info) return;
    if (!logger_installed()) {
        if (level == LogLevel::Error && g_holding.load(std::memory_order_acquire)) {
            const std::lock_guard lock(g_held_mutex);
            g_held_error = std::string(message);
        }
        return;
    }
    write_stderr(format_log_line(level, message, g_colour));
}

}  // namespace quillmesh::cli
