#pragma once

// The process logger: one line per record on standard error, the level right-aligned
// in five characters, a blank and the message. No timestamps, no source positions.
// Records below INFO are dropped. Until `install_logger` runs (and never under -q),
// every record is dropped, but for the ERROR that `hold_errors` keeps.

#include <string>
#include <string_view>

namespace quillmesh::cli {

enum class LogLevel { Trace, Debug, Info, Warn, Error };

// "TRACE", "DEBUG", " INFO", " WARN", "ERROR".
std::string_view level_text(LogLevel level);

// One log line, line feed included. The level is coloured when `colour` is set; the
// message has its control characters escaped.
std::string format_log_line(LogLevel level, std::string_view message, bool colour);

// Whether what is written to standard error (log levels, banner, update notice) is
// coloured: `NO_COLOR` unset or empty.
bool log_colour_from_env();

// Installs the logger once per process; later calls do nothing. Also routes the
// scanner library's log records through it.
void install_logger();

bool logger_installed();

// Under -q no record is written as it happens, but the last ERROR is kept: a run that
// fails (status 2 or 3) then still says why in that one line, written by
// `write_held_error` when the run ends, while a run that succeeds or reports findings
// stays silent. Called instead of `install_logger`.
void hold_errors();
void write_held_error(int status);

void log(LogLevel level, std::string_view message);
inline void log_error(std::string_view message) { log(LogLevel::Error, message); }
inline void log_warn(std::string_view message) { log(LogLevel::Warn, message); }
inline void log_info(std::string_view message) { log(LogLevel::Info, message); }
inline void log_debug(std::string_view message) { log(LogLevel::Debug, message); }

}  // namespace quillmesh::cli
