#include "remote/git_infos.hpp"

#include <git2.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace quillmesh::remote {
namespace {

void init_libgit2() {
    static std::once_flag once;
    std::call_once(once, [] {
        git_libgit2_init();
        // Read-only use: a checkout owned by another user (a CI container, a mounted
        // volume) is still ours to read the remote of.
        git_libgit2_opts(GIT_OPT_SET_OWNER_VALIDATION, 0);
    });
}

std::string last_git_error(const char* fallback) {
    const git_error* error = git_error_last();
    if (error != nullptr && error->message != nullptr && *error->message != '\0') {
        return core::lossy_utf8(error->message);
    }
    return fallback;
}

void remove_one_git_suffix(std::string& text) {
    if (text.ends_with(".git")) text.resize(text.size() - 4);
}

struct RepositoryDeleter {
    void operator()(git_repository* repo) const noexcept { git_repository_free(repo); }
};
struct RemoteDeleter {
    void operator()(git_remote* remote) const noexcept { git_remote_free(remote); }
};

}  // namespace

std::string strip_url_credentials(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) {
        // scp-like "git@host:path": no authority to clean, but a query may still follow.
        if (url.starts_with("git@")) return std::string(url.substr(0, url.find_first_of("?#")));
        return std::string(url);
    }
    const std::size_t authority_start = scheme_end + 3;
    // A query or fragment ("?token=...") names no part of the repository and may carry
    // a secret: it goes with the user name and password.
    url = url.substr(0, url.find_first_of("?#", authority_start));
    const std::size_t authority_end = std::min(url.find('/', authority_start), url.size());
    const std::string_view authority = url.substr(authority_start, authority_end - authority_start);
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    std::string out(url.substr(0, authority_start));
    out += authority.substr(at + 1);
    out += url.substr(authority_end);
    return out;
}

std::string normalize_remote_url(std::string_view url) {
    std::string link;
    if (url.starts_with("git@") && url.find(':') != std::string_view::npos) {
        const std::size_t colon = url.find(':');
        std::string path(url.substr(colon + 1));
        remove_one_git_suffix(path);
        return fmt::format("https://{}/{}", url.substr(4, colon - 4), path);
    }
    if (url.starts_with("https://")) {
        link = std::string(url);
        remove_one_git_suffix(link);
        return link;
    }
    if (url.starts_with("http://")) {
        std::size_t pos = 0;
        link = std::string(url);
        while ((pos = link.find("http://", pos)) != std::string::npos) {
            link.replace(pos, 7, "https://");
            pos += 8;
        }
        remove_one_git_suffix(link);
        return link;
    }
    return std::string(url);
}

Result<GitRepositoryInfo> git_info_from_url(std::string_view url) {
    const auto failure = [&] {
        return Result<GitRepositoryInfo>::failure(
            fmt::format("Could not extract owner/project from remote URL: {}", url));
    };
    std::string link = normalize_remote_url(url);
    if (!link.starts_with("https://")) return failure();
    const std::string_view rest = std::string_view(link).substr(8);
    const std::size_t host_end = rest.find('/');
    if (host_end == std::string_view::npos) return failure();
    std::string_view path = rest.substr(host_end + 1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const std::size_t last = path.rfind('/');
    if (last == std::string_view::npos || last == 0) return failure();
    GitRepositoryInfo info;
    info.owner = std::string(path.substr(0, last));
    info.project = std::string(path.substr(last + 1));
    info.repository_link = std::move(link);
    return info;
}

Result<GitRepositoryInfo> extract_git_info(const std::filesystem::path& workspace) {
    init_libgit2();
    git_repository* raw_repo = nullptr;
    if (git_repository_open_ext(&raw_repo, workspace.c_str(), 0, nullptr) != 0) {
        return Result<GitRepositoryInfo>::failure(last_git_error("could not open the git repository"));
    }
    const std::unique_ptr<git_repository, RepositoryDeleter> repo(raw_repo);

    git_strarray names{};
    if (git_remote_list(&names, repo.get()) != 0) {
        return Result<GitRepositoryInfo>::failure(last_git_error("could not list the remotes"));
    }
    std::vector<std::string> remote_names;
    for (std::size_t i = 0; i < names.count; ++i) remote_names.emplace_back(names.strings[i]);
    git_strarray_dispose(&names);
    // "origin" is where a clone came from, and the name users mean; another remote
    // (a fork, a mirror) is only the fallback when there is no origin.
    std::string name = "origin";
    if (std::find(remote_names.begin(), remote_names.end(), "origin") == remote_names.end() && !remote_names.empty() &&
        core::is_valid_utf8(remote_names.front())) {
        name = remote_names.front();
    }

    git_remote* raw_remote = nullptr;
    if (git_remote_lookup(&raw_remote, repo.get(), name.c_str()) != 0) {
        return Result<GitRepositoryInfo>::failure(last_git_error("remote not found"));
    }
    const std::unique_ptr<git_remote, RemoteDeleter> remote(raw_remote);
    const char* url = git_remote_url(remote.get());
    if (url == nullptr || !core::is_valid_utf8(url)) {
        return Result<GitRepositoryInfo>::failure("No remote URL found in Git repository");
    }
    // A token in the remote's address never reaches a message, a log line or the server.
    return git_info_from_url(strip_url_credentials(url));
}

}  // namespace quillmesh::remote
