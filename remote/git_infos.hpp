#pragma once

// Who a repository belongs to, as the product server files uploads: owner, project and
// the repository's web address, read from the git remote of the repository that holds
// the workspace. Never logs.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quillmesh::remote {

struct GitRepositoryInfo {
    std::string owner;                           // the repository path before its last '/' (may hold '/')
    std::string project;                         // the last segment of the repository path
    std::optional<std::string> repository_link;  // the remote as an https:// address
    bool operator==(const GitRepositoryInfo&) const = default;
};

// Opens the repository holding `workspace` (searching upward), takes its remote
// ("origin" when there is one, else the first listed) and derives the identity.
Result<GitRepositoryInfo> extract_git_info(const std::filesystem::path& workspace);

// The remote URL without the user name and password of its authority
// ("https://user:token@host/x" gives "https://host/x") and without a query or fragment
// ("https://host/x?token=..." gives "https://host/x"), also after an scp-like
// "git@host:path". Other forms (local paths) stay as they are.
std::string strip_url_credentials(std::string_view url);

// The remote URL as an "https://" address: scp-like "git@host:path" and http://
// rewritten, one trailing ".git" removed; other forms unchanged.
std::string normalize_remote_url(std::string_view url);

// Owner and project from a remote URL (already free of credentials), or the error
// "Could not extract owner/project from remote URL: {}".
Result<GitRepositoryInfo> git_info_from_url(std::string_view url);

}  // namespace quillmesh::remote
