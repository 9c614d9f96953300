#include "scanner/detection.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "log/log.hpp"
#include "scanner/contract.hpp"
#include "scanner/file_cache.hpp"
#include "scanner/languages.hpp"
#include "scanner/paths.hpp"
#include "scanner/walk.hpp"

namespace quillmesh::scanner {

namespace fs = std::filesystem;
using core::Language;

std::string ScannerFactoryError::message() const {
    switch (kind_) {
        case Kind::UnsupportedWorkspace: return fmt::format("No supported language detected in workspace: {}", root_);
        case Kind::AmbiguousWorkspace: {
            std::string names;
            for (Language language : languages_) {
                if (!names.empty()) names += ", ";
                names += core::language_display_name(language);
            }
            return fmt::format("Multiple languages detected in workspace: {}", names);
        }
        case Kind::IoError: return fmt::format("I/O error during detection: {}", source_);
    }
    return {};
}

ScannerFactoryError ScannerFactoryError::unsupported_workspace(std::string root) {
    ScannerFactoryError error;
    error.kind_ = Kind::UnsupportedWorkspace;
    error.root_ = std::move(root);
    return error;
}

ScannerFactoryError ScannerFactoryError::ambiguous_workspace(std::vector<Language> languages) {
    ScannerFactoryError error;
    error.kind_ = Kind::AmbiguousWorkspace;
    error.languages_ = std::move(languages);
    return error;
}

ScannerFactoryError ScannerFactoryError::io_error(std::string source) {
    ScannerFactoryError error;
    error.kind_ = Kind::IoError;
    error.source_ = std::move(source);
    return error;
}

bool path_exists(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return !ec && status.type() != fs::file_type::not_found;
}

std::optional<std::string> file_extension(const fs::path& name) {
    const std::string file = name.filename().native();
    if (file == "..") {
        return std::nullopt;
    }
    const std::size_t dot = file.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return std::nullopt;
    }
    return file.substr(dot + 1);
}

namespace {

// One directory as the marker tests see it, reached through a handle: every test
// resolves names relative to it, so none resolves the directory's whole path
// again (on a tree nested hundreds of levels deep that resolution made detection
// cost the square of the depth).
//
// One folder's tests ask about some thirty names and look into its subfolders once
// per language: the folder and each subfolder reached from it are listed once, the
// names asked about are answered from those listings (a name that is a plain file or
// folder needs no status query), and a folder is opened only when a test needs more
// than its listing.
//
// Markers are met through links as the walks meet them: a marker, or a folder
// looked into, that a link places outside the scan root does not count (and is
// named in a WARN), so detection never follows a link out of the tree. Without a
// boundary every link counts.
class DirectoryProbe {
public:
    struct Entry {
        std::string name;
        unsigned char type = DT_UNKNOWN;
    };

    DirectoryProbe(const fs::path& dir, const LinkBoundary* links)
        : path_(dir), links_(links), listing_(std::make_shared<Listing>()) {}
    // A subfolder of `parent`, which must outlive it. Probes of one subfolder made
    // from one parent share what was learnt about it.
    DirectoryProbe(const DirectoryProbe& parent, const std::string& name)
        : path_(parent.path_ / name), links_(parent.links_), parent_(&parent), name_(name) {
        std::shared_ptr<Listing>& shared = parent.listing_->subfolders[name];
        if (!shared) shared = std::make_shared<Listing>();
        listing_ = shared;
    }
    DirectoryProbe(const DirectoryProbe&) = delete;
    DirectoryProbe& operator=(const DirectoryProbe&) = delete;
    ~DirectoryProbe() {
        if (fd_ >= 0) ::close(fd_);
    }

    // Whether `name` (one or more components) exists below the directory, links
    // followed as far as they stay inside the scan root.
    bool exists(std::string_view name) {
        const bool single = name.find('/') == std::string_view::npos;
        // A folder tested for many names is listed for them; a subfolder asked about
        // one name answers it from a listing made anyway (or held by the cache).
        const bool from_listing = listing_->listed || parent_ == nullptr || active_listing_cache() != nullptr;
        if (single && from_listing && !list_error()) {
            const Entry* found = listing_->find(name);
            if (found == nullptr) return false;
            // A listed file or folder that is no link exists, and no link can take it
            // out of the root.
            if (found->type == DT_REG || found->type == DT_DIR) return true;
        }
        const int fd = descriptor();
        if (fd < 0) return false;
        const std::string wanted(name);
        struct stat info {};
        if (::fstatat(fd, wanted.c_str(), &info, 0) != 0) return false;
        if (links_ == nullptr) return true;
        // Only a path that may pass a link needs resolving: a name of several
        // components, or a single one that is itself a link. A first component that
        // is a link is named itself, as the walks name it.
        const std::string first = wanted.substr(0, wanted.find('/'));
        const bool first_is_link =
            ::fstatat(fd, first.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
        if (single && !first_is_link) return true;
        if (first_is_link && !links_->admits_link(path_ / first)) return false;
        return single || links_->admits_link(path_ / wanted);
    }

    // The directory's entries in listing order; empty when it cannot be listed
    // (`list_error` tells why).
    const std::vector<Entry>& entries() {
        list();
        return listing_->entries;
    }
    const std::error_code& list_error() {
        list();
        return listing_->error;
    }

    // The entries that are directories, links followed as far as they stay inside
    // the scan root. Entries whose metadata cannot be read are left out.
    const std::vector<std::string>& subdirectories() {
        if (listing_->subdirectories) return *listing_->subdirectories;
        std::vector<std::string> out;
        for (const Entry& entry : entries()) {
            if (entry.type == DT_DIR) {
                out.push_back(entry.name);
            } else if (entry.type == DT_LNK || entry.type == DT_UNKNOWN) {
                struct stat info {};
                if (::fstatat(descriptor(), entry.name.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode) &&
                    admits(entry)) {
                    out.push_back(entry.name);
                }
            }
        }
        return listing_->subdirectories.emplace(std::move(out));
    }

    // Whether a listed entry is a link; counted only when it stays inside the scan root.
    bool is_link(const Entry& entry) {
        if (entry.type == DT_LNK) return true;
        if (entry.type != DT_UNKNOWN) return false;
        struct stat info {};
        return ::fstatat(descriptor(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
    }
    bool admits(const Entry& entry) {
        return links_ == nullptr || !is_link(entry) || links_->admits_link(path_ / entry.name);
    }

private:
    // What is known of one folder, kept for the probes made of it later.
    struct Listing {
        bool listed = false;
        std::error_code error;
        std::vector<Entry> entries;
        std::optional<std::vector<std::string>> subdirectories;
        std::map<std::string, std::shared_ptr<Listing>, std::less<>> subfolders;
        std::vector<const Entry*> by_name;  // the entries sorted by name, for look-ups

        const Entry* find(std::string_view name) const {
            const auto found =
                std::lower_bound(by_name.begin(), by_name.end(), name,
                                 [](const Entry* entry, std::string_view wanted) { return entry->name < wanted; });
            return found != by_name.end() && (*found)->name == name ? *found : nullptr;
        }
    };

    // The open directory, opened on first use (-1 when it cannot be opened).
    int descriptor() const {
        if (opened_) return fd_;
        opened_ = true;
        const int at = parent_ != nullptr ? parent_->descriptor() : AT_FDCWD;
        const char* name = parent_ != nullptr ? name_.c_str() : path_.c_str();
        fd_ = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0) return fd_;
        // A directory that may be searched but not read still answers name tests.
        if (!listing_->listed) {
            listing_->error = std::error_code(errno, std::generic_category());
            listing_->listed = true;
        }
        fd_ = ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
        return fd_;
    }

    void list() {
        if (listing_->listed) return;
        if (std::optional<std::vector<DirectoryEntry>> held = listed_without_links(path_)) {
            listing_->listed = true;
            listing_->entries.reserve(held->size());
            for (const DirectoryEntry& entry : *held) {
                const unsigned char type = entry.is_directory ? DT_DIR : entry.is_regular_file ? DT_REG : DT_UNKNOWN;
                listing_->entries.push_back({entry.path.filename().native(), type});
            }
            index_by_name();
            return;
        }
        const int fd = descriptor();
        if (listing_->listed) return;  // it could not be opened for reading
        listing_->listed = true;
        const int own = ::dup(fd);
        DIR* stream = own >= 0 ? ::fdopendir(own) : nullptr;
        if (stream == nullptr) {
            listing_->error = std::error_code(errno, std::generic_category());
            if (own >= 0) ::close(own);
            return;
        }
        listing_->error = for_each_listed(stream, [&](std::string_view name, unsigned char type) {
            listing_->entries.push_back({std::string(name), type});
        });
        ::closedir(stream);
        index_by_name();
    }

    void index_by_name() {
        listing_->by_name.reserve(listing_->entries.size());
        for (const Entry& entry : listing_->entries) listing_->by_name.push_back(&entry);
        std::sort(listing_->by_name.begin(), listing_->by_name.end(),
                  [](const Entry* a, const Entry* b) { return a->name < b->name; });
    }

    fs::path path_;
    const LinkBoundary* links_;
    const DirectoryProbe* parent_ = nullptr;
    std::string name_;
    std::shared_ptr<Listing> listing_;
    mutable int fd_ = -1;
    mutable bool opened_ = false;
};

bool any_exists(DirectoryProbe& dir, std::span<const std::string_view> names) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view name) { return dir.exists(name); });
}

// Whether an immediate subdirectory of `dir` satisfies `test`.
template <typename Test>
bool any_subdirectory(DirectoryProbe& dir, Test test) {
    for (const std::string& name : dir.subdirectories()) {
        DirectoryProbe sub(dir, name);
        if (test(sub)) return true;
    }
    return false;
}

// Any entry counts, whatever its type: only its name is tested (a link, only when
// it stays inside the scan root). Without extensions the directory is not listed.
bool has_entry_with_extension(DirectoryProbe& dir, std::span<const std::string_view> extensions) {
    if (extensions.empty()) return false;
    for (const DirectoryProbe::Entry& entry : dir.entries()) {
        const std::optional<std::string> extension = file_extension(entry.name);
        if (extension && std::find(extensions.begin(), extensions.end(), *extension) != extensions.end() &&
            dir.admits(entry)) {
            return true;
        }
    }
    return false;
}

std::string io_text(const fs::path& path, const std::error_code& ec) {
    return fmt::format("{}: {}", path_display(path), ec.message());
}

// The source folder of a Gradle or Maven build, either in the directory or in one
// immediate subdirectory (a multi-module build).
Result<bool> has_source_folder(const fs::path& path, DirectoryProbe& dir, std::string_view source_folder) {
    if (dir.exists(source_folder)) {
        return true;
    }
    const std::vector<DirectoryProbe::Entry>& entries = dir.entries();
    if (dir.list_error()) {
        return Result<bool>::failure(io_text(path, dir.list_error()));
    }
    for (const DirectoryProbe::Entry& entry : entries) {
        // Only a directory (or a link to one) can hold the source folder.
        if (entry.type != DT_DIR && entry.type != DT_LNK && entry.type != DT_UNKNOWN) continue;
        if (dir.exists(entry.name + "/" + std::string(source_folder))) {
            return true;
        }
    }
    return false;
}

// The markers looked for below a directory, in its subfolders down to `depth` levels.
bool has_nested_markers(DirectoryProbe& dir, const MarkerFiles& markers, std::uint8_t depth) {
    if (depth == 0) return false;
    return any_subdirectory(dir, [&](DirectoryProbe& sub) {
        return (!markers.nested_file.empty() && sub.exists(markers.nested_file)) ||
               (!markers.nested_extension.empty() &&
                has_entry_with_extension(sub, std::span<const std::string_view>(&markers.nested_extension, 1))) ||
               has_nested_markers(sub, markers, static_cast<std::uint8_t>(depth - 1));
    });
}

Result<bool> is_detected(const fs::path& path, DirectoryProbe& dir, const MarkerFiles& markers) {
    const bool marked =
        any_exists(dir, listed(markers.files)) || has_entry_with_extension(dir, listed(markers.extensions));
    if (!markers.source_folder.empty()) {
        if (!marked) return false;
        return has_source_folder(path, dir, markers.source_folder);
    }
    return marked || has_nested_markers(dir, markers, markers.nested_depth);
}

std::string language_list(const std::vector<Language>& languages) {
    std::string out = "[";
    for (std::size_t i = 0; i < languages.size(); ++i) {
        if (i > 0) out += ", ";
        out += core::language_variant_name(languages[i]);
    }
    return out + "]";
}

Result<bool> scannable_root_in(const fs::path& dir, Language language, const LinkBoundary* links) {
    DirectoryProbe probe(dir, links);
    const LanguageDescription& description = describe(language);
    if (!description.manifest.empty()) return probe.exists(description.manifest);
    return is_detected(dir, probe, description.markers);
}

}  // namespace

// Declared for the tests in scanner/detection_test_support.hpp: they check one
// directory's own markers apart from the nested pass, which would find a linked
// folder's language under the folder's own name as well.
namespace detail {

// The languages whose markers are in this one directory, in code order.
Result<std::vector<Language>> detect_languages_in(const fs::path& dir, const LinkBoundary& links) {
    log_debug("Detecting languages in workspace: {}", path_display(dir));
    std::vector<Language> found;
    DirectoryProbe probe(dir, &links);
    for (const LanguageDescription& description : language_descriptions()) {
        Result<bool> detected = is_detected(dir, probe, description.markers);
        if (!detected.ok()) {
            return ScannerFactoryError::io_error(detected.message()).to_error();
        }
        if (*detected) {
            log_debug("{} language detected", description.detected_as);
            found.push_back(description.language);
        }
    }
    return found;
}

}  // namespace detail

Status detect_nested_languages(const fs::path& dir, const fs::path& root, std::vector<Language>& languages) {
    // Detection applies the fixed exclusion rules only: an ignored folder still
    // tells which languages the repository holds. Links are followed only as far
    // as they stay inside the root: a link to / must not make detection walk the
    // whole file system.
    const LinkBoundary links = LinkBoundary::scan_root(root);
    return walk_tree(
        dir, root, std::nullopt, /*directories_only=*/true,
        [&](const DirectoryEntry& entry) -> Result<WalkStep> {
            Result<std::vector<Language>> here = detail::detect_languages_in(entry.path, links);
            if (!here.ok()) {
                return here.error();
            }
            if (here->empty()) {
                return WalkStep::Descend;
            }
            for (Language language : *here) {
                if (std::find(languages.begin(), languages.end(), language) == languages.end()) {
                    languages.push_back(language);
                }
            }
            return WalkStep::Skip;
        },
        &links);
}

Result<std::vector<Language>> detect_available_languages(const fs::path& root) {
    Result<std::vector<Language>> languages = detail::detect_languages_in(root, LinkBoundary::scan_root(root));
    if (!languages.ok()) {
        return languages;
    }
    Status nested = detect_nested_languages(root, root, *languages);
    if (!nested.ok()) {
        return nested.error();
    }
    if (languages->empty()) {
        log_debug("No supported languages detected");
    } else {
        log_info("Detected languages: {}", language_list(*languages));
    }
    return languages;
}

Result<bool> has_scannable_root(const fs::path& dir, Language language) {
    // The scan root's own markers count through any link: its scanner reads the
    // manifest under the repository-file guards, which refuse a link leading out
    // with a message naming it.
    return scannable_root_in(dir, language, nullptr);
}

void walk_for_workspace_roots(const fs::path& dir, const fs::path& root, Language language,
                              const std::optional<std::vector<std::string>>& ignore_paths,
                              std::vector<fs::path>& roots) {
    const LinkBoundary links = LinkBoundary::scan_root(root);
    Status walked = walk_tree(
        dir, root, ignore_paths, /*directories_only=*/true,
        [&](const DirectoryEntry& entry) -> Result<WalkStep> {
            Result<bool> scannable = scannable_root_in(entry.path, language, &links);
            // A directory whose test failed is simply no root.
            if (scannable.ok() && *scannable) {
                roots.push_back(entry.path);
                return WalkStep::Skip;
            }
            return WalkStep::Descend;
        },
        &links);
    (void)walked;  // the visitor never fails
}

}  // namespace quillmesh::scanner
