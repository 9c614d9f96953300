// Rewriting the paths of checkouts in messages, so that they name the repository's own
// paths instead of a random temporary folder.

#include <cctype>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "analysis/git.hpp"
#include "analysis/git_registry.hpp"

namespace quillmesh::analysis {

namespace fs = std::filesystem;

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
        detail::Registry& reg = detail::registry();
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

}  // namespace quillmesh::analysis
