#pragma once

// Bounded reading of files whose content the tool does not control: the repository's
// own files, read by the scanners and the configuration reader, and the run reports
// `diff` compares.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace quillmesh::repository_io {

// The whole file as UTF-8 text, or the reason it cannot be had: the operating system's
// text ("Is a directory", "No such file or directory"), "not a regular file", "larger
// than {} MiB" or "stream did not contain valid UTF-8". A regular file or a pipe is
// read (`quillmesh diff <(...) <(...)` works as well as two files; a named pipe nobody
// writes to reads as empty); a device such as /dev/zero is not, and neither file nor
// pipe is read past `max_bytes`, so no input can make the reader grow without bound.
// `diff` reads its run reports through it.
Result<std::string> read_whole_file(const std::filesystem::path& path, std::size_t max_bytes);

// Files a repository provides (its configuration, its manifests) come from whoever
// wrote the repository, so they are read under guards: opened without waiting (a FIFO
// never holds a run waiting for a writer), only when they are regular files (never a
// device such as /dev/zero), only up to a size no real one comes near, and, given a
// root, only when the file resolves inside it, so that a link cannot bring a private
// key or /proc/self/environ into an error message or a report.

// Most bytes a configuration file or manifest may hold.
inline constexpr std::size_t kMaxRepositoryFileBytes = std::size_t{16} << 20;

struct RepositoryFileFailure {
    enum class Kind { System, NotRegularFile, TooLarge, OutsideRoot };
    Kind kind = Kind::System;
    int error = 0;  // System: the error number
};

// A further check of the file just opened from `path`, as `fd`: false refuses it as
// lying outside the root.
using OpenedFileCheck = bool (*)(int fd, const std::filesystem::path& path);

// The bytes of `path`. With `canonical_root` (a canonical path), the file's real
// path, read from the opened file itself, must be the root or lie below it;
// otherwise nothing is read. Nor when `admits` refuses the opened file. A file larger
// than `max_bytes` is not read either.
Outcome<std::string, RepositoryFileFailure> read_repository_file(const std::filesystem::path& path,
                                                                 const std::filesystem::path* canonical_root = nullptr,
                                                                 std::size_t max_bytes = kMaxRepositoryFileBytes,
                                                                 OpenedFileCheck admits = nullptr);

// "not a regular file", "larger than 16 MiB", "a symbolic link leads outside the
// workspace", or for System the operating system's text ("Is a directory").
std::string repository_file_failure_text(const RepositoryFileFailure& failure);

// The real path of an open file as the kernel knows it, or nothing when it cannot
// say (no /proc, a deleted file).
std::optional<std::filesystem::path> real_path_of_descriptor(int fd);

}  // namespace quillmesh::repository_io
