#pragma once

// Helpers of the analysis tests: temporary folders, environment overrides, and git
// repositories built in them. Test-only; the library never includes this.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace quillmesh::analysis::testing_support {

class TempDir {
public:
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "qm-test-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = std::filesystem::canonical(templ);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets (or, with nullptr, unsets) a variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = ::getenv(name)) old_ = std::string(old);
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

inline void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Same identity, dates and no user or system configuration for every test repository.
inline void set_test_git_identity() {
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    ::setenv("GIT_AUTHOR_NAME", "Test", 1);
    ::setenv("GIT_AUTHOR_EMAIL", "test@example.invalid", 1);
    ::setenv("GIT_COMMITTER_NAME", "Test", 1);
    ::setenv("GIT_COMMITTER_EMAIL", "test@example.invalid", 1);
    ::setenv("GIT_AUTHOR_DATE", "2024-05-06T07:08:09+02:00", 1);
    ::setenv("GIT_COMMITTER_DATE", "2024-05-06T07:08:09+02:00", 1);
}

// Tests that make repositories: the identity and dates above for each.
class GitTest : public ::testing::Test {
protected:
    void SetUp() override { set_test_git_identity(); }
};

// Runs `git -C repo args...`; fails the test unless it succeeds. Returns standard output.
inline std::string git_ok(const std::filesystem::path& repo, const std::vector<std::string>& args) {
    std::vector<std::string> full{"git", "-C", repo.string()};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const char* git = "/usr/bin/git";
    const int rc = ::posix_spawn(&pid, git, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    if (rc == 0) {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    int status = -1;
    if (rc == 0) ::waitpid(pid, &status, 0);
    EXPECT_TRUE(rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "git " << args.front() << " failed";
    return text;
}

inline void init_repo(const std::filesystem::path& repo) { git_ok(repo, {"init", "-q", "-b", "main"}); }

// Commits everything in the working tree; returns the new commit id.
inline std::string commit_all(const std::filesystem::path& repo, const std::string& message) {
    git_ok(repo, {"add", "-A"});
    git_ok(repo, {"commit", "-q", "--allow-empty", "-m", message});
    std::string id = git_ok(repo, {"rev-parse", "HEAD"});
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
    return id;
}

// Fails the test when a worktree outlived its use: a folder in `tmp` (the TMPDIR the
// test gave the tool) that the test did not make itself, or a worktree still
// registered in `repo`.
inline void expect_no_worktree_left(const std::filesystem::path& repo, const std::filesystem::path& tmp) {
    for (const auto& entry : std::filesystem::directory_iterator(tmp)) {
        EXPECT_EQ(entry.path().filename().string().rfind("qm-test-", 0), 0u) << "left behind: " << entry.path();
    }
    const std::string list = git_ok(repo, {"worktree", "list", "--porcelain"});
    int count = 0;
    for (std::size_t pos = list.find("worktree "); pos != std::string::npos; pos = list.find("\nworktree ", pos + 1))
        ++count;
    EXPECT_EQ(count, 1);
}

// The folders of the worktrees `repo` has registered, the main one first.
inline std::vector<std::string> worktree_list(const std::filesystem::path& repo) {
    std::vector<std::string> paths;
    std::istringstream in(git_ok(repo, {"worktree", "list", "--porcelain"}));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("worktree ", 0) == 0) paths.push_back(line.substr(9));
    }
    return paths;
}

// A `git` of our own on PATH, to see exactly what the runner hands to the child.
class FakeGitTest : public GitTest {
protected:
    void install(const std::string& script) {
        const auto git = bin_.path() / "git";
        write_file(git, "#!/bin/sh\n" + script);
        ::chmod(git.c_str(), 0755);
        path_.emplace("PATH", (bin_.path().string() + ":/usr/bin:/bin").c_str());
    }
    TempDir bin_;
    TempDir repo_;
    std::optional<ScopedEnv> path_;
};

}  // namespace quillmesh::analysis::testing_support
