/*
 * Feeds fuzzer input to the parsers of manifests, source files, configuration, scan JSON and
 * remote URLs. `reader_named` silences the logs, then finds the function for a target name in
 * `kReaders`; the caller keeps that pointer and calls it once per input. A reader hands the same
 * text to one or more parsers and compares no result with an expected one, so a defect shows as a
 * crash, a sanitizer report or a time-out. The log sinks, the scratch folder and the JavaScript
 * context are set up once and shared by later inputs.
 */
#include "fuzz/readers.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include "apps/cli/upload/client.hpp"
#include "config_io/read.hpp"
#include "core/json_parser.hpp"
#include "core/page/log_sink.hpp"
#include "core/page/page_api.hpp"
#include "core/workspace_reader.hpp"
#include "log/log.hpp"
#include "remote/git_infos.hpp"
#include "scanner/csharp/module_scanner.hpp"
#include "scanner/csharp/package_finder.hpp"
#include "scanner/dart/module_scanner.hpp"
#include "scanner/dart/package_finder.hpp"
#include "scanner/go/module_scanner.hpp"
#include "scanner/go/package_finder.hpp"
#include "scanner/gradle_script.hpp"
#include "scanner/java/gradle_parser.hpp"
#include "scanner/java/module_scanner.hpp"
#include "scanner/javascript/imports.hpp"
#include "scanner/javascript/package_finder.hpp"
#include "scanner/javascript/script_blocks.hpp"
#include "scanner/kotlin/gradle_parser.hpp"
#include "scanner/kotlin/module_scanner.hpp"
#include "scanner/php/module_scanner.hpp"
#include "scanner/php/package_finder.hpp"
#include "scanner/pom_xml.hpp"
#include "scanner/python/imports.hpp"
#include "scanner/python/package_finder.hpp"
#include "scanner/rust/cargo_manifest.hpp"
#include "scanner/rust/mod_declarations.hpp"
#include "scanner/rust/source_text.hpp"
#include "scanner/rust/use_paths.hpp"
#include "scanner/toml_text.hpp"
#include "scanner/treesitter/syntax.hpp"

namespace quillmesh::fuzz {
namespace {

namespace fs = std::filesystem;
namespace sc = quillmesh::scanner;

// WARN lines about the inputs are expected by the thousand; they would drown the
// fuzzer's own output.
void quiet() {
    // The static initialiser makes this run once, however often a reader is looked up.
    static const bool done = [] {
        // An empty sink is installed instead of nullptr on purpose: `log` and `HeldLog` skip
        // formatting when there is no sink, and with this one the messages built from fuzzed text
        // are still formatted.
        quillmesh::set_log_sink([](quillmesh::LogLevel, std::string_view) {});
        core::set_log_sink([](std::string_view) {});
        return true;
    }();
    (void)done;
}

// A folder of this process for the readers that take a file, removed at exit. In
// memory where the system offers it: a file written per input to a busy disk can
// take longer than the input's whole time limit.
const fs::path& scratch() {
    static const fs::path dir = [] {
        std::error_code ignored;
        // The overload with an error code returns false where /dev/shm does not exist, instead of
        // throwing, and the ordinary temporary folder is used.
        const fs::path base = fs::is_directory("/dev/shm", ignored) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "qm-fuzz-XXXXXX").string();
        // `mkdtemp` replaces the six X in place, so `pattern` holds the real folder name
        // afterwards. The unique name keeps fuzzer processes that run side by side out of each
        // other's files.
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(scratch(), ignored);
        });
        return fs::path(pattern);
    }();
    return dir;
}

// Returns the full path below `scratch()`. Parent folders are created when missing, and a file of
// the same name is replaced, so inputs do not pile up on disk.
fs::path write_file(const fs::path& relative, std::string_view text) {
    const fs::path path = scratch() / relative;
    fs::create_directories(path.parent_path());
    // Binary mode keeps the input's bytes as they are, and truncation drops the tail of a longer
    // earlier input. The stream is a temporary, so it is flushed and closed at the end of this
    // statement, before a reader opens the path.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    return path;
}

// Whatever a reader gives is looked at, so its work cannot be left out.
template <typename T>
void consume(const T& value) {
    volatile const void* sink = &value;
    (void)sink;
}

void config_yaml(std::string_view text) { consume(config_io::parse_config(text, config_io::ConfigFormat::Yaml)); }
void config_json(std::string_view text) { consume(config_io::parse_config(text, config_io::ConfigFormat::Json)); }

void cargo_toml(std::string_view text) {
    Result<toml::table> table = sc::parse_toml_text(text, "Cargo.toml");
    // Text that is not TOML ends here; the calls below need a parsed table.
    if (!table.ok()) return;
    const fs::path dir = "/ws/crates/a";
    consume(sc::rust::read_package_from_toml(dir, *table));
    // The one table plays two parts: the manifest of the package in `dir` and the root manifest of
    // `/ws`. What it yields as root is passed to the next call, so a single input can exercise
    // inheritance between the two.
    const sc::rust::WorkspacePathDependencies inherited = sc::rust::workspace_path_dependencies("/ws", *table);
    consume(sc::rust::path_dependency_directories(dir, *table, inherited));
    consume(sc::rust::target_source_files(dir, *table));
}

void package_json(std::string_view text) {
    // Runs before the JSON check because it takes the raw text; after the check, input that is not
    // JSON would never reach it.
    consume(sc::javascript::parse_pnpm_workspace(text));
    Result<core::TextDocument> document = core::parse_json(text);
    if (!document.ok()) return;
    consume(sc::javascript::read_package_from_json("/ws/packages/a", "/ws", document->root));
}

void python_manifests(std::string_view text) {
    // The four text readers come first, so they see every input, also the ones that the TOML
    // parser rejects below.
    consume(sc::python::extract_name_from_setup_py(text));
    consume(sc::python::parse_install_requires(text));
    consume(sc::python::extract_name_from_setup_cfg(text));
    consume(sc::python::parse_requirements_txt(text));
    Result<toml::table> table = sc::parse_toml_text(text, "pyproject.toml");
    if (!table.ok()) return;
    consume(sc::python::pyproject_name(*table));
    // Looking up a missing key in toml++ gives an empty view, whose `node()` is null. A table
    // without `project` or `tool.poetry` therefore calls these two parsers with a null pointer, a
    // case they have to accept.
    consume(sc::python::parse_dependencies_list((*table)["project"]["dependencies"].node()));
    consume(sc::python::parse_poetry_dependencies((*table)["tool"]["poetry"]["dependencies"].node()));
}

void composer_json(std::string_view text) {
    Result<core::TextDocument> document = core::parse_json(text);
    // Both readers below work on the parsed tree, so invalid JSON has nothing more to exercise.
    if (!document.ok()) return;
    consume(sc::php::package_name_from(document->root));
    consume(sc::php::read_psr4_mappings(document->root));
}

void pom_xml(std::string_view text) { consume(sc::parse_pom(text)); }

void gradle_common(std::string_view text) {
    // Settings and build scripts share one input: the text is read here as a settings script, then
    // by the caller as a build script of its own dialect.
    consume(sc::strip_script_comments(text));
    consume(sc::read_settings_includes(text));
    consume(sc::read_root_project_name(text));
}

void gradle_groovy(std::string_view text) {
    gradle_common(text);
    consume(sc::java::parse_build_gradle(text));
}

void gradle_kotlin(std::string_view text) {
    gradle_common(text);
    consume(sc::kotlin::parse_build_gradle(text));
}

void go_mod(std::string_view text) {
    // The same text is taken once as a go.mod and once as a go.work, so a corpus entry of either
    // kind serves both parsers.
    consume(sc::go::parse_go_mod(text));
    consume(sc::go::parse_go_work_uses(text));
}

void dotnet_projects(std::string_view text) {
    consume(sc::csharp::parse_solution_projects(text));
    consume(sc::csharp::parse_slnx_projects(text));
    // The project reader takes a path, not text, so the input has to go through a file. The fixed
    // name means that each input overwrites the one before it.
    const fs::path project = write_file("App/App.csproj", text);
    consume(sc::csharp::read_csproj_project(project, scratch()));
}

void pubspec_yaml(std::string_view text) { consume(sc::dart::parse_pubspec(text)); }

void rust_source(std::string_view text) {
    // The names cover the cases of a lookup: `my-pkg` and `other_pkg` are only workspace packages,
    // `tokio` is only a dependency, and `serde` is both. One package is spelled with a hyphen and
    // one with an underscore, since Rust paths write the hyphen as an underscore.
    const sc::rust::NameSet packages{"my-pkg", "other_pkg", "serde"};
    const sc::rust::NameSet dependencies{"serde", "tokio"};
    // Both maps stay empty, so no re-export is known while paths are resolved.
    const sc::rust::ReExportMap items;
    const sc::rust::ReExportMap modules;
    const sc::rust::UseExtractionContext context{"/ws/src/a.rs", "my-pkg::a", "my-pkg", packages,
                                                 dependencies,   items,       modules};
    consume(sc::rust::extract_use_statements_with_re_exports(text, context));
    // Read from the text alone, as a file the parser gives up on is.
    consume(sc::rust::resolve_use_candidates(sc::rust::collect_use_candidates(text, sc::rust::ParsedRust{}, context),
                                             context));
    consume(sc::rust::extract_mod_declarations(text));
    consume(sc::rust::count_lines_of_code(text));
}

// One context for every JavaScript-family file: a package "web" beside "ui".
struct JavaScriptContext {
    std::set<std::string> workspace{"web", "ui", "@scope/lib"};
    std::set<std::string> outside{"react", "lodash"};
    fs::path package_directory{"/ws/packages/web"};
    sc::javascript::PackageDirectories directories{{"", "src", "src/lib"}, {"src/lib"}, {}};
    sc::javascript::ImportContext context(std::string_view file) const {
        sc::javascript::ImportContext out{"web::src::page", "web", workspace, outside, file, package_directory};
        // This points into the JavaScriptContext itself, so the object must outlive each context
        // made from it. `js_context()` meets this with a static that lives until the process ends.
        out.directories = &directories;
        return out;
    }
};

const JavaScriptContext& js_context() {
    // Built once and const, so one input cannot change what the next one sees.
    static const JavaScriptContext context;
    return context;
}

// Calls `read` twice: with the syntax tree, and with every parse giving up at once,
// so that the source is also read from its text alone, as a file past the parser's
// budget is.
template <typename Read>
void with_and_without_tree(Read&& read) {
    // The first pass runs before the budget below exists, thus with the budget normally in effect.
    read();
    // This must be a named object: a temporary would be destroyed at the end of its own statement,
    // before the second `read`.
    const sc::treesitter::BudgetInEffect none(sc::treesitter::ParseBudget{0, sc::treesitter::kMaxParseMemory});
    read();
}

void js_family(std::string_view text, sc::javascript::SourceGrammar grammar, std::string_view file) {
    // The context is built anew in each pass. Its module path stays `web::src::page` for all
    // grammars; only the file name differs.
    with_and_without_tree(
        [&] { consume(sc::javascript::extract_imports_from_js_content(text, grammar, js_context().context(file))); });
}

void javascript_source(std::string_view text) {
    js_family(text, sc::javascript::SourceGrammar::JavaScript, "src/page.js");
}
void typescript_source(std::string_view text) {
    js_family(text, sc::javascript::SourceGrammar::TypeScript, "src/page.ts");
}
void tsx_source(std::string_view text) { js_family(text, sc::javascript::SourceGrammar::Tsx, "src/page.tsx"); }

void svelte_source(std::string_view text) {
    // Called once, under the normal parse budget, as is the Vue reader below.
    consume(sc::javascript::extract_imports_from_svelte(text, js_context().context("src/page.svelte")));
}

void vue_source(std::string_view text) {
    consume(sc::javascript::extract_imports_from_vue(text, js_context().context("src/page.vue")));
}

void python_source(std::string_view text) {
    const sc::python::ImportContext context{"/ws/src/app/sub", "/ws/src", "app"};
    with_and_without_tree([&] { consume(sc::python::read_import_texts(text, context)); });
}

void php_source(std::string_view text) {
    with_and_without_tree([&] { consume(sc::php::read_php_file_facts(text)); });
}
void java_source(std::string_view text) {
    with_and_without_tree([&] { consume(sc::java::parse_file(text)); });
}

void kotlin_source(std::string_view text) {
    with_and_without_tree([&] {
        // Both calls sit in one lambda, so the package name is also extracted under the zero
        // budget.
        consume(sc::kotlin::parse_file(text));
        consume(sc::kotlin::extract_package_name(text));
    });
}

void go_source(std::string_view text) {
    consume(sc::go::extract_imports(text));
    // The fallback has a function of its own, so it is called directly instead of being reached
    // through a zero budget. It runs on every input, whatever the first call returned.
    consume(sc::go::fallback_extract_imports(text));
}

void csharp_source(std::string_view text) {
    with_and_without_tree([&] { consume(sc::csharp::parse_file(text)); });
}

void dart_source(std::string_view text) {
    consume(sc::dart::extract_uris(text));
    consume(sc::dart::fallback_extract_uris(text));
}

// The scan JSON `diff` reads.
void workspace_json(std::string_view text) { consume(core::workspace_from_json(text)); }

// The page's module: a scan and a configuration, as the page passes them, split at
// the first NUL byte.
void page_module(std::string_view text) {
    // For "A", NUL, "B" the workspace is "A" and the configuration "B"; later NUL bytes stay in
    // the configuration. Without a NUL, `cut` is npos: the first `substr` takes the whole text and
    // the configuration becomes "{}". A NUL at the very end gives an empty configuration, since
    // `substr` accepts a start equal to the size.
    const std::size_t cut = text.find('\0');
    const std::string_view workspace = text.substr(0, cut);
    const std::string_view config = cut == std::string_view::npos ? std::string_view("{}") : text.substr(cut + 1);
    consume(core::read_page_workspace(workspace));
    consume(core::validate_workspace_wasm(workspace, config));
}

void history_window(std::string_view text) { consume(cli::upload::parse_metric_bounds(text)); }

void remote_url(std::string_view text) {
    // Both calls below get the stripped text, never the raw input. `stripped` is a named string,
    // so it stays alive for both.
    const std::string stripped = remote::strip_url_credentials(text);
    consume(remote::normalize_remote_url(stripped));
    consume(remote::git_info_from_url(stripped));
}

// A target needs a row here to be found; helpers such as `js_family` and `gradle_common` have
// none. The name must equal the text of QM_FUZZ_TARGET exactly, as the comparison ignores neither
// case nor blanks.
const std::pair<std::string_view, Reader> kReaders[] = {
    {"config_yaml", config_yaml},
    {"config_json", config_json},
    {"cargo_toml", cargo_toml},
    {"package_json", package_json},
    {"python_manifests", python_manifests},
    {"composer_json", composer_json},
    {"pom_xml", pom_xml},
    {"gradle_groovy", gradle_groovy},
    {"gradle_kotlin", gradle_kotlin},
    {"go_mod", go_mod},
    {"dotnet_projects", dotnet_projects},
    {"pubspec_yaml", pubspec_yaml},
    {"rust_source", rust_source},
    {"javascript_source", javascript_source},
    {"typescript_source", typescript_source},
    {"tsx_source", tsx_source},
    {"svelte_source", svelte_source},
    {"vue_source", vue_source},
    {"python_source", python_source},
    {"php_source", php_source},
    {"java_source", java_source},
    {"kotlin_source", kotlin_source},
    {"go_source", go_source},
    {"csharp_source", csharp_source},
    {"dart_source", dart_source},
    {"workspace_json", workspace_json},
    {"page_module", page_module},
    {"history_window", history_window},
    {"remote_url", remote_url},
};

}  // namespace

Reader reader_named(std::string_view name) {
    // Done before the lookup, so the logs are already silent when the caller runs the reader for
    // the first time.
    quiet();
    for (const auto& [known, reader] : kReaders)
        if (known == name) return reader;
    return nullptr;
}

}  // namespace quillmesh::fuzz
