#include "apps/cli/console.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace quillmesh::cli {

namespace {

std::mutex g_stdout_mutex;
int g_stdout_errno = 0;  // first failure's error number; 0 while all writes went through

void remember_stdout_failure(int error) {
    if (g_stdout_errno == 0) g_stdout_errno = error == 0 ? EIO : error;
}

// A pipe whose reader has gone reports POLLERR on the write end.
bool stdout_reader_gone() {
    pollfd fd{STDOUT_FILENO, 0, 0};
    return ::poll(&fd, 1, 0) == 1 && (fd.revents & POLLERR) != 0;
}

}  // namespace

void write_stdout(std::string_view text) {
    std::lock_guard lock(g_stdout_mutex);
    if (text.empty()) return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) remember_stdout_failure(errno);
}

int finish_stdout(int status) {
    std::lock_guard lock(g_stdout_mutex);
    errno = 0;
    if (std::fflush(stdout) != 0) remember_stdout_failure(errno);
    if (g_stdout_errno == 0 && std::ferror(stdout)) remember_stdout_failure(stdout_reader_gone() ? EPIPE : EIO);
    if (g_stdout_errno == 0) return status;
    if (g_stdout_errno != EPIPE) {
        write_stderr(fmt::format("Cannot write to standard output: {}\n", std::strerror(g_stdout_errno)));
    }
    return status == 0 ? 2 : status;
}

void write_stderr(std::string_view text) {
    // Standard error is unbuffered; one call keeps a line whole between threads.
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace quillmesh::cli
