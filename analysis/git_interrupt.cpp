// Ctrl-C and termination while worktrees exist.
//
// SIGINT (Ctrl-C), SIGTERM (a CI job's timeout, `kill`) and SIGHUP (a closed terminal)
// are handled alike. The handler only writes the signal's number to a pipe
// (async-signal-safe). A thread of our own reads it, removes the live worktrees under the
// registry's lock with the ordinary removal (git_registry.hpp), and then ends the process
// as the signal would have, or hands the signal to the handler that was installed before
// ours.

#include "analysis/git_interrupt.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "analysis/git_registry.hpp"

namespace quillmesh::analysis::detail {

namespace {

constexpr int kGuardedSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kGuardedCount = sizeof kGuardedSignals / sizeof kGuardedSignals[0];

int interrupt_pipe[2] = {-1, -1};
struct sigaction previous_actions[kGuardedCount];

extern "C" void on_interrupt(int signal_number) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal_number);
    (void)!::write(interrupt_pipe[1], &byte, 1);
    errno = saved;
}

void interrupt_thread() {
    for (;;) {
        unsigned char byte = 0;
        const ssize_t got = ::read(interrupt_pipe[0], &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        const int signal_number = byte;
        std::size_t slot = 0;
        while (slot < kGuardedCount && kGuardedSignals[slot] != signal_number) ++slot;
        if (slot == kGuardedCount) continue;

        Registry& reg = registry();
        std::lock_guard<std::mutex> guard(reg.lock);
        for (auto& [id, worktree] : reg.live) {
            remove_locked(worktree);
            release_owner_lock(worktree.owner_lock);
        }
        reg.live.clear();

        const struct sigaction& prev = previous_actions[slot];
        const bool has_handler =
            (prev.sa_flags & SA_SIGINFO) != 0 || (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN);
        if (has_handler) {
            if ((prev.sa_flags & SA_SIGINFO) != 0) {
                siginfo_t info;
                std::memset(&info, 0, sizeof info);
                info.si_signo = signal_number;
                prev.sa_sigaction(signal_number, &info, nullptr);
            } else {
                prev.sa_handler(signal_number);
            }
            continue;
        }
        ::sigaction(signal_number, &prev, nullptr);
        ::kill(::getpid(), signal_number);
        for (;;) ::pause();  // the process is ending
    }
}

}  // namespace

void install_interrupt_guard() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (::pipe2(interrupt_pipe, O_CLOEXEC) != 0) return;
        ::fcntl(interrupt_pipe[1], F_SETFL, ::fcntl(interrupt_pipe[1], F_GETFL) | O_NONBLOCK);
        try {
            std::thread(interrupt_thread).detach();
        } catch (const std::system_error&) {
            ::close(interrupt_pipe[0]);
            ::close(interrupt_pipe[1]);
            return;
        }
        for (std::size_t slot = 0; slot < kGuardedCount; ++slot) {
            const int signal_number = kGuardedSignals[slot];
            struct sigaction current;
            if (::sigaction(signal_number, nullptr, &current) != 0) continue;
            // A process started with the signal ignored (SIGINT in a background job,
            // SIGHUP under nohup) keeps ignoring it.
            if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;
            struct sigaction action;
            std::memset(&action, 0, sizeof action);
            action.sa_handler = on_interrupt;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            ::sigaction(signal_number, &action, &previous_actions[slot]);
        }
    });
}

}  // namespace quillmesh::analysis::detail
