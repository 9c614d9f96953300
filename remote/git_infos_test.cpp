#include "remote/git_infos.hpp"

#include <gtest/gtest.h>

#include "analysis/git_test_support.hpp"

namespace quillmesh::remote {
namespace {

using analysis::testing_support::git_ok;
using analysis::testing_support::init_repo;
using analysis::testing_support::TempDir;

struct UrlCase {
    const char* url;
    const char* owner;  // null: extraction fails
    const char* project;
    const char* link;
};

TEST(GitInfos, RemoteUrlsGiveOwnerProjectAndLink) {
    const UrlCase cases[] = {
        {"git@host.example:acme/widgets.git", "acme", "widgets", "https://host.example/acme/widgets"},
        {"https://host.example/group/sub/tool.git", "group/sub", "tool", "https://host.example/group/sub/tool"},
        {"https://host.example/acme/widgets/", "acme", "widgets", "https://host.example/acme/widgets/"},
        {"http://host.example/acme/widgets", "acme", "widgets", "https://host.example/acme/widgets"},
        {"https://host.example/acme/widgets.git.git", "acme", "widgets.git", "https://host.example/acme/widgets.git"},
        {"ssh://git@host.example/acme/widgets.git", nullptr, nullptr, nullptr},
        {"https://host.example/widgets", nullptr, nullptr, nullptr},
        {"https://host.example", nullptr, nullptr, nullptr},
        {"https://host.example//widgets", nullptr, nullptr, nullptr},
        {"/srv/git/widgets.git", nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto info = git_info_from_url(c.url);
        if (c.owner == nullptr) {
            ASSERT_FALSE(info);
            EXPECT_EQ(info.message(), std::string("Could not extract owner/project from remote URL: ") + c.url);
            continue;
        }
        ASSERT_TRUE(info) << info.message();
        EXPECT_EQ(info->owner, c.owner);
        EXPECT_EQ(info->project, c.project);
        EXPECT_EQ(info->repository_link, std::optional<std::string>(c.link));
    }
}

TEST(GitInfos, CredentialsNeverLeaveTheRemoteUrl) {
    EXPECT_EQ(strip_url_credentials("https://user:s3cret@host.example/acme/w.git"), "https://host.example/acme/w.git");
    EXPECT_EQ(strip_url_credentials("https://ghp_token@host.example/acme/w"), "https://host.example/acme/w");
    EXPECT_EQ(strip_url_credentials("https://host.example/acme/w@v2"), "https://host.example/acme/w@v2");
    EXPECT_EQ(strip_url_credentials("git@host.example:acme/w.git"), "git@host.example:acme/w.git");
    EXPECT_EQ(strip_url_credentials("ssh://git:pw@host.example/x"), "ssh://host.example/x");
    // A query or fragment would become part of the project name, logged and uploaded.
    EXPECT_EQ(strip_url_credentials("https://host.example/acme/widgets?token=s3cret"),
              "https://host.example/acme/widgets");
    EXPECT_EQ(strip_url_credentials("https://u:p@host.example/acme/w.git#frag"), "https://host.example/acme/w.git");
    EXPECT_EQ(strip_url_credentials("https://host.example?x=a@b/c"), "https://host.example");
    EXPECT_EQ(strip_url_credentials("git@host.example:acme/w.git?token=s3cret"), "git@host.example:acme/w.git");
    const auto info = git_info_from_url(strip_url_credentials("https://host.example/acme/widgets.git?token=s3cret"));
    ASSERT_TRUE(info) << info.message();
    EXPECT_EQ(info->project, "widgets");
    EXPECT_EQ(info->repository_link, std::optional<std::string>("https://host.example/acme/widgets"));
}

TEST(GitInfos, ReadsTheRemoteOfTheEnclosingRepository) {
    analysis::testing_support::set_test_git_identity();
    TempDir dir;
    init_repo(dir.path());
    std::filesystem::create_directories(dir.path() / "apps" / "web");
    // Several remotes: origin is taken even though another name sorts first.
    git_ok(dir.path(), {"remote", "add", "aaa-fork", "https://host.example/someone/fork.git"});
    git_ok(dir.path(), {"remote", "add", "origin", "https://bot:t0ken@host.example/acme/widgets.git"});
    auto info = extract_git_info(dir.path() / "apps" / "web");
    ASSERT_TRUE(info) << info.message();
    EXPECT_EQ(info->owner, "acme");
    EXPECT_EQ(info->project, "widgets");
    EXPECT_EQ(info->repository_link, std::optional<std::string>("https://host.example/acme/widgets"));
}

TEST(GitInfos, FailuresAreMessages) {
    analysis::testing_support::set_test_git_identity();
    TempDir plain;
    EXPECT_FALSE(extract_git_info(plain.path()));

    TempDir no_remote;
    init_repo(no_remote.path());
    EXPECT_FALSE(extract_git_info(no_remote.path()));

    TempDir bad;
    init_repo(bad.path());
    git_ok(bad.path(), {"remote", "add", "origin", "https://user:pw@host.example/onlyone"});
    auto info = extract_git_info(bad.path());
    ASSERT_FALSE(info);
    // The password never shows in the message.
    EXPECT_EQ(info.message(), "Could not extract owner/project from remote URL: https://host.example/onlyone");
}

}  // namespace
}  // namespace quillmesh::remote
