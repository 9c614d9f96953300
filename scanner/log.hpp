#pragma once

// Logging of the scanner library. Library code never writes to standard error
// itself: it hands each line to one process-wide sink that the front end installs.
// Without a sink (the default, and under -q) lines are dropped unformatted.
//
// Messages may carry paths and names from the scanned repository as they are;
// escaping control characters for the console is the sink's job.

#include <cstdint>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace quillmesh::scanner {

enum class LogLevel : std::uint8_t { Error = 0, Warn = 1, Info = 2, Debug = 3 };

// "ERROR", "WARN", "INFO", "DEBUG".
std::string_view log_level_name(LogLevel level);

// Receives one finished line (no level prefix, no line feed). Called from any
// thread, also from the scanners' worker threads, so it must be thread-safe.
using LogSink = void (*)(LogLevel level, std::string_view message);

// Installs the sink; nullptr drops every line. Install it before scanning starts.
void set_log_sink(LogSink sink);
LogSink log_sink();

void log_message(LogLevel level, std::string_view message);

template <typename... Args>
void log(LogLevel level, fmt::format_string<Args...> format, Args&&... args) {
    if (log_sink() == nullptr) {
        return;
    }
    log_message(level, fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void log_error(fmt::format_string<Args...> format, Args&&... args) {
    log(LogLevel::Error, format, std::forward<Args>(args)...);
}
template <typename... Args>
void log_warn(fmt::format_string<Args...> format, Args&&... args) {
    log(LogLevel::Warn, format, std::forward<Args>(args)...);
}
template <typename... Args>
void log_info(fmt::format_string<Args...> format, Args&&... args) {
    log(LogLevel::Info, format, std::forward<Args>(args)...);
}
template <typename... Args>
void log_debug(fmt::format_string<Args...> format, Args&&... args) {
    log(LogLevel::Debug, format, std::forward<Args>(args)...);
}

}  // namespace quillmesh::scanner
