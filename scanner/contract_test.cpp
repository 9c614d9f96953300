#include "scanner/contract.hpp"

#include <string>

#include <gtest/gtest.h>

namespace quillmesh::scanner {
namespace {

TEST(ShouldExcludeDirectory, FixedNamesAndHiddenEntries) {
    const std::pair<std::string, bool> cases[] = {
        {"Build", true},    {"NODE_MODULES", true}, {"Target", true},    {"__PYCACHE__", true},
        {"obj", true},      {"tmp", true},          {"dist", true},      {"venv", true},
        {"temp", true},     {"vendor", true},       {"coverage", true},  {".env", true},
        {".github", true},  {".a", true},           {".git", true},      {"builds", false},
        {"target2", false}, {"node_module", false}, {"my_build", false}, {"src", false},
        {".", false},       {"..", false},          {"", false},         {"/", false},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(should_exclude_directory(name), expected) << name;
    }
}

struct PathCase {
    std::string path;
    std::string root;
    std::optional<std::vector<std::string>> ignore;
    bool expected;
};

using List = std::vector<std::string>;

TEST(ShouldExcludePath, ExclusionRulesAndIgnoreEntries) {
    const PathCase cases[] = {
        // Fixed names below the root, the file name included.
        {"/r/src/target/x.rs", "/r", std::nullopt, true},
        {"/r/src/.env", "/r", std::nullopt, true},
        {"/r/src/lib.rs", "/r", std::nullopt, false},
        // The root's own location never counts: checkouts under hidden or build folders scan.
        {"/home/u/.cache/proj/src/a.rs", "/home/u/.cache/proj", std::nullopt, false},
        {"/srv/build/app/src", "/srv/build/app", std::nullopt, false},
        {"/builds/x/lib", "/builds/x", List{"builds"}, false},
        {"/home/u/bin/x/src", "/home/u/bin/x", List{"bin"}, false},
        {"../proj/src/a.rs", "../proj", List{"proj"}, false},
        // A path outside the root is tested whole.
        {"/elsewhere/.hidden/a", "/r", std::nullopt, true},
        // Ignore entries match whole components, in a contiguous run, case-sensitively.
        {"/r/gen", "/r", List{"gen"}, true},
        {"/r/gen/x.rs", "/r", List{"gen"}, true},
        {"/r/a/gen/b", "/r", List{"gen"}, true},
        {"/r/generated", "/r", List{"gen"}, false},
        {"/r/gen.rs", "/r", List{"gen"}, false},
        {"/r/a/gen/x", "/r", List{"a/gen"}, true},
        {"/r/a/x/gen", "/r", List{"a/gen"}, false},
        {"/r/gen", "/r", List{"a/gen"}, false},
        {"/r/gen", "/r", List{"Gen"}, false},
        {"/r/a/gen", "/r", List{"x", "a//gen/"}, true},
        // The root ".": "./src" and "src" both name the top-level src.
        {"./src/a.rs", ".", List{"./src"}, true},
        {"./src/a.rs", ".", List{"src"}, true},
        {"./lib/src/a.rs", ".", List{"./src"}, false},
        {"./lib/a.rs", ".", List{"."}, false},
        // An empty entry never matches; absolute entries compare with the whole path.
        {"/r/a", "/r", List{""}, false},
        {"/r/a", "/r", List{"/"}, true},
        {"/r/gen/a", "/r", List{"/r/gen"}, true},
        {"/r/x/gen/a", "/r", List{"/r/gen"}, false},
        {"r/gen/a", "r", List{"/r/gen"}, false},
        // An empty list excludes nothing beyond the fixed rules.
        {"/r/a", "/r", List{}, false},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(should_exclude_path(c.path, c.root, c.ignore), c.expected)
            << c.path << " root " << c.root << " ignore " << (c.ignore ? c.ignore->size() : 0);
    }
}

TEST(ShouldExcludePath, ComponentsThatAreNotUtf8TakeNoPart) {
    EXPECT_FALSE(should_exclude_path("/r/\xff\xfe/a.rs", "/r", List{"\xff\xfe"}));
    EXPECT_TRUE(should_exclude_path("/r/\xff/gen/a.rs", "/r", List{"gen"}));
}

// A walk's name-by-name answer is the full test's answer for every entry it meets:
// below an excluded start, outside the root, with names in any case, hidden, not
// UTF-8, and with ignore lists (which take the full test).
TEST(WalkExclusion, AgreesWithTheFullTest) {
    struct Case {
        const char* start;
        const char* root;
        std::optional<List> ignore;
        const char* entry;
    };
    const Case cases[] = {
        {"/r", "/r", std::nullopt, "/r/src"},
        {"/r", "/r", std::nullopt, "/r/Build"},
        {"/r", "/r", std::nullopt, "/r/.git"},
        {"/r/a/b", "/r", std::nullopt, "/r/a/b/c.go"},
        {"/r/vendor/x", "/r", std::nullopt, "/r/vendor/x/y.go"},
        {"/r/.hidden", "/r", std::nullopt, "/r/.hidden/y.go"},
        {"/home/u/build/r", "/home/u/build/r", std::nullopt, "/home/u/build/r/a.go"},
        {"/elsewhere/target", "/r", std::nullopt, "/elsewhere/target/a.go"},
        {"/elsewhere/ok", "/r", std::nullopt, "/elsewhere/ok/node_modules"},
        {"r", "r", std::nullopt, "r/dist"},
        {".", ".", std::nullopt, "./x.go"},
        {"/r", "/r", std::nullopt, "/r/\xff.go"},
        {"/r", "/r", std::nullopt,
         "/r/\xff"
         "build"},
        {"/r", "/r", List{}, "/r/tmp"},
        {"/r/a", "/r", List{"a/b"}, "/r/a/b"},
        {"/r/a", "/r", List{"./a"}, "/r/a/c.go"},
        {"/r/a", "/r", List{"gen"}, "/r/a/ok.go"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const WalkExclusion exclusion(c.start, c.root, c.ignore);
        EXPECT_EQ(exclusion.excludes(c.entry), should_exclude_path(c.entry, c.root, c.ignore));
    }
    // Both answers, so the table cannot agree by always saying no.
    EXPECT_TRUE(WalkExclusion("/r/vendor/x", "/r", std::nullopt).excludes("/r/vendor/x/y.go"));
    EXPECT_TRUE(WalkExclusion("/r", "/r", std::nullopt).excludes("/r/Build"));
    EXPECT_FALSE(WalkExclusion("/home/u/build/r", "/home/u/build/r", std::nullopt).excludes("/home/u/build/r/a.go"));
    EXPECT_TRUE(WalkExclusion("/r/a", "/r", List{"a/b"}).excludes("/r/a/b"));
}

TEST(ShouldExcludePath, FixedExclusionsLookBelowTheWalkRootOnly) {
    EXPECT_FALSE(should_exclude_path("/builds/x/src/a.go", "/builds/x", std::nullopt));
    EXPECT_TRUE(should_exclude_path("/w/node_modules/a.js", "/w", std::nullopt));
    EXPECT_TRUE(should_exclude_path("/w/.git", "/w", std::nullopt));
    EXPECT_FALSE(should_exclude_path("/w", "/w", std::nullopt));
}

}  // namespace
}  // namespace quillmesh::scanner
