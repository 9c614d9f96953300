/*
 * Scans a repository for JavaScript packages and decides whether a folder is the root of a
 * workspace. A scan discovers the packages, filters that list in place and only then builds module
 * trees, so dropped packages never reach the module step. An error from discovery ends the scan
 * and is passed on. The workspace root test needs no package list: it streams the manifest through
 * a SAX handler that records whether one key occurs at the top level.
 */
#include "scanner/javascript/javascript_scanner.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "scanner/detection.hpp"
#include "scanner/file_io.hpp"
#include "scanner/javascript/module_scanner.hpp"
#include "scanner/javascript/package_finder.hpp"
#include "scanner/pipeline.hpp"

namespace quillmesh::scanner::javascript {

namespace {

// Reads a whole JSON text without building it, noting whether its top level is an
// object with the key "workspaces". Nesting is bounded, so a hostile manifest
// cannot exhaust memory or the stack.
class TopLevelKeyFinder : public nlohmann::json::json_sax_t {
public:
    explicit TopLevelKeyFinder(std::string key) : key_(std::move(key)) {}
    bool found() const { return found_; }

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(true); }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(false); }
    bool end_array() override { return leave(); }
    bool key(string_t& name) override {
        // Depth 1 is the inside of the outermost value, so {"workspaces": []} matches, while {"a":
        // {"workspaces": []}} and [{"workspaces": []}] reach the key at depth 2 and do not.
        if (depth_ == 1 && top_is_object_ && name == key_) {
            found_ = true;
        }
        // Parsing goes on after a hit, because a syntax error further on must still turn the whole
        // answer to false.
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    static constexpr int kMaxDepth = 128;

    bool enter(bool object) {
        if (depth_ == 0) {
            top_is_object_ = object;
        }
        // Returning false stops the parser and makes sax_parse return false: 128 nested levels
        // pass, the 129th does not.
        return ++depth_ <= kMaxDepth;
    }
    bool leave() {
        --depth_;
        return true;
    }

    std::string key_;
    int depth_ = 0;
    bool top_is_object_ = false;
    bool found_ = false;
};

}  // namespace

Result<core::Workspace> scan_javascript_workspace(const std::filesystem::path& root, const ScanConfig& config) {
    Result<std::vector<core::BuildingBlock>> found = read_javascript_workspace(root, config.ignore_paths);
    if (!found.ok()) return Result<core::Workspace>(found.error());
    std::vector<core::BuildingBlock> packages = std::move(found).value();
    std::erase_if(packages, [&](const core::BuildingBlock& package) {
        return should_exclude_path(std::filesystem::path(package.path), std::filesystem::path(), config.ignore_paths);
    });
    // Without a selection the whole remaining list stays. Selection comes after the exclusion
    // above, so it only narrows what is left.
    if (config.packages) keep_selected_packages(packages, *config.packages);
    return scan_workspace_modules(std::move(packages), root, config);
}

Result<core::Workspace> JavaScriptScanner::scan_workspace(const std::filesystem::path& root,
                                                          const ScanConfig& config) const {
    return scan_javascript_workspace(root, config);
}

bool JavaScriptScanner::is_workspace_root(const std::filesystem::path& dir) const {
    if (path_exists(dir / "pnpm-workspace.yaml")) {
        return true;
    }
    // Asked of folders below the scan root, whose own manifest must stay inside them.
    const Result<std::string> text = read_manifest_file(dir / "package.json", dir);
    if (!text.ok()) {
        return false;
    }
    TopLevelKeyFinder finder("workspaces");
    const bool parsed = nlohmann::json::sax_parse(*text, &finder, nlohmann::json::input_format_t::json,
                                                  /*strict=*/true, /*ignore_comments=*/false);
    // Both halves are needed: a manifest that breaks off right after "workspaces": has already set
    // found_, yet it did not parse.
    return parsed && finder.found();
}

}  // namespace quillmesh::scanner::javascript
