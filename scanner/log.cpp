/*
 * Keeps the installed log sink in one atomic pointer, which setting, querying and sending a line
 * all go through, so worker threads can log while the front end installs or removes it.
 */
#include "scanner/log.hpp"

#include <atomic>

namespace quillmesh::scanner {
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
    // Reached only for a value that is none of the enumerators.
    return "";
}

void set_log_sink(LogSink sink) { g_sink.store(sink, std::memory_order_release); }

LogSink log_sink() { return g_sink.load(std::memory_order_acquire); }

void log_message(LogLevel level, std::string_view message) {
    // The pointer is loaded once, so a sink removed meanwhile cannot turn into a null call between
    // test and use.
    if (LogSink sink = log_sink()) {
        sink(level, message);
    }
}

}  // namespace quillmesh::scanner
