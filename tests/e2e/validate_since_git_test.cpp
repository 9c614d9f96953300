// `validate --since REV` on a temporary git repository whose commits add and then
// remove a rule violation and a tangle: the new-findings outputs and exit statuses, the
// failures (no repository, no git, unknown or option-like revisions, broken
// configuration), and the worktree hygiene around git (private folders, removal after
// failures and on Ctrl-C, hook variables not reaching git).

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/process.hpp"

namespace qm_e2e {
namespace {

using nlohmann::ordered_json;

// Runs git (the real one, found on the test's own PATH) in `dir`; returns its output
// and fails the test when it does not succeed.
std::string git(const fs::path& dir, std::vector<std::string> args) {
    std::vector<std::string> argv{"git",
                                  "-C",
                                  dir.string(),
                                  "-c",
                                  "user.name=QuillMesh Tests",
                                  "-c",
                                  "user.email=tests@example.invalid",
                                  "-c",
                                  "commit.gpgsign=false"};
    argv.insert(argv.end(), args.begin(), args.end());
    int out_pipe[2];
    if (::pipe(out_pipe) != 0) throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        ::dup2(out_pipe[1], 1);
        ::close(out_pipe[0]);
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execvp("git", raw.data());
        _exit(127);
    }
    ::close(out_pipe[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out_pipe[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    ::close(out_pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "git failed: " << args.front();
    }
    return out;
}

const char* kConfig = R"(layers:
  - name: Core
    workspace_paths:
      - [core_lib]
  - name: Apps
    workspace_paths:
      - [app]
  - name: Tools
    workspace_paths:
      - [tools]
rules:
  - from: { layer: Apps }
    to: { layer: Core }
  - from: { layer: Apps }
    to: { layer: Apps }
)";

const char* kCleanRun = "use core_lib::model::Model;\n\npub fn run() -> Model { Model }\n";
const char* kRunUsingTools =
    "use core_lib::model::Model;\nuse tools::helper::help;\n\npub fn run() -> Model { help(); Model }\n";

// A repository whose Rust workspace lives in the subdirectory `ws`, next to other
// content, so that every comparison also shows the subdirectory is what is compared.
// Tags: `empty` (no workspace yet), `clean` (no findings), `worse` (app uses tools,
// which no rule allows, and app::a and app::b use each other), `fixed` (both gone).
class SinceRepo {
public:
    SinceRepo() {
        fs::create_directories(root());
        fs::create_directories(tmp());
        git(root(), {"init", "-q", "-b", "main"});
        dir_.write("repo/README.md", "A repository with a Rust workspace below ws/.\n");
        commit("empty");

        write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
        write("quillmesh.yaml", kConfig);
        write("crates/core_lib/Cargo.toml", "[package]\nname = \"core_lib\"\nversion = \"0.1.0\"\n");
        write("crates/core_lib/src/lib.rs", "pub mod model;\n");
        write("crates/core_lib/src/model.rs", "pub struct Model;\n");
        write("crates/tools/Cargo.toml", "[package]\nname = \"tools\"\nversion = \"0.1.0\"\n");
        write("crates/tools/src/lib.rs", "pub mod helper;\n");
        write("crates/tools/src/helper.rs", "pub fn help() {}\n");
        write("crates/app/Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\n");
        write("crates/app/src/lib.rs", "pub mod run;\npub mod a;\npub mod b;\n");
        write("crates/app/src/run.rs", kCleanRun);
        write("crates/app/src/a.rs", "pub struct A;\n");
        write("crates/app/src/b.rs", "pub struct B;\n");
        commit("clean");

        add_violation();
        write("crates/app/src/a.rs", "use crate::b::B;\n\npub struct A(pub Option<B>);\n");
        write("crates/app/src/b.rs", "use crate::a::A;\n\npub struct B(pub Option<Box<A>>);\n");
        commit("worse");

        write("crates/app/src/run.rs", kCleanRun);
        write("crates/app/src/a.rs", "pub struct A;\n");
        write("crates/app/src/b.rs", "pub struct B;\n");
        commit("fixed");
    }

    fs::path root() const { return dir_.path() / "repo"; }
    fs::path ws() const { return root() / "ws"; }
    // The temporary directory the tool is given; it must be empty after every run.
    fs::path tmp() const { return dir_.path() / "tmp"; }
    const TempDir& dir() const { return dir_; }

    void write(const std::string& relative, const std::string& text) const { dir_.write("repo/ws/" + relative, text); }
    void add_violation() const { write("crates/app/src/run.rs", kRunUsingTools); }

    void checkout(const std::string& tag) const { git(root(), {"checkout", "-q", "--detach", tag}); }

    RunOptions options() const {
        return RunOptions()
            .in(ws())
            .with_env("NO_COLOR", "1")
            .with_env("CLICOLOR_FORCE", std::nullopt)
            .with_env("TMPDIR", tmp().string());
    }

    RunResult validate(std::vector<std::string> args, const RunOptions& options) const {
        args.insert(args.begin(), "validate");
        return run_quillmesh(args, options);
    }
    RunResult validate(std::vector<std::string> args) const { return validate(std::move(args), options()); }

    // Nothing of ours is left: no folder in the temporary directory, and git knows of
    // no worktree but the repository itself.
    void expect_no_worktree_left() const {
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(tmp())) left.push_back(entry.path().filename().string());
        EXPECT_TRUE(left.empty()) << "left in the temporary directory: " << left.front();
        const std::string listed = git(root(), {"worktree", "list", "--porcelain"});
        std::size_t worktrees = 0;
        for (std::size_t pos = listed.find("worktree "); pos != std::string::npos;
             pos = listed.find("\nworktree ", pos + 1))
            ++worktrees;
        EXPECT_EQ(worktrees, 1u) << listed;
        EXPECT_EQ(listed.find("qm-worktree"), std::string::npos) << listed;
    }

private:
    void commit(const std::string& tag) const {
        git(root(), {"add", "-A"});
        git(root(), {"commit", "-q", "-m", tag});
        git(root(), {"tag", tag});
    }

    TempDir dir_;
};

const std::string kNewFindingsSinceClean =
    "# New architecture issues since `clean`\n"
    "\n"
    "## Rules\n"
    "\n"
    "Found 1 rule violations across 1 disallowed edge.\n"
    "\n"
    "### Disallowed edges\n"
    "- app → tools (1 violation)\n"
    "\n"
    "### Violations\n"
    "- app::run → tools::helper::help\n"
    "  - crates/app/src/run.rs:2\n"
    "\n"
    "## Circular dependencies\n"
    "\n"
    "Found 1 circular dependency.\n"
    "\n"
    "- app::a → app::b → app::a (within `app`)\n"
    "  - crates/app/src/a.rs:1\n"
    "  - crates/app/src/b.rs:1\n";

TEST(ValidateSince, NewViolationAndTangleFailWithoutCiInEveryForm) {
    SinceRepo repo;
    repo.checkout("worse");

    for (const std::vector<std::string>& format :
         {std::vector<std::string>{}, {"--format", "markdown"}, {"--format", "yaml"}}) {
        std::vector<std::string> args{"--since", "clean"};
        args.insert(args.end(), format.begin(), format.end());
        const RunResult r = repo.validate(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, kNewFindingsSinceClean);
        EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
    }

    const RunResult json = repo.validate({"--since", "clean", "--format", "json"});
    EXPECT_EQ(json.status, 1) << json.err;
    const std::string location_a = R"({"file":"crates/app/src/a.rs","line":1,"statement":"use crate::b::B;"})";
    const std::string location_b = R"({"file":"crates/app/src/b.rs","line":1,"statement":"use crate::a::A;"})";
    const std::string edge_ab = R"({"from":"app::a","to":"app::b","locations":[)" + location_a + "]}";
    const std::string edge_ba = R"({"from":"app::b","to":"app::a","locations":[)" + location_b + "]}";
    const std::string expected =
        R"({"rule_violations_added":[{"from":{"package":"app","module":"run","file_path":"crates/app/src/run.rs"},)"
        R"("to":{"package":"tools","module":"helper","item":"help"},)"
        R"("location":{"file":"crates/app/src/run.rs","line":2,"statement":"use tools::helper::help;"}}],)"
        R"("rule_violations_removed":[],"rule_violations_unchanged":[],)"
        R"("circles_added":[{"cycle":["app::a","app::b","app::a"],"members":["app::a","app::b"],"package":"app",)"
        R"("evidence":[)" +
        edge_ab + "," + edge_ba +
        R"(],)"
        R"("deep_edges":[{"source":"app::a","target":"app::b","locations":[)" +
        location_a +
        R"(]},)"
        R"({"source":"app::b","target":"app::a","locations":[)" +
        location_b +
        R"(]}],)"
        R"("cycles":[[)" +
        edge_ab + "," + edge_ba +
        R"(]]}],)"
        R"("circles_removed":[],"circles_unchanged":[],)"
        R"("summary":{"status":"worsened","rule_violations_added_count":1,"rule_violations_removed_count":0,)"
        R"("circles_added_count":1,"circles_removed_count":0}})";
    EXPECT_EQ(json.out, ordered_json::parse(expected).dump(2) + "\n");

    // --pretty shows the run comparison; the format text is not looked at.
    const RunResult pretty = repo.validate({"--since", "clean", "--pretty", "--format", "yaml"});
    EXPECT_EQ(pretty.status, 1) << pretty.err;
    EXPECT_EQ(pretty.out,
              "\n"
              "❌ New Issues Introduced\n"
              "\n"
              "📊 Summary:\n"
              "  + 1 new rule violation(s)\n"
              "  + 1 new circular dependency\n"
              "\n"
              "❌ New Rule Violations:\n"
              "  ✗ app::run -> tools::helper::help\n"
              "      --> crates/app/src/run.rs:2\n"
              "      |\n"
              "    2 | use tools::helper::help;\n"
              "      |     ^^^^^^^^^^^^^\n"
              "      |\n"
              "\n"
              "❌ New Circular Dependencies:\n"
              "  🔄 app::a → app::b → app::a\n"
              "\n");
    repo.expect_no_worktree_left();
}

TEST(ValidateSince, NothingNewPrintsNothingAndSucceeds) {
    SinceRepo repo;
    struct Case {
        const char* at;
        const char* since;
    };
    // The same content, and a tree where the findings were removed: nothing added.
    for (const Case c : {Case{"worse", "worse"}, Case{"fixed", "worse"}, Case{"fixed", "clean"}}) {
        repo.checkout(c.at);
        for (const std::vector<std::string>& form :
             {std::vector<std::string>{}, {"--format", "json"}, {"--pretty"}, {"--ci", "--format", "yaml"}}) {
            std::vector<std::string> args{"--since", c.since};
            args.insert(args.end(), form.begin(), form.end());
            const RunResult r = repo.validate(args);
            EXPECT_EQ(r.status, 0) << c.at << " since " << c.since << "\n" << r.err;
            EXPECT_EQ(r.out, "") << c.at << " since " << c.since;
        }
    }
    repo.expect_no_worktree_left();
}

TEST(ValidateSince, TheWorkingTreeIsComparedNotItsCommit) {
    SinceRepo repo;
    repo.checkout("fixed");
    repo.add_violation();  // not committed
    const RunResult r = repo.validate({"--since", "HEAD"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out,
              "# New architecture issues since `HEAD`\n"
              "\n"
              "## Rules\n"
              "\n"
              "Found 1 rule violations across 1 disallowed edge.\n"
              "\n"
              "### Disallowed edges\n"
              "- app → tools (1 violation)\n"
              "\n"
              "### Violations\n"
              "- app::run → tools::helper::help\n"
              "  - crates/app/src/run.rs:2\n");

    // The configuration on disk judges both sides: allowing Apps -> Tools now makes the
    // old revision's identical use allowed too, so nothing is new.
    repo.write("quillmesh.yaml", std::string(kConfig) + "  - from: { layer: Apps }\n    to: { layer: Tools }\n");
    const RunResult allowed = repo.validate({"--since", "HEAD"});
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    EXPECT_EQ(allowed.out, "");
    repo.expect_no_worktree_left();
}

TEST(ValidateSince, GitFailuresAreScanFailuresWithStatus2) {
    SinceRepo repo;
    repo.checkout("worse");
    TempDir not_a_repo;
    not_a_repo.write("Cargo.toml", "[package]\nname = \"solo\"\nversion = \"0.1.0\"\n");
    not_a_repo.write("src/lib.rs", "pub fn f() {}\n");

    struct Case {
        const char* name;
        std::vector<std::string> args;
        RunOptions options;
        std::string error;  // the ERROR line, or its start
    };
    const std::vector<Case> cases = {
        {"unknown revision",
         {"--since", "no-such-revision"},
         repo.options(),
         "ERROR Failed to scan workspace: git error: "},
        {"option-like revision",
         {"--since", "--orphan"},
         repo.options(),
         "ERROR Failed to scan workspace: git error: invalid revision '--orphan': a revision must not begin with "
         "'-'\n"},
        {"option-like revision with a value",
         {"--since", "-ooutput"},
         repo.options(),
         "ERROR Failed to scan workspace: git error: invalid revision '-ooutput': a revision must not begin with "
         "'-'\n"},
        {"not a repository",
         {"--since", "HEAD"},
         repo.options().in(not_a_repo.path()),
         "ERROR Failed to scan workspace: not a git repository\n"},
        {"git missing",
         {"--since", "HEAD"},
         repo.options().with_env("PATH", (repo.tmp() / "no-bin").string()),
         "ERROR Failed to scan workspace: git is not installed or not on PATH\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = repo.validate(c.args, c.options);
        EXPECT_EQ(r.status, 2) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_TRUE(r.err.starts_with(c.error)) << c.name << "\n" << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.name << ": one line only\n" << r.err;
    }
    // The unknown revision is named in git's message.
    const RunResult unknown = repo.validate({"--since", "no-such-revision"});
    EXPECT_NE(unknown.err.find("no-such-revision"), std::string::npos) << unknown.err;
    // No file was created by an option-like revision.
    EXPECT_FALSE(fs::exists(repo.ws() / "output"));

    // Under -q the one line that says why is all there is.
    const RunResult quiet = run_quillmesh({"-q", "validate", "--since", "no-such-revision"}, repo.options());
    EXPECT_EQ(quiet.status, 2);
    EXPECT_EQ(quiet.out, "");
    EXPECT_TRUE(quiet.err.starts_with("ERROR Failed to scan workspace: git error: ")) << quiet.err;
    EXPECT_EQ(quiet.err.find('\n'), quiet.err.size() - 1) << quiet.err;
    repo.expect_no_worktree_left();
}

// A `git` placed first on PATH that logs each call (arguments, the GIT_ variables it
// received, the mode of the worktree's folder) and then runs the real git. With
// QM_TEST_INTERRUPT set it sends Ctrl-C to the tool right after adding a worktree.
void install_git_wrapper(const SinceRepo& repo, const fs::path& bin) {
    std::string real = "/usr/bin/git";
    for (const char* candidate : {"/usr/bin/git", "/usr/local/bin/git", "/bin/git"}) {
        if (::access(candidate, X_OK) == 0) {
            real = candidate;
            break;
        }
    }
    repo.dir().write(bin / "git",
                     "#!/bin/sh\n"
                     "log=\"$QM_TEST_GIT_LOG\"\n"
                     "printf 'ARGS' >> \"$log\"\n"
                     "prev=''\n"
                     "worktree=''\n"
                     "for a in \"$@\"; do\n"
                     "  printf ' [%s]' \"$a\" >> \"$log\"\n"
                     "  if [ \"$prev\" = '--end-of-options' ] && [ -z \"$worktree\" ]; then worktree=\"$a\"; fi\n"
                     "  prev=\"$a\"\n"
                     "done\n"
                     "printf '\\n' >> \"$log\"\n"
                     "env | grep '^GIT_' | sort | sed 's/^/ENV /' >> \"$log\"\n" +
                         real +
                         " \"$@\"\n"
                         "rc=$?\n"
                         "case \" $* \" in\n"
                         "  *' worktree add '*)\n"
                         "    if [ \"$rc\" = 0 ]; then\n"
                         "      stat -c 'FOLDER %a %n' \"$(dirname \"$worktree\")\" >> \"$log\"\n"
                         "      if [ -n \"$QM_TEST_INTERRUPT\" ]; then kill -INT \"$PPID\"; fi\n"
                         "    fi;;\n"
                         "esac\n"
                         "exit $rc\n");
    ::chmod((repo.dir().path() / bin / "git").c_str(), 0755);
}

RunOptions wrapped(const SinceRepo& repo, const fs::path& log) {
    const char* path = std::getenv("PATH");
    return repo.options()
        .with_env("PATH", (repo.dir().path() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"))
        .with_env("QM_TEST_GIT_LOG", log.string());
}

TEST(ValidateSince, GitRunsWithoutHookVariablesInAPrivateFolderAfterEndOfOptions) {
    SinceRepo repo;
    repo.checkout("worse");
    install_git_wrapper(repo, "bin");
    const fs::path log = repo.dir().path() / "git.log";

    // As inside a git hook of another repository: these must not redirect git.
    TempDir other;
    git(other.path(), {"init", "-q"});
    const RunOptions hooked = wrapped(repo, log)
                                  .with_env("GIT_DIR", (other.path() / ".git").string())
                                  .with_env("GIT_WORK_TREE", other.path().string())
                                  .with_env("GIT_INDEX_FILE", (other.path() / ".git" / "index").string())
                                  .with_env("GIT_PREFIX", "elsewhere/")
                                  .with_env("GIT_COMMON_DIR", (other.path() / ".git").string());
    const RunResult r = repo.validate({"--since", "clean"}, hooked);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, kNewFindingsSinceClean);

    const std::string calls = repo.dir().read("git.log").value_or("");
    EXPECT_EQ(calls.find("ENV GIT_DIR"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("ENV GIT_WORK_TREE"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("ENV GIT_INDEX_FILE"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("ENV GIT_PREFIX"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("ENV GIT_COMMON_DIR"), std::string::npos) << calls;
    EXPECT_NE(calls.find("ENV GIT_TERMINAL_PROMPT=0\n"), std::string::npos) << calls;
    // The revision comes after --end-of-options; the checkout sits in a folder only we
    // may enter, inside the temporary directory we gave.
    EXPECT_NE(calls.find("[--end-of-options] [" + repo.tmp().string() + "/qm-"), std::string::npos) << calls;
    EXPECT_NE(calls.find("/qm-worktree-"), std::string::npos) << calls;
    EXPECT_NE(calls.find("] [clean]\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("FOLDER 700 " + repo.tmp().string() + "/qm-"), std::string::npos) << calls;
    repo.expect_no_worktree_left();
}

TEST(ValidateSince, BrokenConfigurationStopsBeforeGitRuns) {
    SinceRepo repo;
    repo.checkout("worse");
    install_git_wrapper(repo, "bin");
    const fs::path log = repo.dir().path() / "git.log";
    repo.write("quillmesh.yaml", "layers: [unclosed\n");
    const RunResult r = repo.validate({"--since", "clean"}, wrapped(repo, log));
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("ERROR Failed to load configuration: ")) << r.err;
    EXPECT_FALSE(fs::exists(log)) << repo.dir().read("git.log").value_or("");
}

TEST(ValidateSince, WorktreeIsRemovedWhenTheBaseScanFails) {
    SinceRepo repo;
    repo.checkout("worse");
    // At `empty` the folder ws/ does not exist yet, so the revision's side cannot be
    // scanned once its worktree exists.
    const RunResult r = repo.validate({"--since", "empty"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    // The message names the revision and the folder in the repository, not the
    // temporary checkout the revision was scanned in.
    EXPECT_NE(r.err.find("ERROR Failed to scan workspace: No supported language detected in workspace: ws/ (at "
                         "revision empty)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find(repo.tmp().string()), std::string::npos) << r.err;
    repo.expect_no_worktree_left();
}

TEST(ValidateSince, CtrlCWhileTheWorktreeExistsRemovesIt) {
    SinceRepo repo;
    repo.checkout("worse");
    // Enough modules that the two scans after the worktree's creation take far longer
    // than the tool needs to act on the interrupt, so the run cannot finish first.
    const std::string modules = "pub mod helper;\npub mod gen;\n";
    std::string gen;
    for (int i = 0; i < 2000; ++i) {
        gen += "pub mod m" + std::to_string(i) + ";\n";
        repo.write("crates/tools/src/gen/m" + std::to_string(i) + ".rs", "pub fn f() {}\n");
    }
    repo.write("crates/tools/src/gen/mod.rs", gen);
    repo.write("crates/tools/src/lib.rs", modules);
    git(repo.root(), {"add", "-A"});
    git(repo.root(), {"commit", "-q", "-m", "big"});

    install_git_wrapper(repo, "bin");
    const fs::path log = repo.dir().path() / "git.log";
    // A test run started as a background job has SIGINT ignored, and the tool rightly
    // keeps an ignored SIGINT ignored; give it the disposition of a foreground program.
    struct sigaction previous {};
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(SIGINT, &default_action, &previous);
    const RunResult r = repo.validate({"--since", "HEAD"}, wrapped(repo, log).with_env("QM_TEST_INTERRUPT", "1"));
    ::sigaction(SIGINT, &previous, nullptr);
    // Ended by SIGINT itself, as an interrupted program is.
    EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string calls = repo.dir().read("git.log").value_or("");
    EXPECT_NE(calls.find("FOLDER 700 "), std::string::npos) << "the worktree was made:\n" << calls;
    repo.expect_no_worktree_left();
}

}  // namespace
}  // namespace qm_e2e
