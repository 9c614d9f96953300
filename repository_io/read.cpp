/*
 * Reads files under a size bound and reports why one can't be had. Both readers open the file
 * first and then examine the open descriptor, so the checks and the reading concern the same file
 * even if the path is changed meanwhile. read_whole_file also takes pipes and insists on UTF-8,
 * while read_repository_file takes regular files only, can confine them to a root and returns the
 * bytes unchecked. The latter reports a kind and an error number, which
 * repository_file_failure_text turns into words.
 */
#include "repository_io/read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace quillmesh::repository_io {

namespace {

std::string os_error_text(int error) { return std::generic_category().message(error); }

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path, std::size_t max_bytes) {
    // O_NONBLOCK: opening a named pipe would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Error{os_error_text(errno)};
    // Once the file is open, failures go through here so that the descriptor is closed. The reason
    // is built before the call, so close can't overwrite the errno it is made from.
    const auto fail = [fd](std::string reason) {
        ::close(fd);
        return Result<std::string>(Error{std::move(reason)});
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(os_error_text(errno));
    // Opening a directory read-only succeeds, so it has to be caught here to get the system's own
    // wording.
    if (S_ISDIR(info.st_mode)) return fail(os_error_text(EISDIR));
    if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) return fail("not a regular file");
    // Shifting by 20 divides by 1,048,576, so 16,777,216 bytes give "16 MiB"; a bound that isn't a
    // whole number of MiB is rounded down in the text.
    const std::string too_large = fmt::format("larger than {} MiB", max_bytes >> 20);
    if (S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) > max_bytes) return fail(too_large);
    // A pipe is read as it comes: waiting for its writer, and at its end once no writer
    // is left.
    if (S_ISFIFO(info.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::string text;
    // The size was checked against the bound above, so a huge file can't cause a huge reservation.
    // A pipe has no size to go by.
    if (S_ISREG(info.st_mode)) text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the read before any data came; nothing is lost by trying again.
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        if (n == 0) break;
        // A pipe, or a file that grows while it is read, is held to the same bound.
        if (text.size() + static_cast<std::size_t>(n) > max_bytes) return fail(too_large);
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Checked on the whole text, because a character of several bytes may be split between two
    // reads. The descriptor is already closed, so this returns the error directly instead of
    // through fail.
    if (!core::is_valid_utf8(text)) return Error{"stream did not contain valid UTF-8"};
    return text;
}

std::optional<std::filesystem::path> real_path_of_descriptor(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    // readlink cuts a long path without saying so and adds no terminator, so a completely filled
    // buffer counts as failure. Targets that aren't paths, such as "pipe:[123]", don't start with
    // '/'.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size() || buffer[0] != '/') return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    // Linux adds this suffix once the file's name is gone. A file really named that way also
    // yields nothing.
    if (buffer.ends_with(" (deleted)")) return std::nullopt;
    return std::filesystem::path(std::move(buffer));
}

namespace {

// Owns the descriptor and closes it on every way out of the scope. It can't be copied, since two
// owners would close the same number twice; a negative value from a failed open is held but not
// closed.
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

// Both are canonical: `inner` is `root` or lies below it, by whole components.
bool canonical_within(const std::string& inner, const std::string& root) {
    // The root directory already ends in '/', so the test below would look one character too far:
    // for "/etc" it would find 'e' at index 1.
    if (root == "/") return true;
    // With the root "/work/app", "/work/app/x" has '/' at index 9 and passes, while "/work/app2/x"
    // has '2' there and does not.
    return inner == root || (inner.size() > root.size() && inner.starts_with(root) && inner[root.size()] == '/');
}

}  // namespace

Outcome<std::string, RepositoryFileFailure> read_repository_file(const std::filesystem::path& path,
                                                                 const std::filesystem::path* canonical_root,
                                                                 std::size_t max_bytes, OpenedFileCheck admits) {
    using Kind = RepositoryFileFailure::Kind;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    // The error number is copied into the result before the Descriptor is destroyed, so closing
    // can't change it.
    if (fd.get() < 0) return RepositoryFileFailure{Kind::System, errno};
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return RepositoryFileFailure{Kind::System, errno};
    if (S_ISDIR(info.st_mode)) return RepositoryFileFailure{Kind::System, EISDIR};
    if (!S_ISREG(info.st_mode)) return RepositoryFileFailure{Kind::NotRegularFile, 0};
    if (canonical_root != nullptr) {
        // The opened file's own path: no link can be swapped in between the check and
        // the read.
        std::optional<std::filesystem::path> real = real_path_of_descriptor(fd.get());
        // If the kernel gives no path, the name is resolved instead. If that fails too, `real`
        // stays empty and the file is refused below.
        if (!real) {
            std::error_code ec;
            std::filesystem::path resolved = std::filesystem::canonical(path, ec);
            if (!ec) real = std::move(resolved);
        }
        if (!real || !canonical_within(real->native(), canonical_root->native())) {
            return RepositoryFileFailure{Kind::OutsideRoot, 0};
        }
    }
    // Runs with or without a root, and its refusal is reported as OutsideRoot as well.
    if (admits != nullptr && !admits(fd.get(), path)) return RepositoryFileFailure{Kind::OutsideRoot, 0};
    // A file of exactly max_bytes is accepted. Passing this check also limits what is reserved
    // below.
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
        return RepositoryFileFailure{Kind::TooLarge, 0};
    }
    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return RepositoryFileFailure{Kind::System, errno};
        }
        if (n == 0) break;
        // A file that grows while it is read is held to the same bound.
        if (content.size() + static_cast<std::size_t>(n) > max_bytes) return RepositoryFileFailure{Kind::TooLarge, 0};
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

std::string repository_file_failure_text(const RepositoryFileFailure& failure) {
    using Kind = RepositoryFileFailure::Kind;
    switch (failure.kind) {
        case Kind::System: return os_error_text(failure.error);
        case Kind::NotRegularFile: return "not a regular file";
        case Kind::TooLarge: return fmt::format("larger than {} MiB", kMaxRepositoryFileBytes >> 20);
        case Kind::OutsideRoot: return "a symbolic link leads outside the workspace";
    }
    // Reached only if `kind` holds none of the listed values. With no default in the switch,
    // compilers can warn when a new kind is left out.
    return os_error_text(failure.error);
}

}  // namespace quillmesh::repository_io
