/*
 * Passes messages that name a checkout's folder to relative_to_checkout and compares the whole
 * rewritten text, first with the default prefix over a table of cases, then with a prefix given.
 * The folder need not exist, since weakly_canonical accepts a path whose end is missing.
 */
#include "analysis/git.hpp"

#include <filesystem>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace quillmesh::analysis {
namespace {

TEST(RelativeToCheckout, MentionsOfTheFolderBecomeRepositoryPaths) {
    const std::filesystem::path folder = "/tmp/qm-Ab12/qm-worktree-7-0";
    const std::string f = folder.string();
    const std::pair<std::string, std::string> cases[] = {
        {"No supported language detected in workspace: " + f + "/apps/web/",
         "No supported language detected in workspace: apps/web/"},
        // The folder itself, with its slash or without, keeps a name.
        {"No supported language detected in workspace: " + f + "/", "No supported language detected in workspace: ./"},
        {"Skipping \"" + f + "/\": empty", "Skipping \"./\": empty"},
        {"cannot open " + f, "cannot open ."},
        {"Skipping workspace member \"" + f + "/crates/b\": Failed to parse " + f + "/crates/b/Cargo.toml",
         "Skipping workspace member \"crates/b\": Failed to parse crates/b/Cargo.toml"},
        // Other folders that start with the same text stay as they are.
        {"elsewhere " + f + "1/x and " + f + "-b", "elsewhere " + f + "1/x and " + f + "-b"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(relative_to_checkout(text, folder), want) << text;
    // A given prefix replaces the folder together with its slash, so it has to bring its own. The
    // folder alone becomes "sub/", because "./" is used only when the prefix is empty.
    EXPECT_EQ(relative_to_checkout(f + "/x and " + f + "/", folder, "sub/"), "sub/x and sub/");
}

}  // namespace
}  // namespace quillmesh::analysis
