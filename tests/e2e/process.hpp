#pragma once

// Runs the built executable as a child process and collects what it wrote, for the
// end-to-end tests. Header-only: each test file includes it.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qm_e2e {

namespace fs = std::filesystem;

inline const std::string kExe = QM_EXE;

enum class StdoutMode {
    Pipe,        // captured
    DevFull,     // every write fails with ENOSPC
    ClosedPipe,  // a pipe whose reader is already gone
};

// Built with the setters below, e.g. RunOptions().in(dir).with_env("NO_COLOR", "1").
struct RunOptions {
    fs::path cwd;
    // Variables set (value) or removed (nullopt) in the child's environment.
    std::map<std::string, std::optional<std::string>> env;
    StdoutMode stdout_mode = StdoutMode::Pipe;
    bool stderr_terminal = false;         // standard error on a pseudo-terminal
    std::optional<rlim_t> address_space;  // the most memory the child may map, as prlimit --as sets it
    std::string argv0 = kExe;             // the name the program is started under

    RunOptions& in(const fs::path& dir) {
        cwd = dir;
        return *this;
    }
    RunOptions& with_env(const std::string& name, std::optional<std::string> value) {
        env[name] = std::move(value);
        return *this;
    }
    RunOptions& with_stdout(StdoutMode mode) {
        stdout_mode = mode;
        return *this;
    }
    RunOptions& on_terminal() {
        stderr_terminal = true;
        return *this;
    }
    RunOptions& with_address_space(rlim_t bytes) {
        address_space = bytes;
        return *this;
    }
    RunOptions& named(std::string name) {
        argv0 = std::move(name);
        return *this;
    }
};

struct RunResult {
    int status = -1;  // exit status; 128 + signal number when killed by a signal
    std::string out;
    std::string err;
};

inline void read_all(std::vector<int> fds, std::vector<std::string*> sinks) {
    std::vector<bool> open(fds.size(), true);
    std::size_t remaining = fds.size();
    char buffer[65536];
    while (remaining > 0) {
        std::vector<pollfd> polls;
        std::vector<std::size_t> index;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (open[i]) {
                polls.push_back(pollfd{fds[i], POLLIN, 0});
                index.push_back(i);
            }
        }
        if (::poll(polls.data(), polls.size(), 30000) <= 0) throw std::runtime_error("child output timed out");
        for (std::size_t k = 0; k < polls.size(); ++k) {
            if (polls[k].revents == 0) continue;
            const ssize_t n = ::read(polls[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[index[k]]->append(buffer, static_cast<std::size_t>(n));
            } else {
                // EOF, or EIO on a pseudo-terminal whose other side has closed.
                open[index[k]] = false;
                --remaining;
            }
        }
    }
}

inline RunResult run_quillmesh(const std::vector<std::string>& args, const RunOptions& options = {}) {
    int out_pipe[2];
    int err_pipe[2] = {-1, -1};
    int master = -1;
    int slave = -1;
    if (::pipe(out_pipe) != 0) throw std::runtime_error("pipe");
    if (options.stderr_terminal) {
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    } else if (::pipe(err_pipe) != 0) {
        throw std::runtime_error("pipe");
    }
    if (options.stdout_mode == StdoutMode::ClosedPipe) {
        ::close(out_pipe[0]);
        out_pipe[0] = -1;
    }

    // The child runs on the processor this thread is on, which waits for it. These tests
    // check what the executable writes for fixtures of a few files, where its pool of
    // worker threads, one per processor, only spins and yields, taking processors from
    // the suites beside them: pinned, these suites used 123 processor-seconds under
    // `ctest -j8` instead of 172. Each scanner's parallel work is tested on all
    // processors in its unit tests.
    const int processor = ::sched_getcpu();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        if (processor >= 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(processor, &one);
            (void)::sched_setaffinity(0, sizeof one, &one);
        }
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) _exit(127);
        if (options.address_space) {
            const rlimit limit{*options.address_space, *options.address_space};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
        }
        for (const auto& [name, value] : options.env) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        if (options.stdout_mode == StdoutMode::DevFull) {
            int full = ::open("/dev/full", O_WRONLY);
            ::dup2(full, 1);
        } else {
            ::dup2(out_pipe[1], 1);
        }
        ::dup2(options.stderr_terminal ? slave : err_pipe[1], 2);
        std::vector<std::string> argv_storage{options.argv0};
        argv_storage.insert(argv_storage.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_storage) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(kExe.c_str(), argv.data());
        _exit(127);
    }

    ::close(out_pipe[1]);
    if (options.stderr_terminal) {
        ::close(slave);
    } else {
        ::close(err_pipe[1]);
    }
    RunResult result;
    std::vector<int> fds;
    std::vector<std::string*> sinks;
    if (out_pipe[0] >= 0) {
        fds.push_back(out_pipe[0]);
        sinks.push_back(&result.out);
    }
    fds.push_back(options.stderr_terminal ? master : err_pipe[0]);
    sinks.push_back(&result.err);
    read_all(fds, sinks);
    for (int fd : fds) ::close(fd);

    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return result;
}

// A fresh folder below the system temporary directory, removed with its content.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "qm-e2e-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }

    void write(const fs::path& relative, const std::string& text) const {
        const fs::path target = path_ / relative;
        fs::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << text;
    }

    std::optional<std::string> read(const fs::path& relative) const {
        std::ifstream in(path_ / relative, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    fs::path path_;
};

}  // namespace qm_e2e
