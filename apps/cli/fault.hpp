#pragma once

// Internal faults: an exception that escapes, on any thread, ends the run with one
// message on standard error and status 101. No input reaches this; it marks a bug.

#include <string_view>

namespace quillmesh::cli {

inline constexpr int kInternalFaultStatus = 101;

// Ignores SIGPIPE (a closed reader then shows as a failed write) and routes
// std::terminate, which an exception escaping a thread reaches, to `internal_fault`.
void install_fault_handlers();

// Writes "quillmesh: internal error: {what}" and ends the process with status 101.
[[noreturn]] void internal_fault(std::string_view what);

}  // namespace quillmesh::cli
