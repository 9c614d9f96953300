/*
 * Keeps the process-wide sink in one atomic pointer and hands each line to it on the thread that
 * logs. Held lines take the same way through `log_message`.
 */
#include "log/log.hpp"

#include <atomic>
#include <iterator>

namespace quillmesh {
namespace {

std::atomic<LogSink> g_sink{nullptr};

}  // namespace

std::string_view log_level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Error: return "ERROR";
        case LogLevel::Warn: return "WARN";
        case LogLevel::Info: return "INFO";
        case LogLevel::Debug: return "DEBUG";
    }
    return "";
}

void set_log_sink(LogSink sink) { g_sink.store(sink, std::memory_order_release); }

LogSink log_sink() { return g_sink.load(std::memory_order_acquire); }

void log_message(LogLevel level, std::string_view message) {
    // The pointer is loaded once, so a sink removed between test and call cannot lead to a call
    // through null.
    if (LogSink sink = log_sink()) {
        sink(level, message);
    }
}

void HeldLog::append(HeldLog&& other) {
    if (lines_.empty()) {
        lines_ = std::move(other.lines_);
    } else {
        lines_.insert(lines_.end(), std::make_move_iterator(other.lines_.begin()),
                      std::make_move_iterator(other.lines_.end()));
    }
    // Moving the strings one by one leaves their emptied shells in `other`; clearing prevents them
    // from being written as blank lines.
    other.lines_.clear();
}

void HeldLog::write() {
    for (const auto& [level, message] : lines_) log_message(level, message);
    lines_.clear();
}

}  // namespace quillmesh
