/*
 * Turns a root directory into package blocks by trying manifests in a fixed order and stopping at
 * the first that gives a result. read_python_workspace drives the cascade: it loads a manifest as
 * text, passes it to a name extractor and a dependency parser, and wraps both results in a Package
 * block. A pyproject.toml that cannot be read or parsed is logged and passed over, while such a
 * failure in a manifest tried after it ends the scan with an error. Python code is not evaluated;
 * setup.py, setup.cfg and requirements.txt are scanned as trimmed lines.
 */
#include "scanner/python/package_finder.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "log/log.hpp"
#include "scanner/contract.hpp"
#include "scanner/file_io.hpp"
#include "scanner/paths.hpp"
#include "scanner/text.hpp"
#include "scanner/toml_text.hpp"

namespace quillmesh::scanner::python {

namespace fs = std::filesystem;
using core::BuildingBlock;
using core::BuildingBlockKind;
using core::DependencyReference;
using core::Language;

namespace {

// substr clamps the count, so a text shorter than the prefix compares unequal instead of throwing.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Puts the path into the failure message, so callers can log it or hand the error on unchanged.
Result<std::string> read_python_manifest(const fs::path& path, const fs::path& root) {
    auto text = read_manifest_text(path, root);
    if (!text)
        return Result<std::string>::failure(fmt::format("Failed to read {}: {}", path_display(path), text.message()));
    return text;
}

Result<toml::table> parse_toml(const std::string& text, const fs::path& path) {
    Result<toml::table> document = parse_toml_text(text, path);
    if (!document) {
        return Result<toml::table>::failure(
            fmt::format("Failed to parse {}: {}", path_display(path), document.message()));
    }
    return document;
}

// Sorts by byte value, so capitals come first: flask and Alpha give Alpha, flask. Block
// dependencies taken from table keys follow this order, not the order in the file.
std::vector<std::string> sorted_keys(const toml::table& table) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : table) keys.emplace_back(key.str());
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The path stored here is the whole directory as display text; scan_python_workspace makes it
// relative to the root once the modules are scanned.
BuildingBlock package_block(std::string name, const fs::path& directory, std::vector<DependencyReference> deps) {
    BuildingBlock block = BuildingBlock::with_path(std::move(name), path_display(directory), BuildingBlockKind::Package,
                                                   Language::Python);
    block.dependencies = std::move(deps);
    return block;
}

// Step 1 of the cascade: a pyproject.toml that names the project. One that cannot
// be read or parsed is reported and passed over, so an older manifest can decide.
std::optional<BuildingBlock> package_from_pyproject(const fs::path& root) {
    const fs::path path = root / "pyproject.toml";
    auto text = read_python_manifest(path, root);
    if (!text) {
        log_warn("Skipping {}", text.message());
        return std::nullopt;
    }
    auto document = parse_toml(*text, path);
    if (!document) {
        log_warn("Skipping {}", document.message());
        return std::nullopt;
    }
    // Leaves before any dependency is collected when neither table has a name, as in a file with
    // only [build-system], so setup.py can decide. It also guarantees that one of the two lookups
    // below fills name.
    if (!pyproject_name(*document)) return std::nullopt;
    std::optional<std::string> name;
    std::vector<DependencyReference> deps;
    if (const toml::table* project = (*document)["project"].as_table()) {
        if (const auto* value = project->get_as<std::string>("name")) name = value->get();
        if (const toml::node* list = project->get("dependencies")) deps = parse_dependencies_list(list);
        // Optional groups join the same list after the main dependencies, group by group in key
        // order: zz = ["zeta"] and aa = ["alpha"] add alpha, then zeta.
        if (const toml::table* optional = (*project)["optional-dependencies"].as_table()) {
            for (const std::string& key : sorted_keys(*optional)) {
                auto more = parse_dependencies_list(optional->get(key));
                deps.insert(deps.end(), more.begin(), more.end());
            }
        }
    }
    // Poetry's tables count only when [project] gave no name. Dependencies already taken from
    // [project] stay in front: ["a"] there and b under Poetry give a, b.
    if (!name) {
        if (const toml::table* poetry = (*document)["tool"]["poetry"].as_table()) {
            if (const auto* value = poetry->get_as<std::string>("name")) name = value->get();
            for (const char* key : {"dependencies", "dev-dependencies"}) {
                if (const toml::node* table = poetry->get(key); table != nullptr && table->is_table()) {
                    auto more = parse_poetry_dependencies(table);
                    deps.insert(deps.end(), more.begin(), more.end());
                }
            }
        }
    }
    // name holds a value here, because the pyproject_name check above looked at the same two
    // places.
    return package_block(std::move(*name), root, std::move(deps));
}

// Takes the keys and ignores the version values. Sections are not merged, so a package listed in
// both appears twice.
std::vector<DependencyReference> pipfile_dependencies(const toml::table& document) {
    std::vector<DependencyReference> deps;
    for (const char* section : {"packages", "dev-packages"}) {
        const toml::table* table = document[section].as_table();
        if (table == nullptr) continue;
        for (std::string& key : sorted_keys(*table)) deps.push_back(DependencyReference::external(key, key));
    }
    return deps;
}

}  // namespace

// The result holds views into text, not copies, so text must outlive it. Trimming removes
// indentation, which is what lets the setup.py reader find an indented name= at the start of a
// line.
std::vector<std::string_view> trimmed_lines(std::string_view text) {
    std::vector<std::string_view> lines = split_lines(text);
    for (std::string_view& line : lines) line = core::trim_unicode_space(line);
    return lines;
}

// Indexing a missing table gives an empty node view, so the chained lookups need no checks between
// them. A name that is not a string counts as absent.
std::optional<std::string> pyproject_name(const toml::table& document) {
    if (const auto* name = document["project"]["name"].as_string()) return name->get();
    if (const auto* name = document["tool"]["poetry"]["name"].as_string()) return name->get();
    return std::nullopt;
}

std::string get_directory_name(const fs::path& directory) {
    // "." or ".." stand for a real directory; the package is named after it rather
    // than given an empty name.
    const std::optional<std::string> name = directory_own_name(directory);
    // A directory for which no name can be found gives an empty string, not an error.
    return name ? core::lossy_utf8(*name) : std::string();
}

BuildingBlock read_package_from_directory(const fs::path& directory) {
    return package_block(get_directory_name(directory), directory, {});
}

std::optional<std::string> extract_name_from_setup_py(std::string_view text) {
    for (std::string_view line : trimmed_lines(text)) {
        if (line.size() <= 3 || !starts_with(line, "name")) continue;
        const std::size_t open = line.find_first_of("'\"");
        // A value without quotes, such as name=get_name(), is passed over and a later line may
        // still give the name.
        if (open == std::string_view::npos) continue;
        // Only the quote character that opened the string closes it, so "it's" keeps its
        // apostrophe.
        const std::size_t close = line.find(line[open], open + 1);
        // An unterminated string ends the search altogether, and the cascade moves on to
        // setup.cfg.
        if (close == std::string_view::npos) return std::nullopt;
        return std::string(line.substr(open + 1, close - open - 1));
    }
    return std::nullopt;
}

std::optional<std::string> extract_name_from_setup_cfg(std::string_view text) {
    bool in_metadata = false;
    for (std::string_view line : trimmed_lines(text)) {
        if (line.empty()) continue;
        if (line == "[metadata]") {
            in_metadata = true;
            continue;
        }
        // Any other section header ends [metadata], so a name under [options] is not taken. Lines
        // before the first [metadata] are dropped here too.
        if (line.front() == '[' || !in_metadata) {
            in_metadata = false;
            continue;
        }
        if (line.size() <= 3 || !starts_with(line, "name")) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        return std::string(core::trim_unicode_space(line.substr(equals + 1)));
    }
    return std::nullopt;
}

// Cuts the spec at the first version operator, extras bracket, space or marker:
// "rich[jupyter]~=13.0" gives "rich". A spec with nothing before the operator, such as ">=1.0",
// gives an empty string, and each git+ spec gives the same placeholder name.
std::string extract_package_name_from_spec(std::string_view spec) {
    spec = core::trim_unicode_space(spec);
    if (spec.size() > 3 && starts_with(spec, "git+")) return "git-dependency";
    // A ';' starts an environment marker ("brotli; python_version < '3'"), never a
    // part of the name.
    spec = spec.substr(0, spec.find_first_of("<>=!~[ ;"));
    return std::string(core::trim_unicode_space(spec));
}

// A null node or one that is not an array gives an empty list, and elements that are not strings
// are skipped. Each string adds one entry, including the git placeholder and an empty name.
std::vector<DependencyReference> parse_dependencies_list(const toml::node* value) {
    std::vector<DependencyReference> deps;
    const toml::array* array = value != nullptr ? value->as_array() : nullptr;
    if (array == nullptr) return deps;
    for (const toml::node& element : *array) {
        if (const auto* text = element.as_string()) {
            std::string name = extract_package_name_from_spec(text->get());
            deps.push_back(DependencyReference::external(name, name));
        }
    }
    return deps;
}

std::vector<DependencyReference> parse_poetry_dependencies(const toml::node* table) {
    std::vector<DependencyReference> deps;
    if (table == nullptr || !table->is_table()) return deps;
    for (std::string& key : sorted_keys(*table->as_table())) {
        // In Poetry's table the key python states the interpreter version, not a package.
        if (key != "python") deps.push_back(DependencyReference::external(key, key));
    }
    return deps;
}

// Reads line by line and carries depth and awaiting_value from one line to the next. For
// "install_requires=[", "'six>=1.0'," and "]," depth goes to 1, six is added while it stays 1, and
// the last line brings it back to 0.
std::vector<DependencyReference> parse_install_requires(std::string_view setup_py) {
    constexpr std::string_view kKeyword = "install_requires";
    std::vector<DependencyReference> deps;
    long depth = 0;               // brackets open in the list being read
    bool awaiting_value = false;  // the keyword and '=' ended a line; the value follows
    for (std::string_view line : trimmed_lines(setup_py)) {
        std::string_view rest = line;
        // While a list is open the whole line belongs to it, so the keyword is not looked for.
        if (depth == 0) {
            if (awaiting_value) {
                if (rest.empty()) continue;
                awaiting_value = false;
            } else {
                const std::size_t at = line.find(kKeyword);
                if (at == std::string_view::npos) continue;
                // Dropping all text up to the keyword keeps earlier strings on the line, such as
                // version='1.0', from being read as requirements.
                rest = line.substr(at + kKeyword.size());
                // install_requires=..., or "install_requires": ... in a dict.
                while (!rest.empty() && (rest.front() == '\'' || rest.front() == '"' || rest.front() == ' ')) {
                    rest.remove_prefix(1);
                }
                if (rest.empty() || (rest.front() != '=' && rest.front() != ':')) continue;
                rest = core::trim_unicode_space(rest.substr(1));
                if (rest.empty()) {
                    awaiting_value = true;
                    continue;
                }
            }
            // Only a list written out names requirements; a call or a name does not.
            if (rest.front() != '[') continue;
        }
        for (std::size_t i = 0; i < rest.size(); ++i) {
            const char c = rest[i];
            if (c == '#') break;  // a comment to the end of the line
            if (c == '[') {
                ++depth;
            } else if (c == ']') {
                // In "['a>=1', "b"], x=['no']" the first ']' brings depth to 0, so 'no' is never
                // reached.
                if (--depth == 0) break;  // the list ends; what follows is no requirement
            } else if (c == '\'' || c == '"') {
                const std::size_t close = rest.find(c, i + 1);
                if (close == std::string_view::npos) break;
                std::string name = extract_package_name_from_spec(rest.substr(i + 1, close - i - 1));
                if (!name.empty() && name != "git-dependency")
                    deps.push_back(DependencyReference::external(name, name));
                // Jumping to the closing quote hides the string's content from the loop, so the
                // brackets in "d2[extra]>=2" do not change depth and a '#' inside quotes starts no
                // comment.
                i = close;
            }
        }
        if (depth < 0) depth = 0;
    }
    return deps;
}

std::vector<DependencyReference> parse_requirements_txt(std::string_view text) {
    std::vector<DependencyReference> deps;
    for (std::string_view line : trimmed_lines(text)) {
        // The empty test must come first, since front() on an empty view is undefined.
        if (line.empty() || line.front() == '#' || line.front() == '-') continue;
        if (line.find('/') != std::string_view::npos) continue;
        if (starts_with(line, "git+") || starts_with(line, "http://") || starts_with(line, "https://")) continue;
        std::string name = extract_package_name_from_spec(line);
        if (!name.empty()) deps.push_back(DependencyReference::external(name, name));
    }
    return deps;
}

// The order of the steps decides which manifest wins. The caller's directories object is used for
// lookups here and can be reused for the module scan afterwards.
Result<std::vector<BuildingBlock>> read_python_workspace(const fs::path& root, PythonDirectories& directories) {
    using Packages = std::vector<BuildingBlock>;
    const auto one = [](BuildingBlock block) {
        Packages packages;
        // Moves the block in; an initializer list would copy it with all its dependencies.
        packages.push_back(std::move(block));
        return Result<Packages>(std::move(packages));
    };
    if (entry_exists(root / "pyproject.toml")) {
        // No block means the file was unreadable, unparsable or nameless; all three fall through
        // to setup.py.
        if (auto block = package_from_pyproject(root)) return one(std::move(*block));
    }
    if (entry_exists(root / "setup.py")) {
        auto text = read_python_manifest(root / "setup.py", root);
        if (!text) return Result<Packages>(text.error());
        // install_requires is read only once a name is found. Without one, setup.cfg gets its
        // turn.
        if (auto name = extract_name_from_setup_py(*text)) {
            return one(package_block(std::move(*name), root, parse_install_requires(*text)));
        }
    }
    if (entry_exists(root / "setup.cfg")) {
        auto text = read_python_manifest(root / "setup.cfg", root);
        if (!text) return Result<Packages>(text.error());
        if (auto name = extract_name_from_setup_cfg(*text)) return one(package_block(std::move(*name), root, {}));
    }
    // A root with its own __init__.py is itself a package, so the directories in it are not
    // treated as siblings. At least two siblings are needed; a single one leaves the decision to
    // the steps below. When siblings win, requirements.txt is not read and the blocks have no
    // dependencies.
    if (!entry_exists(root / "__init__.py")) {
        auto siblings = directories.sibling_package_dirs(root);
        if (siblings.size() >= 2) {
            Packages packages;
            for (const auto& [name, path] : siblings) packages.push_back(read_package_from_directory(path));
            return packages;
        }
    }
    if (entry_exists(root / "requirements.txt")) {
        auto text = read_python_manifest(root / "requirements.txt", root);
        if (!text) return Result<Packages>(text.error());
        // Neither requirements.txt nor Pipfile is searched for a package name, so the directory
        // supplies it.
        return one(package_block(get_directory_name(root), root, parse_requirements_txt(*text)));
    }
    if (entry_exists(root / "Pipfile")) {
        const fs::path path = root / "Pipfile";
        auto text = read_python_manifest(path, root);
        if (!text) return Result<Packages>(text.error());
        auto document = parse_toml(*text, path);
        if (!document) return Result<Packages>(document.error());
        return one(package_block(get_directory_name(root), root, pipfile_dependencies(*document)));
    }
    // Last resort: Python sources without a deciding manifest give one block named after the root,
    // without dependencies.
    if (directories.dir_contains_python(root)) return one(read_package_from_directory(root));
    return Result<Packages>::failure(fmt::format(
        "No Python package found at {}. Expected pyproject.toml, setup.py, setup.cfg, requirements.txt, Pipfile, or "
        "Python source files",
        path_display(root)));
}

}  // namespace quillmesh::scanner::python
