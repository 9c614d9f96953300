#pragma once

// Test helper of the process log: a log sink that keeps the lines the scanners
// write, so tests can check what was reported. Only for tests. It stands in the
// scanners' test namespace, beside their other helpers, since their tests use it.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.hpp"

namespace quillmesh::scanner::testing {

// Collects the log lines written while it lives.
class LogCapture {
public:
    LogCapture() {
        std::lock_guard lock(mutex());
        lines().clear();
        set_log_sink(&sink);
    }
    ~LogCapture() { set_log_sink(nullptr); }

    std::vector<std::string> warnings() const {
        std::lock_guard lock(mutex());
        std::vector<std::string> out;
        for (const auto& [level, text] : lines()) {
            if (level == LogLevel::Warn) out.push_back(text);
        }
        return out;
    }

private:
    static void sink(LogLevel level, std::string_view message) {
        std::lock_guard lock(mutex());
        lines().emplace_back(level, std::string(message));
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::pair<LogLevel, std::string>>& lines() {
        static std::vector<std::pair<LogLevel, std::string>> l;
        return l;
    }
};

}  // namespace quillmesh::scanner::testing
