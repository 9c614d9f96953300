/*
 * Forwards each progress line to one process-wide sink and drops it while none is set.
 */
#include "core/page/log_sink.hpp"

namespace quillmesh::core {
namespace {
LogSink g_sink = nullptr;
}  // namespace

void set_log_sink(LogSink sink) { g_sink = sink; }

void log_line(std::string_view line) {
    if (g_sink != nullptr) g_sink(line);
}

}  // namespace quillmesh::core
