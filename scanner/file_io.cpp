#include "scanner/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "scanner/paths.hpp"

namespace quillmesh::scanner {

namespace {

// Why a file could not be read: the system's error number, or 0 for an entry that is
// not a regular file (a FIFO, a socket, a device).
struct ReadFailure {
    int error = 0;
};

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The one reading routine behind both helpers.
Outcome<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return ReadFailure{errno};
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return ReadFailure{errno};
    if (S_ISDIR(info.st_mode)) return ReadFailure{EISDIR};
    if (!S_ISREG(info.st_mode)) return ReadFailure{0};
    std::string content;
    if (info.st_size > 0) content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ReadFailure{errno};
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

constexpr const char* kNotRegular = "not a regular file";

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
    auto read = read_regular_file(path);
    if (read.ok()) return std::move(read).value();
    const int error = read.error().error;
    return Result<std::string>::failure(
        fmt::format("{}: {}", path_display(path), error == 0 ? kNotRegular : std::strerror(error)));
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
    auto read = read_regular_file(path);
    if (!read.ok()) {
        const int error = read.error().error;
        if (error == 0) return Result<std::string>::failure(kNotRegular);
        return Result<std::string>::failure(
            fmt::format("{} (os error {})", std::error_code(error, std::generic_category()).message(), error));
    }
    if (!core::is_valid_utf8(*read)) return Result<std::string>::failure("stream did not contain valid UTF-8");
    return std::move(read).value();
}

bool entry_exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec;
}

}  // namespace quillmesh::scanner
