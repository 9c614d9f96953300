#include "analysis/git.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "core/utf8.hpp"

extern char** environ;

namespace quillmesh::analysis {

namespace fs = std::filesystem;

namespace {

// ---- Text -----------------------------------------------------------------------------

std::string_view trim(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

// ---- Child process ----------------------------------------------------------------------

struct ChildRun {
    int spawn_error = 0;  // errno when the child could not be started
    bool success = false;
    bool exited = false;  // ended normally (not by a signal)
    int exit_status = 0;
    std::string out;
    std::string err;
};

// The environment of every git child: ours without the variables a hook exports,
// which would point git at another repository, index or prefix than `-C` names.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
    static constexpr std::string_view kRemoved[] = {"GIT_DIR",    "GIT_WORK_TREE",  "GIT_INDEX_FILE",
                                                    "GIT_PREFIX", "GIT_COMMON_DIR", "GIT_TERMINAL_PROMPT"};
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool removed = false;
        for (const auto r : kRemoved) removed = removed || name == r;
        if (!removed) env.emplace_back(text);
    }
    env.emplace_back("GIT_TERMINAL_PROMPT=0");
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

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
    static void close_fd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int fds_[2] = {-1, -1};
};

// Reads both pipes until both reach end of file, so a child that fills one of them
// never blocks while we wait on the other.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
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
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

// `extra_env` ("NAME=value") is added after the cleaned environment: only our own code
// sets variables such as GIT_INDEX_FILE, never the caller's environment.
ChildRun run_child(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {}) {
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
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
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
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, "git", &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    out_pipe.close_write();
    err_pipe.close_write();
    if (rc != 0) {
        run.spawn_error = rc;
        return run;
    }

    drain(out_pipe.read_end(), err_pipe.read_end(), run.out, run.err);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            run.exited = false;
            run.success = false;
            return run;
        }
    }
    run.exited = WIFEXITED(status);
    run.exit_status = run.exited ? WEXITSTATUS(status) : -1;
    run.success = run.exited && run.exit_status == 0;
    return run;
}

std::vector<std::string> git_command(const fs::path& repo, std::vector<std::string> args) {
    std::vector<std::string> full{"git", "-C", repo.string()};
    for (auto& a : args) full.push_back(std::move(a));
    return full;
}

GitError error_of(const ChildRun& run) {
    if (run.spawn_error != 0) {
        if (run.spawn_error == ENOENT) return GitError::not_installed();
        return GitError::failed(std::generic_category().message(run.spawn_error));
    }
    std::string err = core::lossy_utf8(run.err);
    if (err.find("not a git repository") != std::string::npos) return GitError::not_a_repository();
    return GitError::failed(std::string(trim(err)));
}

GitResult<std::string> run(const fs::path& repo, std::vector<std::string> args) {
    const ChildRun child = run_child(git_command(repo, std::move(args)));
    if (child.spawn_error != 0 || !child.success) return error_of(child);
    return core::lossy_utf8(child.out);
}

// ---- Worktrees --------------------------------------------------------------------------

struct LiveWorktree {
    fs::path repo;
    fs::path path;           // the checkout
    fs::path private_dir;    // its mkdtemp parent
    fs::path admin_dir;      // git's record of it (.git/worktrees/NAME); empty when unknown
    bool git_record = true;  // false for a private checkout, which git knows nothing of
    int owner_lock = -1;     // held open and locked while the folder is ours; see below
    std::string place;       // what messages call the revision checked out; empty: nothing
};

void release_owner_lock(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The process-wide worktree lock and what it guards: every worktree that exists now.
// Deliberately never destroyed, since the interrupt thread may use it while the process
// is ending.
struct Registry {
    std::mutex lock;
    std::map<std::uint64_t, LiveWorktree> live;
};

Registry& registry() {
    static Registry* instance = new Registry();
    return *instance;
}

std::atomic<std::uint64_t> worktree_seq{0};

bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// Deletes what the open folder `folder` holds (and closes it), each entry by its name
// in its folder: one call per file, with no path looked up from the root again and no
// status asked where the listing tells the kind. A link is removed, never followed.
// False when something could not be removed.
bool delete_contents(int folder) {
    DIR* listing = ::fdopendir(folder);
    if (listing == nullptr) {
        ::close(folder);
        return false;
    }
    bool complete = true;
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) {
            if (::unlinkat(folder, name, 0) != 0 && errno != ENOENT) complete = false;
            continue;
        }
        const int inner = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0) {
            // Not a folder after all (a kind the listing did not tell), or gone.
            if (::unlinkat(folder, name, 0) != 0 && errno != ENOENT) complete = false;
            continue;
        }
        if (!delete_contents(inner)) complete = false;
        if (::unlinkat(folder, name, AT_REMOVEDIR) != 0 && errno != ENOENT) complete = false;
    }
    ::closedir(listing);
    return complete;
}

// Deletes a folder tree. Two threads may delete the same tree at once (a Ctrl-C while a
// worker removes its checkout), and then one of them finds entries vanishing under it;
// a few more passes finish what the other left.
void delete_tree(const fs::path& path) {
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0 && delete_contents(folder) && ::rmdir(path.c_str()) == 0) return;
    for (int attempt = 0; attempt < 3 && entry_exists(path); ++attempt) {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
}

// The folder in which git records a worktree, read from the worktree's `.git` file
// ("gitdir: <repo>/.git/worktrees/NAME"). Trusted only when it is a folder directly
// inside a "worktrees" folder and its own `gitdir` file points back at this checkout,
// so nothing but our own record is ever deleted; otherwise empty.
fs::path read_admin_dir(const fs::path& checkout) {
    const auto first_line = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::string line;
        std::getline(in, line);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    };
    constexpr std::string_view kPrefix = "gitdir: ";
    const std::string link = first_line(checkout / ".git");
    if (link.rfind(kPrefix, 0) != 0) return {};
    const fs::path admin = fs::path(link.substr(kPrefix.size())).lexically_normal();
    if (!admin.is_absolute() || admin.parent_path().filename() != "worktrees") return {};
    const fs::path back = fs::path(first_line(admin / "gitdir")).lexically_normal();
    if (back != (checkout / ".git").lexically_normal()) return {};
    return admin;
}

// Drops git's record of a worktree whose files are gone; the caller holds the lock.
// This is what `git worktree remove` does after deleting the files. When the record is
// unknown or cannot be deleted, `git worktree prune` drops every record whose checkout
// has vanished, ours among them.
void remove_record_locked(const LiveWorktree& worktree) {
    if (!worktree.admin_dir.empty()) {
        std::error_code ec;
        fs::remove_all(worktree.admin_dir, ec);
        if (!ec && !entry_exists(worktree.admin_dir)) return;
    }
    (void)run_child(git_command(worktree.repo, {"worktree", "prune"}));
}

// Deletes a worktree's files. Needs no lock: the folder is ours alone, and deleting
// thousands of files is the slow part of a removal, which several history workers
// should do side by side. When something stays behind, git gets to try.
void delete_files(const LiveWorktree& worktree) {
    delete_tree(worktree.path);
    if (worktree.git_record && entry_exists(worktree.path)) {
        (void)run_child(git_command(worktree.repo, {"worktree", "remove", "--force", worktree.path.string()}));
        delete_tree(worktree.path);
    }
    delete_tree(worktree.private_dir);
}

// The whole removal with the lock held throughout: used where speed does not matter
// (a failed add, Ctrl-C).
void remove_locked(const LiveWorktree& worktree) {
    delete_files(worktree);
    if (worktree.git_record) remove_record_locked(worktree);
}

// Removes a registered worktree or private checkout. The files go outside the lock; it
// stays registered meanwhile, so a Ctrl-C still finds it and finishes the job.
void remove_registered(std::uint64_t id) {
    Registry& reg = registry();
    LiveWorktree worktree;
    {
        std::lock_guard<std::mutex> guard(reg.lock);
        const auto it = reg.live.find(id);
        if (it == reg.live.end()) return;  // already removed on Ctrl-C
        worktree = it->second;
    }
    delete_files(worktree);
    std::lock_guard<std::mutex> guard(reg.lock);
    const auto it = reg.live.find(id);
    if (it == reg.live.end()) return;
    if (it->second.git_record) remove_record_locked(it->second);
    release_owner_lock(it->second.owner_lock);
    reg.live.erase(it);
}

// ---- Ctrl-C and termination ---------------------------------------------------------------
//
// SIGINT (Ctrl-C), SIGTERM (a CI job's timeout, `kill`) and SIGHUP (a closed terminal)
// are handled alike. The handler only writes the signal's number to a pipe
// (async-signal-safe). A thread of our own reads it, removes the live worktrees under the
// lock with the ordinary code above, and then ends the process as the signal would have,
// or hands the signal to the handler that was installed before ours.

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

// ---- Folders of processes that are gone ----------------------------------------------------
//
// A process killed with SIGKILL (or a machine that lost power) cannot remove its
// checkouts, and each may hold a whole repository. Every private folder therefore holds
// a file "owner.lock" that its process keeps locked (flock) from the folder's creation
// to its removal; the kernel releases that lock however the process ends, also across
// containers that share the temporary directory. A later run that can take the lock of
// such a folder knows its owner is gone and removes it. A folder without the file is
// never touched.

constexpr std::string_view kOwnerLock = "owner.lock";

// Locks a new private folder as ours. The file is locked under another name and only
// then given its own, so no other run ever finds it unlocked while we live. Where the
// file system cannot lock, the folder simply has no lock file.
int take_owner_lock(const fs::path& folder) {
    const fs::path pending = folder / "owner.lock.new";
    const int fd = ::open(pending.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::rename(pending.c_str(), (folder / kOwnerLock).c_str()) == 0) return fd;
    ::unlink(pending.c_str());
    ::close(fd);
    return -1;
}

}  // namespace

std::size_t remove_abandoned_checkouts(const fs::path& temp_dir) {
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(temp_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path folder = it->path();
        const std::string name = folder.filename().string();
        if (name.size() != 9 || !name.starts_with("qm-")) continue;
        struct stat info {};
        if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
        const int fd = ::open((folder / kOwnerLock).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);  // its owner still runs (or it is no folder of ours)
            continue;
        }
        // The lock file goes last, so a removal cut short is finished by the next run.
        std::error_code list_error;
        for (fs::directory_iterator child(folder, list_error), child_end; !list_error && child != child_end;
             child.increment(list_error)) {
            if (child->path().filename() == kOwnerLock) continue;
            // A worktree leaves git's record of it in its repository: dropped as well,
            // when the record points back at this folder.
            const fs::path record = read_admin_dir(child->path());
            delete_tree(child->path());
            if (!record.empty()) delete_tree(record);
        }
        delete_tree(folder);
        ::close(fd);
        ++removed;
    }
    return removed;
}

namespace {

// A new private folder (mkdtemp, mode 0700) in the system's temporary directory, with
// the checkout's path inside it named "qm-worktree-{pid}-{sequence}". It comes back with
// the registry's lock held, so the caller registers it before a Ctrl-C can look for it.
// The path is made absolute: git runs with `-C <repository>`, where a relative TMPDIR
// would name another place. The first folder a process makes first clears away the
// folders of processes that ended without removing theirs.
struct NewFolder {
    std::unique_lock<std::mutex> lock;
    std::uint64_t id = 0;
    LiveWorktree live;
};

GitResult<NewFolder> new_private_folder(const fs::path& repo) {
    NewFolder folder;
    folder.id = worktree_seq.fetch_add(1);
    install_interrupt_guard();
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    temp = fs::absolute(temp, ec);
    if (ec) temp = "/tmp";
    static std::once_flag swept;
    std::call_once(swept, [&] { remove_abandoned_checkouts(temp); });
    folder.lock = std::unique_lock<std::mutex>(registry().lock);
    const std::string name = "qm-worktree-" + std::to_string(::getpid()) + "-" + std::to_string(folder.id);
    if (!core::is_valid_utf8((temp / name).string())) return GitError::failed("temp worktree path is not valid UTF-8");
    std::string templ = (temp / "qm-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) {
        return GitError::failed("cannot create a temporary folder in " + temp.string() + ": " +
                                std::generic_category().message(errno));
    }
    folder.live = LiveWorktree{repo, fs::path(templ) / name, fs::path(templ), {}, true, take_owner_lock(templ), {}};
    return folder;
}

}  // namespace

// ---- Public operations ----------------------------------------------------------------------

std::string git_error_text(const GitError& error) {
    switch (error.kind) {
        case GitError::Kind::NotInstalled: return "git is not installed or not on PATH";
        case GitError::Kind::NotARepository: return "not a git repository";
        case GitError::Kind::Failed: return "git error: " + error.message;
    }
    return "git error: " + error.message;
}

std::optional<GitError> check_user_revision(std::string_view revision) {
    if (!revision.empty() && revision.front() == '-') {
        return GitError::failed("invalid revision '" + std::string(revision) + "': a revision must not begin with '-'");
    }
    return std::nullopt;
}

namespace {

bool continues_a_name(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.';
}

void make_relative(std::string& text, std::string_view folder, std::string_view prefix) {
    if (folder.empty()) return;
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at)) {
        const std::size_t end = at + folder.size();
        if (end < text.size() && text[end] != '/' && continues_a_name(text[end])) {
            at = end;  // a longer name that merely starts like the folder
            continue;
        }
        out.append(text, from, at - from);
        if (end < text.size() && text[end] == '/') {
            // The folder itself, written with its slash ("workspace: <checkout>/"), keeps
            // a name: nothing would be left of it otherwise.
            const bool folder_itself = end + 1 == text.size() || !continues_a_name(text[end + 1]);
            out += prefix.empty() && folder_itself ? std::string_view("./") : prefix;
            from = end + 1;
        } else {
            out += prefix.empty() ? std::string_view(".") : prefix;
            from = end;
        }
        at = from;
    }
    if (from == 0) return;
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

}  // namespace

std::string relative_to_checkout(std::string_view text, const fs::path& checkout, std::string_view prefix) {
    std::string out(text);
    make_relative(out, checkout.string(), prefix);
    // A scanner that resolved links names the folder by its real path.
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(checkout, ec);
    if (!ec && real != checkout) make_relative(out, real.string(), prefix);
    return out;
}

std::string relative_to_live_checkouts(std::string_view text) {
    std::vector<std::pair<fs::path, std::string>> folders;
    {
        Registry& reg = registry();
        std::lock_guard<std::mutex> guard(reg.lock);
        for (const auto& [id, live] : reg.live) folders.emplace_back(live.path, live.place);
    }
    std::string out(text);
    for (const auto& [folder, place] : folders) {
        std::string relative = relative_to_checkout(out, folder);
        if (relative != out && !place.empty()) relative += " (at " + place + ")";
        out = std::move(relative);
    }
    return out;
}

std::vector<CommitWithFiles> parse_first_parent_log(std::string_view output) {
    std::vector<CommitWithFiles> commits;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        std::string_view line = output.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        const std::size_t first = line.find('\x1f');
        const std::size_t second = first == std::string_view::npos ? first : line.find('\x1f', first + 1);
        if (second != std::string_view::npos) {
            CommitWithFiles entry;
            entry.commit.sha = std::string(line.substr(0, first));
            entry.commit.date = std::string(line.substr(first + 1, second - first - 1));
            entry.commit.subject = std::string(line.substr(second + 1));
            commits.push_back(std::move(entry));
        } else if (!line.empty() && !commits.empty()) {
            commits.back().files.emplace_back(line);
        }
    }
    return commits;
}

GitResult<std::optional<std::string>> merge_base(const fs::path& repo, std::string_view first,
                                                 std::string_view second) {
    if (auto refused = check_user_revision(first)) return *refused;
    if (auto refused = check_user_revision(second)) return *refused;
    const ChildRun child =
        run_child(git_command(repo, {"merge-base", "--end-of-options", std::string(first), std::string(second)}));
    if (child.success) return std::optional<std::string>(std::string(trim(core::lossy_utf8(child.out))));
    // git merge-base ends with status 1, and only then, when the two have no common
    // ancestor. Anything else (a bad revision, a crash, a signal) is a failure even if
    // git printed nothing.
    if (child.spawn_error == 0 && child.exited && child.exit_status == 1) return std::optional<std::string>();
    return error_of(child);
}

GitResult<std::string> path_in_repo(const fs::path& directory) {
    auto out = run(directory, {"rev-parse", "--show-prefix"});
    if (!out) return std::move(out).error();
    return std::string(trim(*out));
}

namespace {

// One commit of the first-parent line as the date selection sees it.
struct ChainEntry {
    std::string sha;
    std::string tree;
    std::int64_t authored = 0;  // author date, seconds since the epoch
};

std::vector<ChainEntry> parse_chain(std::string_view output) {
    std::vector<ChainEntry> chain;
    while (!output.empty()) {
        const std::size_t end = std::min(output.find('\n'), output.size());
        const std::string_view line = trim(output.substr(0, end));
        output.remove_prefix(std::min(end + 1, output.size()));
        const std::size_t first = line.find(' ');
        const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (second == std::string_view::npos) continue;
        ChainEntry entry{std::string(line.substr(0, first)), std::string(line.substr(first + 1, second - first - 1)),
                         0};
        const std::string_view seconds = line.substr(second + 1);
        std::from_chars(seconds.data(), seconds.data() + seconds.size(), entry.authored);
        chain.push_back(std::move(entry));
    }
    return chain;
}

// Turns git date expressions into seconds since the epoch the way `git log` reads them
// ("12 months ago", "2024-05-01", an ISO timestamp): `git rev-parse --since=X` prints
// "--max-age=N", `--until=Y` prints "--min-age=N".
struct DateBounds {
    std::optional<std::int64_t> since;
    std::optional<std::int64_t> until;
};

GitResult<DateBounds> read_date_bounds(const fs::path& repo, const std::optional<std::string>& since,
                                       const std::optional<std::string>& until) {
    DateBounds bounds;
    if (!since && !until) return bounds;
    std::vector<std::string> args{"rev-parse"};
    if (since) args.push_back("--since=" + *since);
    if (until) args.push_back("--until=" + *until);
    auto out = run(repo, std::move(args));
    if (!out) return std::move(out).error();
    std::string_view rest = *out;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = trim(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const auto read = [&](std::string_view prefix, std::optional<std::int64_t>& into) {
            if (!line.starts_with(prefix)) return;
            std::int64_t value = 0;
            const std::string_view digits = line.substr(prefix.size());
            if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec == std::errc()) into = value;
        };
        read("--max-age=", bounds.since);
        read("--min-age=", bounds.until);
    }
    if ((since && !bounds.since) || (until && !bounds.until)) {
        return GitError::failed("could not read the date bounds from git rev-parse");
    }
    return bounds;
}

}  // namespace

GitResult<std::vector<CommitWithFiles>> first_parent_commits_with_files(const fs::path& repo, std::uint64_t max_count,
                                                                        const std::optional<std::string>& since,
                                                                        const std::optional<std::string>& until) {
    // git's own --since/--until compare the committer date, while every commit is shown
    // and uploaded with its author date; a rebased commit (written in February, applied
    // in April) would then fall on the wrong side of a bound given as an author date. So
    // the whole first-parent line is listed cheaply (ids, trees and author dates, no
    // diffs), the bounds are applied to the author date here, and only the span of the
    // chosen commits is listed again with the files each touched.
    std::future<GitResult<DateBounds>> bounds_lookup =
        std::async(std::launch::async, [&] { return read_date_bounds(repo, since, until); });
    std::vector<std::string> chain_args{"log", "--first-parent"};
    // Without bounds the newest commits are the chosen ones, so the listing can stop there.
    if (!since && !until) chain_args.push_back("-n" + std::to_string(max_count));
    chain_args.emplace_back("--pretty=format:%H %T %at");
    auto chain_text = run(repo, std::move(chain_args));
    auto bounds = bounds_lookup.get();
    if (!chain_text) return std::move(chain_text).error();
    if (!bounds) return std::move(bounds).error();
    const std::vector<ChainEntry> chain = parse_chain(*chain_text);

    std::vector<std::size_t> chosen;  // positions in the chain, newest first
    for (std::size_t i = 0; i < chain.size() && chosen.size() < max_count; ++i) {
        const std::int64_t authored = chain[i].authored;
        if (bounds->since && authored < *bounds->since) continue;
        if (bounds->until && authored > *bounds->until) continue;
        chosen.push_back(i);
    }
    if (chosen.empty()) return std::vector<CommitWithFiles>{};

    // The span from the newest to the oldest chosen commit, counted from the tip that was
    // listed, so a commit made meanwhile shifts nothing.
    const std::size_t first = chosen.front();
    const std::size_t count = chosen.back() - first + 1;
    auto out = run(repo, {"log", "--first-parent", "--skip=" + std::to_string(first), "-n" + std::to_string(count),
                          "--name-only", "--pretty=format:%H%x1f%aI%x1f%s", "--end-of-options", chain.front().sha});
    if (!out) return std::move(out).error();
    std::vector<CommitWithFiles> span = parse_first_parent_log(*out);
    std::vector<CommitWithFiles> commits;
    commits.reserve(chosen.size());
    std::size_t next = 0;
    for (auto& entry : span) {
        if (next == chosen.size()) break;
        if (chain[chosen[next]].sha != entry.commit.sha) continue;  // outside the bounds
        entry.tree = chain[chosen[next]].tree;
        commits.push_back(std::move(entry));
        ++next;
    }
    return commits;
}

GitResult<std::vector<Commit>> first_parent_commits(const fs::path& repo, std::uint64_t max_count,
                                                    const std::optional<std::string>& since) {
    auto listed = first_parent_commits_with_files(repo, max_count, since, std::nullopt);
    if (!listed) return std::move(listed).error();
    std::vector<Commit> commits;
    commits.reserve(listed->size());
    for (auto& entry : *listed) commits.push_back(std::move(entry.commit));
    return commits;
}

GitResult<Worktree> Worktree::create_registered(const fs::path& repo, std::string_view revision, std::string place) {
    if (auto refused = check_user_revision(revision)) return *refused;
    auto folder = new_private_folder(repo);
    if (!folder) return std::move(folder).error();
    const std::uint64_t id = folder->id;
    LiveWorktree& live = folder->live;
    // Only the bookkeeping happens under the lock; the files are checked out below,
    // outside it, so that several worktrees fill in side by side.
    const ChildRun added =
        run_child(git_command(repo, {"-c", "core.hooksPath=/dev/null", "worktree", "add", "--detach", "--force",
                                     "--no-checkout", "--end-of-options", live.path.string(), std::string(revision)}));
    if (added.spawn_error != 0 || !added.success) {
        // git undoes a failed add itself; whatever it left goes with our folder.
        if (entry_exists(live.path)) {
            remove_locked(live);
        } else {
            delete_tree(live.private_dir);
        }
        release_owner_lock(live.owner_lock);
        return error_of(added);
    }
    live.admin_dir = read_admin_dir(live.path);
    live.place = std::move(place);
    registry().live.emplace(id, live);
    return Worktree(live.repo, live.path, id);
}

namespace {

// Fills the submodules of a worktree just checked out from those the repository's
// working tree holds. git leaves a submodule's folder empty in a new worktree, while the
// working tree that the other side of a comparison scans holds its files: a tangle
// inside a submodule would then be new on every run. Each submodule populated in the
// working tree (a `.git` in its folder) gets the files of the commit the revision
// records for it, read from its own repository through an index kept in the
// worktree's private folder: nothing of the submodule's checkout, index or HEAD
// changes, and nothing is fetched. A submodule not populated in the working tree, or
// whose recorded commit its repository lacks, stays empty, as on the working tree's
// side. Submodules inside submodules are filled the same way.
void check_out_submodules(const fs::path& repo, const fs::path& worktree) {
    if (!entry_exists(worktree / ".gitmodules")) return;
    const ChildRun top = run_child(git_command(repo, {"rev-parse", "--show-toplevel"}));
    if (top.spawn_error != 0 || !top.success) return;
    struct Level {
        fs::path source;                // the working tree's folder of this repository
        fs::path target;                // its folder in the worktree
        std::optional<fs::path> index;  // where its files were recorded; the worktree's own at the top
    };
    std::vector<Level> pending{{fs::path(std::string(trim(top.out))), worktree, std::nullopt}};
    std::size_t filled = 0;
    while (!pending.empty()) {
        const Level level = std::move(pending.back());
        pending.pop_back();
        if (!entry_exists(level.target / ".gitmodules")) continue;
        std::vector<std::string> environment;
        if (level.index) environment.push_back("GIT_INDEX_FILE=" + level.index->string());
        const ChildRun listed = run_child(
            git_command(level.index ? level.source : level.target, {"ls-files", "--stage", "-z"}), environment);
        if (listed.spawn_error != 0 || !listed.success) continue;
        // "160000 <commit> <stage>\t<path>" for a submodule, NUL after each entry.
        std::string_view rest = listed.out;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\0');
            const std::string_view entry = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            const std::size_t tab = entry.find('\t');
            if (!entry.starts_with("160000 ") || tab == std::string_view::npos) continue;
            const std::string commit(entry.substr(7, entry.find(' ', 7) - 7));
            const fs::path path(std::string(entry.substr(tab + 1)));
            const fs::path source = level.source / path;
            const fs::path target = level.target / path;
            if (!entry_exists(source / ".git")) continue;
            const fs::path index = worktree.parent_path() / ("submodule-" + std::to_string(filled++) + ".index");
            std::error_code ec;
            fs::create_directories(target, ec);
            const ChildRun read = run_child(git_command(source, {"--work-tree=" + target.string(), "read-tree",
                                                                 "--reset", "-u", "--end-of-options", commit}),
                                            {"GIT_INDEX_FILE=" + index.string()});
            if (read.spawn_error == 0 && read.success) pending.push_back({source, target, index});
        }
    }
}

}  // namespace

GitResult<Worktree> Worktree::create(const fs::path& repo, std::string_view revision, std::string place) {
    auto registered = create_registered(repo, revision, std::move(place));
    if (!registered) return registered;
    // The worktree's own index and files: nothing here is shared with other worktrees.
    // On failure the worktree goes away with its owner.
    const ChildRun checked_out =
        run_child(git_command(registered->path(), {"-c", "core.hooksPath=/dev/null", "reset", "--hard", "--quiet"}));
    if (checked_out.spawn_error != 0 || !checked_out.success) return error_of(checked_out);
    check_out_submodules(repo, registered->path());
    return registered;
}

void detail::RemovalRight::remove_now() noexcept {
    if (!id_) return;
    remove_registered(*std::exchange(id_, std::nullopt));
}

// ---- Private checkouts --------------------------------------------------------------------

GitResult<PrivateCheckout> PrivateCheckout::create(const fs::path& repo, std::string place) {
    auto folder = new_private_folder(repo);
    if (!folder) return std::move(folder).error();
    const std::uint64_t id = folder->id;
    LiveWorktree& live = folder->live;
    live.git_record = false;
    live.place = std::move(place);
    std::error_code ec;
    fs::create_directory(live.path, ec);
    if (ec) {
        delete_tree(live.private_dir);
        release_owner_lock(live.owner_lock);
        return GitError::failed("cannot create " + live.path.string() + ": " + ec.message());
    }
    registry().live.emplace(id, live);
    return PrivateCheckout(live.repo, live.path, live.private_dir / "index", id);
}

std::optional<GitError> PrivateCheckout::check_out(std::string_view revision) {
    if (auto refused = check_user_revision(revision)) return refused;
    if (!removal_.held()) return GitError::failed("the checkout has been removed");
    const std::vector<std::string> environment{"GIT_INDEX_FILE=" + index_.string()};
    const std::string work_tree = "--work-tree=" + path_.string();
    if (!stale_ && !current_.empty()) {
        // From the revision the folder holds, a two-tree merge touches only the paths
        // that differ between the two: git neither looks at nor rewrites the others. It
        // refuses when the folder does not match what it recorded, and then the folder
        // is filled afresh below.
        const ChildRun moved = run_child(git_command(repo_, {work_tree, "read-tree", "-m", "-u", "--end-of-options",
                                                             current_, std::string(revision)}),
                                         environment);
        if (moved.spawn_error == 0 && moved.success) {
            current_ = std::string(revision);
            return std::nullopt;
        }
        stale_ = true;
    }
    if (stale_) {
        // A failed update leaves files and index in no known state: start again empty.
        std::error_code ec;
        fs::remove(index_, ec);
        delete_tree(path_);
        fs::create_directory(path_, ec);
        if (ec) return GitError::failed("cannot create " + path_.string() + ": " + ec.message());
    }
    // read-tree's one-way merge against our own index writes the revision's files, and
    // with --reset it never refuses over leftovers. No hook runs; nothing of the
    // repository is written or locked.
    const ChildRun updated = run_child(
        git_command(repo_, {work_tree, "read-tree", "--reset", "-u", "--end-of-options", std::string(revision)}),
        environment);
    stale_ = updated.spawn_error != 0 || !updated.success;
    current_ = stale_ ? std::string() : std::string(revision);
    if (stale_) return error_of(updated);
    return std::nullopt;
}

std::optional<GitError> PrivateCheckout::copy_working_tree(const fs::path& directory, std::string_view prefix) {
    if (!removal_.held()) return GitError::failed("the checkout has been removed");
    // A populated submodule holds the files its own working tree holds, as the other
    // side of a comparison holds those its recorded commit holds: both sides then see
    // its contents, and a submodule left unpopulated stays empty on both.
    struct Level {
        fs::path source;
        fs::path target;
    };
    std::vector<Level> pending{{directory, path_ / std::string(prefix)}};
    while (!pending.empty()) {
        const Level level = std::move(pending.back());
        pending.pop_back();
        // NUL-separated and unconverted, so that every name arrives as it is on disk.
        const ChildRun listed =
            run_child(git_command(level.source, {"ls-files", "-z", "--cached", "--others", "--exclude-standard"}));
        if (listed.spawn_error != 0 || !listed.success) return error_of(listed);
        std::string_view rest = listed.out;
        // A file in conflict is listed once for each of its stages.
        std::set<std::string_view> seen;
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find('\0'), rest.size());
            const std::string_view listed_name = rest.substr(0, end);
            rest.remove_prefix(std::min(end + 1, rest.size()));
            if (!seen.insert(listed_name).second) continue;
            const fs::path name{std::string(listed_name)};
            if (name.empty() || name.is_absolute()) continue;
            const fs::path from = level.source / name;
            const fs::path to = level.target / name;
            std::error_code ec;
            const fs::file_status status = fs::symlink_status(from, ec);
            if (!ec && fs::is_directory(status)) {
                // A tracked submodule is listed by its name; an untracked repository
                // inside the tree ("name/") is nothing a commit would hold.
                if (!listed_name.ends_with('/') && entry_exists(from / ".git")) pending.push_back({from, to});
                continue;
            }
            // Deleted since it was added.
            if (ec || !(fs::is_regular_file(status) || fs::is_symlink(status))) continue;
            fs::create_directories(to.parent_path(), ec);
            if (fs::is_symlink(status)) {
                const fs::path link = fs::read_symlink(from, ec);
                if (!ec) fs::create_symlink(link, to, ec);
            } else {
                fs::create_hard_link(from, to, ec);
                if (ec) {
                    ec.clear();
                    fs::copy_file(from, to, ec);
                }
            }
            // A file removed while the list was read is no longer the working tree's.
            if (ec && entry_exists(from)) return GitError::failed("cannot copy " + from.string() + ": " + ec.message());
        }
    }
    return std::nullopt;
}

}  // namespace quillmesh::analysis
