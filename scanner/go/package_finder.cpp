/*
 * Turns go.work and go.mod text into module records and finds the modules below a scan root. Both
 * parsers share one line scanner, for_each_directive, which passes directive entries to a callback
 * that keeps the keywords it wants. read_go_module_from_path builds one GoModule from a directory.
 * find_go_modules calls it for the go.work entries, or for the root when there is no go.work, and
 * then for the go.mod files met on a tree walk. These steps share one set of canonical
 * directories, so a directory already taken is not read again and the earlier step fixes its place
 * in the result.
 */
#include "scanner/go/package_finder.hpp"

#include <array>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "log/log.hpp"
#include "scanner/contract.hpp"
#include "scanner/detection.hpp"
#include "scanner/package_tree.hpp"
#include "scanner/paths.hpp"
#include "scanner/rust/rust_paths.hpp"
#include "scanner/text.hpp"
#include "scanner/walk.hpp"

namespace quillmesh::scanner::go {

namespace fs = std::filesystem;

namespace {

using core::trim_unicode_space;

// Every directive of go.mod and go.work: blocks of any of them are tracked, so the
// entries of a `replace (` block are never mistaken for requirements.
constexpr std::array<std::string_view, 9> kDirectives = {"module",  "go",      "toolchain", "require", "replace",
                                                         "exclude", "retract", "use",       "godebug"};

// When `line` starts with `keyword` followed by white space or "(", the rest, trimmed.
std::optional<std::string_view> directive_rest(std::string_view line, std::string_view keyword) {
    if (!line.starts_with(keyword)) return std::nullopt;
    const std::string_view rest = line.substr(keyword.size());
    // A bare keyword gives an empty rest, not nullopt: the line is recognised, so the caller stops
    // trying keywords, but it has no entry to report.
    if (rest.empty()) return rest;
    // The character after the keyword decides: "users ./x" starts with "use", but the 'r' that
    // follows makes it no directive, while "use(./a)" is one.
    if (rest.front() != ' ' && rest.front() != '\t' && rest.front() != '(') return std::nullopt;
    return trim_unicode_space(rest);
}

// The first white-space separated word, without the quotes Go allows around paths.
std::string first_word(std::string_view entry) {
    std::size_t end = 0;
    while (end < entry.size() && entry[end] != ' ' && entry[end] != '\t') ++end;
    std::string_view word = entry.substr(0, end);
    // A lone quote is both front and back of its word, so without the length check size() - 2
    // would wrap around. Only a matching pair is removed.
    if (word.size() >= 2 && (word.front() == '"' || word.front() == '`') && word.back() == word.front()) {
        word = word.substr(1, word.size() - 2);
    }
    return std::string(word);
}

// Calls `entry` (keyword, entry text) for each entry of each directive, whether
// written on its own line ("use ./a"), in a block ("use (" ... ")"), with the first
// entry on the opening line ("use ( ./a") or as a one-line block ("use (./a)").
// Comments are removed first, so "require ( // indirect" opens a block.
void for_each_directive(std::string_view text,
                        const std::function<void(std::string_view keyword, std::string_view entry)>& entry) {
    // The keyword of the block being read, empty outside a block. It views a string literal from
    // kDirectives, so it stays valid from line to line.
    std::optional<std::string_view> open;
    for (std::string_view raw : split_lines(text)) {
        // The comment goes first and the trim second, so the blanks before a comment go too: "use
        // ( // modules" becomes "use (".
        std::string_view line = trim_unicode_space(strip_comment(raw));
        if (line.empty()) continue;
        if (open) {
            if (line == ")") {
                open.reset();
                continue;
            }
            // The last entry may share its line with the closing parenthesis: "./b)" reports "./b"
            // and then ends the block. The reset has to come after the callback, which still reads
            // *open.
            const bool closes = line.back() == ')';
            if (closes) line = trim_unicode_space(line.substr(0, line.size() - 1));
            if (!line.empty()) entry(*open, line);
            if (closes) open.reset();
            continue;
        }
        // A keyword that is a prefix of another does no harm here: "godebug x=1" fails for "go"
        // because 'd' follows, and the loop goes on to "godebug".
        for (std::string_view keyword : kDirectives) {
            const std::optional<std::string_view> rest = directive_rest(line, keyword);
            if (!rest) continue;
            if (!rest->starts_with("(")) {
                if (!rest->empty()) entry(keyword, *rest);
                break;
            }
            std::string_view inner = trim_unicode_space(rest->substr(1));
            // A block closed on its opening line never sets `open`, or the following lines would
            // be taken as its entries. "use (./a)" reports "./a", and "use ()" reports nothing.
            if (!inner.empty() && inner.back() == ')') {
                inner = trim_unicode_space(inner.substr(0, inner.size() - 1));
            } else {
                open = keyword;
            }
            if (!inner.empty()) entry(keyword, inner);
            break;
        }
    }
}

std::string relative_package_path(const fs::path& dir, const fs::path& root) { return relative_text(dir, root, false); }

// Accepts 'v' followed by one or more digits and nothing else: "v2" and "v10" pass, "v" is too
// short and "v1x" stops at the 'x'.
bool is_major_version(std::string_view segment) {
    if (segment.size() < 2 || segment.front() != 'v') return false;
    for (char c : segment.substr(1)) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

// The result is a view into `text`, so the caller's buffer has to outlive it.
std::string_view strip_comment(std::string_view text) {
    const std::size_t at = text.find("//");
    return at == std::string_view::npos ? text : text.substr(0, at);
}

// Takes off one leading "./" and resolves nothing else, so "../outside" comes back whole and the
// check against the scan root is left to find_go_modules.
std::string normalize_dir(std::string_view text) {
    if (text == ".") return "";
    if (text.starts_with("./")) return std::string(text.substr(2));
    return std::string(text);
}

std::string module_name(std::string_view module_path) {
    std::size_t slash = module_path.rfind('/');
    if (slash == std::string_view::npos) return std::string(module_path);
    const std::string_view last = module_path.substr(slash + 1);
    // For "example.org/x/v2" the head is "example.org/x" and the name "x"; for "x/v2" the head has
    // no slash and is the name itself. The slash > 0 test keeps "/v2" from giving an empty name.
    if (is_major_version(last) && slash > 0) {
        const std::string_view head = module_path.substr(0, slash);
        const std::size_t before = head.rfind('/');
        return std::string(before == std::string_view::npos ? head : head.substr(before + 1));
    }
    return std::string(last);
}

// Repeats are judged by the short name, not by the path: "example.org/a/log" and
// "example.org/b/log" leave a single "log". `seen` and `names` belong together and have to be
// passed as the same pair on each call.
void push_dep(std::string_view path, std::set<std::string>& seen, std::vector<std::string>& names) {
    std::string name = module_name(path);
    // insert copies the name into the set, which leaves the local string free to be moved into the
    // list.
    if (seen.insert(name).second) names.push_back(std::move(name));
}

std::vector<std::string> parse_go_work_uses(std::string_view text) {
    std::vector<std::string> uses;
    for_each_directive(text, [&](std::string_view keyword, std::string_view entry) {
        if (keyword != "use") return;
        std::string dir = first_word(entry);
        // The emptiness test has to come before normalize_dir, since "." normalises to "" and that
        // entry stands for the root. Repeated entries are kept; find_go_modules drops them.
        if (!dir.empty()) uses.push_back(normalize_dir(dir));
    });
    return uses;
}

GoModFile parse_go_mod(std::string_view text) {
    GoModFile file;
    std::set<std::string> seen;
    for_each_directive(text, [&](std::string_view keyword, std::string_view entry) {
        if (keyword == "module") {
            // Plain assignment, so a later `module` line replaces an earlier one.
            file.module_path = first_word(entry);
        } else if (keyword == "require") {
            std::string required = first_word(entry);
            // Here repeats are judged by the full path, so two modules that share a last segment
            // both stay in the requirements.
            if (!required.empty() && seen.insert(required).second) file.requirements.push_back(std::move(required));
        }
    });
    return file;
}

Result<GoModule> read_go_module_from_path(const fs::path& dir, const fs::path& root) {
    const fs::path manifest = dir / "go.mod";
    Result<std::string> text = read_manifest_text(manifest, root);
    if (!text.ok()) {
        return Result<GoModule>::failure(fmt::format("Failed to read {}: {}", path_display(manifest), text.message()));
    }
    GoModFile parsed = parse_go_mod(*text);
    // A go.mod without a module path is a failure, because the block takes its name from that
    // path.
    if (parsed.module_path.empty()) {
        return Result<GoModule>::failure(fmt::format("Could not extract module path from {}", path_display(manifest)));
    }
    GoModule module;
    module.block = core::BuildingBlock::with_path(module_name(parsed.module_path), relative_package_path(dir, root),
                                                  core::BuildingBlockKind::Package, core::Language::Go);
    // The requirements are already unique by path, but different paths can shorten to one name, so
    // a second pass removes repeated names.
    std::set<std::string> seen;
    std::vector<std::string> names;
    for (const std::string& required : parsed.requirements) push_dep(required, seen, names);
    for (std::string& name : names) {
        module.block.dependencies.push_back(core::DependencyReference::external(name, name));
    }
    // Moved only now, because the block's name above was still derived from it.
    module.module_path = std::move(parsed.module_path);
    module.directory = dir;
    return module;
}

Result<std::vector<GoModule>> find_go_modules(const fs::path& root) {
    std::vector<GoModule> modules;
    std::set<fs::path> taken;  // canonical module directories
    const fs::path canonical_root = rust::canonical_or_normal(root);
    // True only the first time a directory is taken. Comparing canonical paths makes two spellings
    // of one directory count as one. A directory is marked before its go.mod is read, so the walk
    // does not report a broken module again.
    const auto take = [&](const fs::path& dir) { return taken.insert(rust::canonical_or_normal(dir)).second; };

    // A go.mod that cannot be read takes out its own module alone. When no module is
    // left, the first such file is the reason, not an absence of modules.
    std::optional<Error> unreadable;
    const auto skip = [&](const fs::path& dir, const Result<GoModule>& module) {
        log_warn("Failed to read Go module at {}: {}", path_display(dir), module.message());
        if (!unreadable) unreadable = module.error();
    };

    bool has_work = false;
    const fs::path work = root / "go.work";
    if (path_exists(work)) {
        // Set before the file is read or any entry checked: the mere presence of go.work turns off
        // the root fallback and makes an empty result a success.
        has_work = true;
        Result<std::string> text = read_manifest_text(work, root);
        // Unlike a broken go.mod, which costs one module, an unreadable go.work ends the whole
        // search.
        if (!text.ok()) {
            return Result<std::vector<GoModule>>::failure(
                fmt::format("Failed to read {}: {}", path_display(work), text.message()));
        }
        const std::vector<std::string> uses = parse_go_work_uses(*text);
        if (uses.empty()) log_warn("go.work file at {} has no `use` directives", path_display(work));
        for (const std::string& use : uses) {
            // Appending an empty path would only add a trailing separator, so "" maps to the root
            // directly. An absolute entry replaces `root` in the join, which is why the check
            // against the canonical root below is needed.
            const fs::path dir = use.empty() ? root : root / use;
            // Existence is tested first, so a missing "../outside" is reported as missing and not
            // as outside the root.
            if (!path_exists(dir)) {
                log_warn("go.work references directory that does not exist: {}", path_display(dir));
                continue;
            }
            // Nothing outside the scanned tree is read: an entry such as ../shared or an
            // absolute path belongs to another checkout.
            if (!rust::resolves_inside(dir, canonical_root)) {
                log_warn("go.work references directory outside the scan root, skipping: {}", path_display(dir));
                continue;
            }
            if (!take(dir)) continue;  // listed twice
            Result<GoModule> module = read_go_module_from_path(dir, root);
            if (!module.ok()) {
                skip(dir, module);
                continue;
            }
            modules.push_back(std::move(module).value());
        }
    }
    // With a go.work, the root's own go.mod counts only when an entry such as `use .` names it.
    if (!has_work && path_exists(root / "go.mod")) {
        take(root);
        Result<GoModule> module = read_go_module_from_path(root, root);
        if (module.ok()) {
            modules.push_back(std::move(module).value());
        } else {
            skip(root, module);
        }
    }

    // Like the go tool, every go.mod below the root starts a module of its own,
    // whether or not go.work lists it; testdata and "_"-prefixed folders are not
    // part of any module.
    {
        // The walk gets this object by pointer, so it has to live until walk_tree returns.
        const LinkBoundary links = LinkBoundary::scan_root(root);
        (void)walk_tree(
            root, root, std::nullopt, true,
            [&](const DirectoryEntry& entry) -> Result<WalkStep> {
                const std::string name = entry.path.filename().native();
                if (name == "testdata" || name.starts_with("_")) return WalkStep::Skip;
                // A directory that has no go.mod or was already taken is still descended into, as
                // modules may lie deeper. The order of the tests matters: `take` runs only where a
                // go.mod exists, so the set holds module directories alone.
                if (!path_exists(entry.path / "go.mod") || !take(entry.path)) return WalkStep::Descend;
                Result<GoModule> module = read_go_module_from_path(entry.path, root);
                if (module.ok()) {
                    modules.push_back(std::move(module).value());
                } else {
                    skip(entry.path, module);
                }
                return WalkStep::Descend;
            },
            &links);
    }
    // With a go.work an empty list is a valid answer, even when modules were skipped as
    // unreadable.
    if (modules.empty() && !has_work) {
        if (unreadable) return *unreadable;
        return Result<std::vector<GoModule>>::failure(
            fmt::format("No Go workspace (go.work) or module (go.mod) found in: {}", path_display(root)));
    }
    return modules;
}

}  // namespace quillmesh::scanner::go
