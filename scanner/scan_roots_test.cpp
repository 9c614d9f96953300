#include "scanner/scan_roots.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/chunked_text.hpp"
#include "core/workspace.hpp"
#include "scanner/factory.hpp"
#include "scanner/temp_tree_test_support.hpp"
#include "scanner/walk.hpp"

namespace quillmesh::scanner {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

// What the hook swaps, once, at the moment a walk or a reader opens it: the path
// ending in `swapped` becomes a link to `target`, as a racing attacker would make it
// between the listing and the opening.
struct Swap {
    std::string swapped;
    fs::path target;
    std::atomic<bool> done{false};
};
Swap* g_swap = nullptr;

void swap_for_link(const fs::path& path) {
    if (g_swap == nullptr || !path.native().ends_with(g_swap->swapped) || g_swap->done.exchange(true)) return;
    fs::remove_all(path);
    fs::create_symlink(g_swap->target, path);
}

class HookInEffect {
public:
    explicit HookInEffect(Swap& swap, BeforeOpenHook hook = &swap_for_link) {
        g_swap = &swap;
        set_before_open_hook(hook);
    }
    ~HookInEffect() {
        set_before_open_hook(nullptr);
        g_swap = nullptr;
    }
    HookInEffect(const HookInEffect&) = delete;
    HookInEffect& operator=(const HookInEffect&) = delete;
};

// A source file or folder swapped for a link out of the root after its folder was
// listed and before it is opened is not read: what was opened lies outside the root.
// The JavaScript and Python walks read such files before; every walk and reader goes
// through the same check.
TEST(ScanRoots, NothingSwappedForALinkOutOfTheRootIsReadDuringAScan) {
    struct Case {
        const char* name;
        core::Language language;
        std::string swapped;  // ends the path swapped, inside the root
        std::string target;   // inside the outside folder
        bool fails = false;   // the folder is one the walk must list, so the scan ends
    };
    const Case cases[] = {
        {"JavaScript file", core::Language::JavaScript, "src/a.js", "outside.js"},
        {"JavaScript folder", core::Language::JavaScript, "src/lib", "folder"},
        {"Python file", core::Language::Python, "app/a.py", "outside.py"},
        {"Python folder", core::Language::Python, "app/lib", "folder", true},
    };
    for (const Case& c : cases) {
        TempTree outside;
        outside.write("outside.js", "import { key } from 'secret-outside';\n");
        outside.write("outside.py", "import secret_outside\n");
        outside.write("folder/leaked.js", "import { key } from 'secret-outside';\n");
        outside.write("folder/leaked.py", "import secret_outside\n");
        TempTree root;
        root.write("package.json", "{\"name\": \"web\"}\n");
        root.write("src/a.js", "import { b } from './b.js';\n");
        root.write("src/b.js", "export const b = 1;\n");
        root.write("src/lib/c.js", "export const c = 1;\n");
        root.write("pyproject.toml", "[project]\nname = \"app\"\n");
        root.write("app/__init__.py", "");
        root.write("app/a.py", "from app import b\n");
        root.write("app/b.py", "import os\n");
        root.write("app/lib/c.py", "import os\n");

        Swap swap{c.swapped, outside / c.target};
        Result<core::Workspace> scanned = [&] {
            const HookInEffect hook(swap);
            return ScannerFactory().scan_workspace_with_language(root.root(), c.language, ScanConfig{});
        }();
        EXPECT_TRUE(swap.done) << c.name;
        if (c.fails) {
            ASSERT_FALSE(scanned.ok()) << c.name;
            EXPECT_EQ(scanned.message(), "the directory \"" + (root / c.swapped).string() +
                                             "\" cannot be read: it resolves outside the scan root")
                << c.name;
            continue;
        }
        ASSERT_TRUE(scanned.ok()) << c.name << ": " << scanned.message();
        const std::string json = core::to_json_text(*scanned, true).str();
        EXPECT_EQ(json.find("secret"), std::string::npos) << c.name << "\n" << json;
        EXPECT_EQ(json.find("leaked"), std::string::npos) << c.name << "\n" << json;
        EXPECT_NE(json.find("\"b\""), std::string::npos) << c.name << "\n" << json;  // the rest is scanned
    }
}

TEST(ScanRoots, OnlyWhatWasOpenedInsideARootInEffectIsAdmitted) {
    TempTree root;
    TempTree outside;
    root.write("in.txt", "x");
    root.write("sub/");
    outside.write("out.txt", "x");
    root.symlink(outside.root().string(), "out-link");
    const auto admitted = [](const fs::path& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << path;
        const bool inside = opened_inside_scan_roots(fd, path);
        ::close(fd);
        return inside;
    };
    // No scan in effect: a scanner called on its own is not checked.
    EXPECT_TRUE(admitted(outside / "out.txt"));
    {
        const ScanRootScope scope(root.root());
        EXPECT_TRUE(admitted(root / "in.txt"));
        EXPECT_TRUE(admitted(root / "sub"));
        EXPECT_TRUE(admitted(root.root()));
        EXPECT_FALSE(admitted(outside / "out.txt"));
        EXPECT_FALSE(admitted(root / "out-link/out.txt"));  // named inside, opened outside
        // Two scans at once: each root counts while its scope lives.
        {
            const ScanRootScope other(outside.root());
            EXPECT_TRUE(admitted(outside / "out.txt"));
        }
        EXPECT_FALSE(admitted(outside / "out.txt"));

        std::error_code error;
        DIR* listing = open_listing(root / "out-link", error);
        EXPECT_EQ(listing, nullptr);
        if (listing != nullptr) ::closedir(listing);
        EXPECT_EQ(error.message(), "it resolves outside the scan root");
        EXPECT_TRUE(sorted_entries(root / "out-link").empty());
    }
    EXPECT_TRUE(admitted(outside / "out.txt"));
}

// A source folder that cannot be listed ends a Java, Kotlin or Python scan with the
// walk's error: its classes and modules, and the tangles among them, would otherwise
// be lost without a word. (Go, for one, names it in a WARN and goes on.)
struct UnlistableCase {
    const char* name;
    core::Language language;
    std::vector<std::pair<std::string, std::string>> files;
    std::string folder;  // below the root, the one that cannot be listed
};

std::vector<UnlistableCase> unlistable_cases() {
    return {
        {"Java",
         core::Language::Java,
         {{"pom.xml", "<project><artifactId>shop</artifactId></project>\n"},
          {"src/main/java/com/acme/A.java", "package com.acme;\nclass A {}\n"},
          {"src/main/java/com/acme/locked/B.java", "package com.acme.locked;\nclass B {}\n"}},
         "src/main/java/com/acme/locked"},
        {"Kotlin",
         core::Language::Kotlin,
         {{"settings.gradle.kts", "rootProject.name = \"shop\"\n"},
          {"build.gradle.kts", "plugins { kotlin(\"jvm\") }\n"},
          {"src/main/kotlin/com/acme/App.kt", "package com.acme\nclass App\n"},
          {"src/main/kotlin/com/acme/locked/B.kt", "package com.acme.locked\nclass B\n"}},
         "src/main/kotlin/com/acme/locked"},
        {"Python",
         core::Language::Python,
         {{"pyproject.toml", "[project]\nname = \"shop\"\n"},
          {"shop/__init__.py", ""},
          {"shop/a.py", "from shop.locked import b\n"},
          {"shop/locked/b.py", "from shop import a\n"}},
         "shop/locked"},
    };
}

// Deterministic, as any user: the folder is swapped for a file as the walk opens it.
TEST(UnlistableSourceFolder, EndsTheScanWithTheWalksError) {
    for (const UnlistableCase& c : unlistable_cases()) {
        TempTree root;
        for (const auto& [path, text] : c.files) root.write(path, text);
        TempTree elsewhere;
        elsewhere.write("file", "not a folder\n");
        // Not a link out of the root but a plain file in the folder's place.
        struct Replace {
            static void hook(const fs::path& path) {
                if (g_swap == nullptr || !path.native().ends_with(g_swap->swapped) || g_swap->done.exchange(true)) {
                    return;
                }
                fs::remove_all(path);
                fs::copy_file(g_swap->target, path);
            }
        };
        Swap swap{c.folder, elsewhere / "file"};
        Result<core::Workspace> scanned = Error{"not scanned"};
        {
            const HookInEffect hook(swap, &Replace::hook);
            scanned = ScannerFactory().scan_workspace_with_language(root.root(), c.language, ScanConfig{});
        }
        EXPECT_TRUE(swap.done) << c.name;
        ASSERT_FALSE(scanned.ok()) << c.name << "\n" << core::to_json_text(*scanned, true).str();
        EXPECT_EQ(scanned.message(),
                  "the directory \"" + (root / c.folder).string() + "\" cannot be read: Not a directory")
            << c.name;
    }
}

// A folder removed while the scan runs (a build cleaning its output) is left out as
// if it had been gone before: the scan goes on with the rest, whether the folder goes
// as the walk opens it or as a file in it is opened.
TEST(UnlistableSourceFolder, OneRemovedDuringTheScanIsLeftOut) {
    struct Removal {
        static void hook(const fs::path& path) {
            if (g_swap == nullptr || !path.native().ends_with(g_swap->swapped) || g_swap->done.exchange(true)) {
                return;
            }
            fs::remove_all(g_swap->target);
        }
    };
    for (const UnlistableCase& c : unlistable_cases()) {
        // The folder itself, then its one source file (the last entry of `files`).
        for (const std::string& opened : {c.folder, c.files.back().first}) {
            TempTree root;
            for (const auto& [path, text] : c.files) root.write(path, text);
            Swap swap{opened, root / c.folder};
            Result<core::Workspace> scanned = Error{"not scanned"};
            {
                const HookInEffect hook(swap, &Removal::hook);
                scanned = ScannerFactory().scan_workspace_with_language(root.root(), c.language, ScanConfig{});
            }
            EXPECT_TRUE(swap.done) << c.name << " " << opened;
            ASSERT_TRUE(scanned.ok()) << c.name << " " << opened << ": " << scanned.message();
            // The same as a scan of the tree the removal left.
            ASSERT_FALSE(fs::exists(root / c.folder));
            Result<core::Workspace> after =
                ScannerFactory().scan_workspace_with_language(root.root(), c.language, ScanConfig{});
            ASSERT_TRUE(after.ok()) << c.name;
            EXPECT_EQ(core::to_json_text(*scanned, true).str(), core::to_json_text(*after, true).str())
                << c.name << " " << opened;
        }
    }
}

// As it happens to a user who may not list the folder; root may list every folder.
TEST(UnlistableSourceFolder, EndsTheScanForAUserWhoMayNotListIt) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
    for (const UnlistableCase& c : unlistable_cases()) {
        TempTree root;
        for (const auto& [path, text] : c.files) root.write(path, text);
        ASSERT_EQ(::chmod((root / c.folder).c_str(), 0), 0);
        Result<core::Workspace> scanned =
            ScannerFactory().scan_workspace_with_language(root.root(), c.language, ScanConfig{});
        ::chmod((root / c.folder).c_str(), 0700);
        ASSERT_FALSE(scanned.ok()) << c.name;
        EXPECT_EQ(scanned.message(),
                  "the directory \"" + (root / c.folder).string() + "\" cannot be read: Permission denied")
            << c.name;
    }
}

}  // namespace
}  // namespace quillmesh::scanner
