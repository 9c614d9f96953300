#pragma once

// The process log. Library code never writes to standard error itself: the scanners
// and the analysis services hand each line to one process-wide sink that the front end
// installs. Without a sink (the default, and under -q) lines are dropped unformatted.
// It lives in the project's outer namespace, as `Result` does, because every library
// below the command line writes through it by its plain name.
//
// Messages may carry paths and names from the scanned repository as they are;
// escaping control characters for the console is the sink's job.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

namespace quillmesh {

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

// Log lines held back and written later in a fixed order: work that runs side by
// side would otherwise write its lines in whatever order it happens to finish.
class HeldLog {
public:
    template <typename... Args>
    void warn(fmt::format_string<Args...> format, Args&&... args) {
        if (log_sink() != nullptr) add(LogLevel::Warn, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void debug(fmt::format_string<Args...> format, Args&&... args) {
        if (log_sink() != nullptr) add(LogLevel::Debug, fmt::format(format, std::forward<Args>(args)...));
    }
    void add(LogLevel level, std::string message) { lines_.emplace_back(level, std::move(message)); }
    // Takes over the other's lines after this one's.
    void append(HeldLog&& other);
    // Writes the lines in the order they were added, and forgets them.
    void write();

private:
    std::vector<std::pair<LogLevel, std::string>> lines_;
};

}  // namespace quillmesh
