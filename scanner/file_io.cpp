#include "scanner/file_io.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "log/log.hpp"
#include "repository_io/read.hpp"
#include "scanner/file_cache.hpp"
#include "scanner/paths.hpp"
#include "scanner/scan_roots.hpp"

namespace quillmesh::scanner {

namespace {

using repository_io::RepositoryFileFailure;

// A source file: opened, then refused unless what was opened lies inside the root of
// a scan in effect (a file swapped for a link after its folder was listed is not read
// wherever the link leads).
Outcome<std::string, RepositoryFileFailure> read_source(const std::filesystem::path& path, std::size_t max_bytes) {
    before_open(path);
    return repository_io::read_repository_file(path, nullptr, max_bytes, &opened_inside_scan_roots);
}

// A source file read before and unchanged since is answered from the cache in effect:
// one status call instead of opening and reading it. Manifests, read under the guards
// of a root, are always read afresh.
Outcome<std::string, RepositoryFileFailure> read_cached(const std::filesystem::path& path, std::size_t max_bytes) {
    FileCache* cache = active_file_cache();
    if (cache == nullptr) return read_source(path, max_bytes);
    timespec looked_at{};
    ::clock_gettime(CLOCK_REALTIME, &looked_at);
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0 || !S_ISREG(now.st_mode) || static_cast<std::size_t>(now.st_size) > max_bytes) {
        return read_source(path, max_bytes);
    }
    if (std::optional<std::string> held = cache->find(path.native(), now)) return std::move(*held);
    auto read = read_source(path, max_bytes);
    // Kept under the status seen before the read: should the file change in between,
    // the next look finds another status and reads it again.
    if (read.ok()) cache->keep(path.native(), now, looked_at, *read);
    return read;
}

Outcome<std::string, RepositoryFileFailure> read_guarded(const std::filesystem::path& path,
                                                         const std::filesystem::path* root, std::size_t max_bytes) {
    if (root == nullptr) return read_cached(path, max_bytes);
    const std::filesystem::path canonical_root = canonical_or_normal(*root);
    before_open(path);
    auto read = repository_io::read_repository_file(path, &canonical_root, max_bytes, &opened_inside_scan_roots);
    // Editors on Windows begin a manifest with a byte-order mark, which the ecosystems'
    // own tools pass over: every reader of a manifest gets the text after it.
    if (read.ok()) read->erase(0, read->size() - core::without_byte_order_mark(*read).size());
    return read;
}

Result<std::string> bytes_or_error(const std::filesystem::path& path,
                                   Outcome<std::string, RepositoryFileFailure> read) {
    if (read.ok()) return std::move(read).value();
    const RepositoryFileFailure& failure = read.error();
    const std::string reason = failure.kind == RepositoryFileFailure::Kind::System
                                   ? std::strerror(failure.error)
                                   : repository_io::repository_file_failure_text(failure);
    return Result<std::string>::failure(fmt::format("{}: {}", path_display(path), reason));
}

enum class Encoding : std::uint8_t { Utf8, Lossy };

Result<std::string> text_or_error(Outcome<std::string, RepositoryFileFailure> read,
                                  Encoding encoding = Encoding::Utf8) {
    if (!read.ok()) {
        const RepositoryFileFailure& failure = read.error();
        if (failure.kind != RepositoryFileFailure::Kind::System) {
            return Result<std::string>::failure(repository_io::repository_file_failure_text(failure));
        }
        return Result<std::string>::failure(fmt::format(
            "{} (os error {})", std::error_code(failure.error, std::generic_category()).message(), failure.error));
    }
    if (core::is_valid_utf8(*read)) return std::move(read).value();
    // A source written in a legacy encoding (a Latin-1 "é" in a comment) is still the
    // code its tools build: its imports are ASCII and read as well with each
    // ill-formed sequence replaced. A NUL byte besides marks no text at all (a video
    // segment named .ts, a UTF-16 file), which is not read.
    if (encoding == Encoding::Lossy && read->find('\0') == std::string::npos) return core::lossy_utf8(*read);
    return Result<std::string>::failure("stream did not contain valid UTF-8");
}

constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);

}  // namespace

Result<std::string> read_text_file(const std::filesystem::path& path) {
    return text_or_error(read_guarded(path, nullptr, kUnbounded), Encoding::Lossy);
}

Result<std::string> read_manifest_file(const std::filesystem::path& path, const std::filesystem::path& root) {
    return bytes_or_error(path, read_guarded(path, &root, repository_io::kMaxRepositoryFileBytes));
}

Result<std::string> read_manifest_text(const std::filesystem::path& path, const std::filesystem::path& root) {
    return text_or_error(read_guarded(path, &root, repository_io::kMaxRepositoryFileBytes));
}

void warn_unread_source(const std::filesystem::path& path, const std::string& reason) {
    log_warn("Failed to read {}: {}", path_display(path), reason);
}

bool entry_exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec;
}

}  // namespace quillmesh::scanner
