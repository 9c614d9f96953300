#pragma once

// Writing to the console. Text that comes from scanned repositories (file names,
// statements, error messages naming paths) may hold control characters that would
// move the cursor, recolour or fake lines on a terminal; `escape_control_chars` makes
// them visible before any console printer shows them. Standard output is written
// through `write_stdout`, whose failures decide the exit status at the end of the run.

#include <string>
#include <string_view>

#include "core/utf8.hpp"

namespace quillmesh::cli {

// C0 controls other than tab, DEL and C1 controls written as "\x1b" / "\u{85}";
// invalid UTF-8 bytes replaced by U+FFFD. Everything else is kept as it is.
using core::escape_control_chars;

// Writes to standard output. A failure is remembered (the first one's error number)
// and decides the run's status in `finish_stdout`.
void write_stdout(std::string_view text);

// Flushes standard output and turns a failed write into the run's exit status:
// the status unchanged when every write went through; a closed reader (broken
// pipe) ends the run quietly with 2 unless the status already marks a failure; any
// other failure is reported on standard error and gives 2 unless the status is
// already non-zero. Never 0 after a lost write.
int finish_stdout(int status);

// Writes to standard error directly, bypassing the logger (shown under -q too).
void write_stderr(std::string_view text);

}  // namespace quillmesh::cli
