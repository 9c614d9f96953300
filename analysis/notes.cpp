/*
 * Sends analysis warnings to the process log.
 */
#include "analysis/notes.hpp"

#include "log/log.hpp"

namespace quillmesh::analysis {

// Passed as an argument, so braces in `message` stay literal.
void warn(std::string_view message) { log_warn("{}", message); }

}  // namespace quillmesh::analysis
