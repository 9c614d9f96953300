#pragma once

// Progress lines of the web page's analysis module. The core library performs no
// I/O of its own: the lines go to a sink that the native build leaves unset (so they
// vanish) and the WebAssembly build points at the browser console.

#include <string_view>

namespace quillmesh::core {

using LogSink = void (*)(std::string_view line);

// Replaces the sink; nullptr silences the lines again.
void set_log_sink(LogSink sink);
void log_line(std::string_view line);

}  // namespace quillmesh::core
