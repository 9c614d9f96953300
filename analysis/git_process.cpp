// Spawning git: the cleaned environment, the pipes and the wait. See git_process.hpp.

#include "analysis/git_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "core/ascii.hpp"
#include "core/utf8.hpp"

// POSIX leaves this declaration to the program. The code below copies from it and hands the copy
// to the child, so this process's own environment stays as it is.
extern char** environ;

namespace quillmesh::analysis::detail {

namespace fs = std::filesystem;

namespace {

// The environment of every git child: ours without the variables a hook exports,
// which would point git at another repository, index or prefix than `-C` names.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
    // GIT_TERMINAL_PROMPT is dropped too because it is added again below with the value 0;
    // otherwise the child could receive two entries of that name.
    static constexpr std::string_view kRemoved[] = {"GIT_DIR",    "GIT_WORK_TREE",  "GIT_INDEX_FILE",
                                                    "GIT_PREFIX", "GIT_COMMON_DIR", "GIT_TERMINAL_PROMPT"};
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // Whole names are compared, so GIT_DIR does not also remove a longer name that starts with
        // it. An entry without '=' counts as all name.
        const std::string_view name = text.substr(0, text.find('='));
        bool removed = false;
        for (const auto r : kRemoved) removed = removed || name == r;
        if (!removed) env.emplace_back(text);
    }
    env.emplace_back("GIT_TERMINAL_PROMPT=0");
    // Added last, after the filter, so our own code can still set a removed name such as
    // GIT_INDEX_FILE.
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Owns both ends of a pipe and closes what is still open on destruction. Copying is disabled
// because a second owner would close the same number again, perhaps after another thread had got
// it for a new file.
class FdPair {
public:
    FdPair() = default;
    FdPair(const FdPair&) = delete;
    FdPair& operator=(const FdPair&) = delete;
    ~FdPair() {
        close_read();
        close_write();
    }
    // Close-on-exec, so children spawned by other threads never hold our ends open.
    bool open() { return ::pipe2(fds_, O_CLOEXEC) == 0; }
    int read_end() const { return fds_[0]; }
    int write_end() const { return fds_[1]; }
    void close_read() { close_fd(fds_[0]); }
    void close_write() { close_fd(fds_[1]); }

private:
    // Resets the caller's field to -1, so an early close_write followed by the destructor closes
    // the descriptor once.
    static void close_fd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int fds_[2] = {-1, -1};
};

// Reads both pipes until both reach end of file, so a child that fills one of them
// never blocks while we wait on the other.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
    // Neither end may be read to its end alone, so poll waits on both and each pass takes at most
    // one buffer from each ready pipe.
    struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            // Tests for any event, not just POLLIN: a pipe whose writer has gone may report only a
            // hang-up, and the read is what then finds the end of file.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                // poll skips entries with a negative descriptor, so the finished pipe no longer
                // wakes the loop. The descriptor itself stays open here, since the FdPair of
                // run_child closes it.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

}  // namespace

// Starts the child, closes our write ends, drains both pipes and only then waits. Waiting first
// could hang: a child blocked on a full pipe does not exit.
ChildRun run_child(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
    ChildRun run;
    FdPair out_pipe;
    FdPair err_pipe;
    if (!out_pipe.open() || !err_pipe.open()) {
        run.spawn_error = errno;
        return run;
    }

    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env = child_environment(extra_env);
    // The pointers refer into env, so env must be complete before they are taken and must outlive
    // the spawn. The same holds for argv and args.
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copies made by dup2 lose the close-on-exec flag, so descriptors 1 and 2 survive in git
    // while the original pipe ends close.
    posix_spawn_file_actions_adddup2(&actions, out_pipe.write_end(), 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe.write_end(), 2);

    // The front end ignores SIGPIPE; git should not inherit that, nor any signal mask
    // of the calling thread.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigmask(&attr, &empty);
    // The two calls above merely store their sets; without these flags the spawn would ignore
    // them.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    // The error number is the return value; errno is not the place to look.
    const int rc = ::posix_spawnp(&pid, "git", &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // As long as we hold a write end ourselves, the read end never reports end of file and drain
    // would not return.
    out_pipe.close_write();
    err_pipe.close_write();
    if (rc != 0) {
        run.spawn_error = rc;
        return run;
    }

    drain(out_pipe.read_end(), err_pipe.read_end(), run.out, run.err);

    int status = 0;
    // A signal handled in this thread can interrupt the wait, which is then repeated. After
    // another error the exit status is unknown, so the run counts as failed.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            run.exited = false;
            run.success = false;
            return run;
        }
    }
    run.exited = WIFEXITED(status);
    // The status macro has meaning only after a normal exit. Exit code 128 gives exited, 128 and
    // no success; death by SIGTERM gives not exited and -1.
    run.exit_status = run.exited ? WEXITSTATUS(status) : -1;
    run.success = run.exited && run.exit_status == 0;
    return run;
}

// With -C git changes to the repository folder first, so relative paths among the arguments are
// taken from there.
std::vector<std::string> git_command(const fs::path& repo, std::vector<std::string> args) {
    std::vector<std::string> full{"git", "-C", repo.string()};
    for (auto& a : args) full.push_back(std::move(a));
    return full;
}

// A spawn error is looked at first, because then no child ran and there is no error text to
// search.
GitError error_of(const ChildRun& run) {
    if (run.spawn_error != 0) {
        if (run.spawn_error == ENOENT) return GitError::not_installed();
        return GitError::failed(std::generic_category().message(run.spawn_error));
    }
    std::string err = core::lossy_utf8(run.err);
    if (err.find("not a git repository") != std::string::npos) return GitError::not_a_repository();
    return GitError::failed(std::string(core::trim_ascii_space(err)));
}

// Output is returned untrimmed, so callers deal with the final line break. Whatever a successful
// git wrote to standard error is dropped.
GitResult<std::string> run_git(const fs::path& repo, std::vector<std::string> args) {
    const ChildRun child = run_child(git_command(repo, std::move(args)));
    if (child.spawn_error != 0 || !child.success) return error_of(child);
    return core::lossy_utf8(child.out);
}

}  // namespace quillmesh::analysis::detail
