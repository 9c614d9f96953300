#include "scanner/file_io.hpp"

#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "config_io/read.hpp"
#include "core/utf8.hpp"
#include "scanner/paths.hpp"

namespace quillmesh::scanner {

namespace {

using config_io::RepositoryFileFailure;

Outcome<std::string, RepositoryFileFailure> read_guarded(const std::filesystem::path& path,
                                                         const std::filesystem::path* root, std::size_t max_bytes) {
    if (root == nullptr) return config_io::read_repository_file(path, nullptr, max_bytes);
    const std::filesystem::path canonical_root = canonical_or_normal(*root);
    return config_io::read_repository_file(path, &canonical_root, max_bytes);
}

Result<std::string> bytes_or_error(const std::filesystem::path& path,
                                   Outcome<std::string, RepositoryFileFailure> read) {
    if (read.ok()) return std::move(read).value();
    const RepositoryFileFailure& failure = read.error();
    const std::string reason = failure.kind == RepositoryFileFailure::Kind::System
                                   ? std::strerror(failure.error)
                                   : config_io::repository_file_failure_text(failure);
    return Result<std::string>::failure(fmt::format("{}: {}", path_display(path), reason));
}

Result<std::string> text_or_error(Outcome<std::string, RepositoryFileFailure> read) {
    if (!read.ok()) {
        const RepositoryFileFailure& failure = read.error();
        if (failure.kind != RepositoryFileFailure::Kind::System) {
            return Result<std::string>::failure(config_io::repository_file_failure_text(failure));
        }
        return Result<std::string>::failure(fmt::format(
            "{} (os error {})", std::error_code(failure.error, std::generic_category()).message(), failure.error));
    }
    if (!core::is_valid_utf8(*read)) return Result<std::string>::failure("stream did not contain valid UTF-8");
    return std::move(read).value();
}

constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
    return bytes_or_error(path, read_guarded(path, nullptr, kUnbounded));
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
    return text_or_error(read_guarded(path, nullptr, kUnbounded));
}

Result<std::string> read_manifest_file(const std::filesystem::path& path, const std::filesystem::path& root) {
    return bytes_or_error(path, read_guarded(path, &root, config_io::kMaxRepositoryFileBytes));
}

Result<std::string> read_manifest_text(const std::filesystem::path& path, const std::filesystem::path& root) {
    return text_or_error(read_guarded(path, &root, config_io::kMaxRepositoryFileBytes));
}

bool entry_exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec;
}

}  // namespace quillmesh::scanner
