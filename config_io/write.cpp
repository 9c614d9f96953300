#include "config_io/write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace quillmesh::config_io {

namespace {

std::string os_error_text(int error) { return std::generic_category().message(error); }

}  // namespace

Status write_whole_file(const std::filesystem::path& target, std::string_view text) {
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";

    // The new file is renamed over the target, which replaces whatever entry stands
    // there: only a regular file that its user may write is replaced. A named pipe or a
    // device (even /dev/null, as root) would otherwise become a plain file, and a
    // read-only file would be replaced by anyone who may write its folder. An existing
    // file keeps its mode; a new file gets the usual 0666 & ~umask.
    mode_t mode = 0666;
    struct stat existing {};
    bool replacing = ::lstat(target.c_str(), &existing) == 0;
    if (replacing) {
        if (S_ISLNK(existing.st_mode)) return Error{std::string(kSymbolicLinkTarget)};
        if (S_ISDIR(existing.st_mode)) return Error{os_error_text(EISDIR)};
        if (!S_ISREG(existing.st_mode)) return Error{"not a regular file"};
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return Error{os_error_text(errno)};
        mode = existing.st_mode & 07777;
    }

    static std::atomic<unsigned> sequence{0};
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = folder / fmt::format(".{}.{}.{}.tmp", target.filename().string(), ::getpid(), sequence++);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) return Error{os_error_text(errno)};
    }
    if (fd < 0) return Error{os_error_text(EEXIST)};
    if (replacing) ::fchmod(fd, mode);  // the umask must not narrow an existing file's mode

    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return Status(Error{os_error_text(error)});
    };
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return Error{os_error_text(error)};
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return Error{os_error_text(error)};
    }
    return ok_status();
}

namespace {

// A configuration file replaced whole, never through a link, with a message naming
// the link.
Status write_config_file(const std::filesystem::path& target, std::string_view text) {
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(target, error))) {
        return Error{
            fmt::format("{} is a symbolic link; the configuration is not written through it", target.string())};
    }
    return write_whole_file(target, text);
}

}  // namespace

Result<std::string> serialize_config(const ConfigFile& config, ConfigFormat format) {
    if (format == ConfigFormat::Json) return config_to_json(config);
    return config_to_yaml(config);
}

Status save_config(const ConfigFile& config, const std::filesystem::path& path) {
    Result<ConfigFormat> format = config_format_for_file(path);
    if (!format) return format.error();
    Result<std::string> text = serialize_config(config, *format);
    if (!text) return text.error();
    return write_config_file(path, *text);
}

Result<std::filesystem::path> save_config_to_path(const ConfigFile& config, const std::filesystem::path& path,
                                                  ConfigFormat format) {
    std::filesystem::path target = path;
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        target = path / (format == ConfigFormat::Json ? "quillmesh.json" : "quillmesh.yaml");
    }
    Result<std::string> text = serialize_config(config, format);
    if (!text) return text.error();
    Status status = write_config_file(target, *text);
    if (!status) return status.error();
    return target;
}

Result<std::filesystem::path> create_default_config(const std::filesystem::path& directory) {
    std::filesystem::path target = directory / "quillmesh.yaml";
    Status status = save_config(ConfigFile{}, target);
    if (!status) return status.error();
    return target;
}

}  // namespace quillmesh::config_io
