#include "apps/cli/html_view.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "apps/cli/logger.hpp"
#include "config_io/write.hpp"
#include "core/workspace.hpp"

namespace quillmesh::cli {

namespace fs = std::filesystem;

namespace {

std::string os_error_text(int error) { return std::generic_category().message(error); }

// Creates `folder` and its missing parents (0777 before the umask). The folder itself
// must not be a symbolic link: the page and its .gitignore would land wherever the
// link points.
Status create_page_folder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder.parent_path().empty() ? fs::path(".") : folder.parent_path(), error);
    if (error) return Error{error.message()};
    if (::mkdir(folder.c_str(), 0777) == 0) return ok_status();
    const int mkdir_error = errno;
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) return Error{os_error_text(mkdir_error)};
    if (S_ISLNK(status.st_mode)) return Error{os_error_text(ELOOP)};
    if (!S_ISDIR(status.st_mode)) return Error{os_error_text(mkdir_error == EEXIST ? ENOTDIR : mkdir_error)};
    return ok_status();
}

// "*\n" so that the folder ignores itself in git. Only created, never replaced:
// anything already there (a file of the user's, a link, even a dangling one) stays as
// it is. A failure is of no consequence to the page.
void write_gitignore(const fs::path& folder) {
    const fs::path path = folder / ".gitignore";
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0) return;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return;
    const ssize_t written = ::write(fd, "*\n", 2);
    ::close(fd);
    if (written != 2) ::unlink(path.c_str());
}

bool url_path_byte(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("/-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string page_data_text(const nlohmann::json& data) {
    // Invalid UTF-8 is replaced as in the scan JSON, so the page shows what `scan` prints.
    const std::string compact = core::dump_json(data);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(compact.size() + compact.size() / 16);
    const auto escape = [&text](std::uint32_t unit) {
        text += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) text += kHex[(unit >> shift) & 0xF];
    };
    // "<" and every character beyond ASCII can only stand inside a JSON string, where
    // "\u" escapes read back as the same characters. "<" so that nothing ends the data
    // element; the others because a browser decodes a page that is ASCII throughout
    // several times faster than one that is not, before any of its scripts can run.
    for (std::size_t i = 0; i < compact.size();) {
        const auto c = static_cast<unsigned char>(compact[i]);
        if (c == '<') {
            escape(c);
            ++i;
        } else if (c < 0x80) {
            text += static_cast<char>(c);
            ++i;
        } else {
            // dump_json wrote valid UTF-8: a lead byte and its continuation bytes.
            const std::size_t length = std::min<std::size_t>(c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2, compact.size() - i);
            std::uint32_t code = c & (0x7Fu >> length);
            for (std::size_t k = 1; k < length; ++k)
                code = (code << 6) | (static_cast<unsigned char>(compact[i + k]) & 0x3F);
            if (code >= 0x10000) {
                escape(0xD800 + ((code - 0x10000) >> 10));
                escape(0xDC00 + ((code - 0x10000) & 0x3FF));
            } else {
                escape(code);
            }
            i += length;
        }
    }
    return text;
}

std::string file_url(const fs::path& absolute_path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : absolute_path.native()) {
        if (url_path_byte(c)) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0xF];
        }
    }
    return url;
}

Result<std::string> write_page(const nlohmann::json& data, const std::string& workspace_path,
                               const std::optional<std::string>& out, std::string_view file_name,
                               std::string_view page_template) {
    const std::string data_text = page_data_text(data);

    std::string page;
    const std::size_t slot = page_template.find(kPageDataSlot);
    if (slot == std::string_view::npos) {
        page = page_template;
    } else {
        page.reserve(page_template.size() - kPageDataSlot.size() + data_text.size());
        page.append(page_template.substr(0, slot));
        page.append(data_text);
        page.append(page_template.substr(slot + kPageDataSlot.size()));
    }

    fs::path target;
    if (out) {
        target = fs::path(*out);
    } else {
        const fs::path folder = fs::path(workspace_path) / ".quillmesh";
        if (Status created = create_page_folder(folder); !created) {
            return Error{fmt::format("cannot create {}: {}", folder.string(), created.error().message)};
        }
        write_gitignore(folder);
        target = folder / fs::path(std::string(file_name));
    }

    if (Status written = config_io::write_whole_file(target, page); !written) {
        return Error{fmt::format("cannot write {}: {}", target.string(), written.error().message)};
    }

    std::error_code error;
    fs::path absolute = fs::absolute(target, error);
    if (error) return file_url(target);
    return file_url(absolute.lexically_normal());
}

bool page_available() {
    if (embedded_page_template()) return true;
    log_error("This build has no web page; run scripts/setup to build it");
    return false;
}

}  // namespace quillmesh::cli
