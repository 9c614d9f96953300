#include "apps/cli/scan.hpp"

#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "analysis/scan.hpp"
#include "apps/cli/command_line.hpp"
#include "apps/cli/console.hpp"
#include "apps/cli/html_view.hpp"
#include "apps/cli/logger.hpp"
#include "core/chunked_text.hpp"
#include "core/workspace.hpp"

namespace quillmesh::cli {

const CommandSpec& ScanCommand::spec() {
    static const CommandSpec spec{
        "Scan the codebase and print the resulting dependency graph as JSON, or write it as an interactive HTML "
        "page with --html",
        {},
        {
            {"--format", "", OptionKind::Value, false, "output format: \"json\" (default) or \"json-pretty\""},
            {"--html", "", OptionKind::Switch, false,
             "instead of printing JSON, write one self-contained HTML page with the interactive dependency graph "
             "\u2014 layers, rules and violations included \u2014 and print its path"},
            {"--out", "-o", OptionKind::Value, false,
             "where to write the HTML page (default: .quillmesh/scan.html in the workspace, a folder that ignores "
             "itself in git)"},
        },
        {},
    };
    return spec;
}

ParseResult<ScanCommand> ScanCommand::from_parsed(const ParsedArgs& a, std::string_view) {
    return ScanCommand{text_or(a, "--format", "json"), a.has("--html"), a.value("--out")};
}

int ScanCommand::run(const Cli& cli, IgnoreList ignore_list, ScanCommand command) {
    return scan(std::move(ignore_list), workspace_path(cli), cli.language, std::move(command));
}

int scan(IgnoreList ignore_list, const std::string& path, std::optional<core::Language> language, ScanCommand command) {
    // A build without the page says so before any scan work.
    if (command.html && !page_available()) return 2;
    auto context = analysis::load_and_scan(std::filesystem::path(path), {language, std::move(ignore_list)});
    // `scan` reports an unreadable configuration with 2, where the analysis commands use 3.
    if (!context.ok()) return report_load_or_scan_failure(context.error(), 2);
    const core::Workspace& workspace = context->workspace;
    log_info(fmt::format("Successfully scanned workspace with {} packages", workspace.roots.size()));

    if (command.html) {
        // The configuration as loaded: its own ignore_paths, not the command line's.
        nlohmann::json data = nlohmann::json::object();
        data["config"] = context->config ? config_io::to_json_value(*context->config) : nlohmann::json(nullptr);
        data["workspace"] = core::to_json_value(workspace);
        Result<std::string> url = write_page(data, path, command.out, "scan.html", *embedded_page_template());
        if (!url) {
            write_stderr(fmt::format("Cannot write the HTML view: {}\n", escape_control_chars(url.message())));
            return 2;
        }
        write_stdout(fmt::format("HTML view: {}\n", *url));
        return 0;
    }

    // Written whole before any of it is printed: an error leaves standard output empty.
    core::ChunkedText text;
    try {
        text = core::to_json_text(workspace, command.format.format() == Format::JsonPretty);
    } catch (const nlohmann::json::exception& e) {
        log_error(fmt::format("Failed to serialize workspace to JSON: {}", e.what()));
        return 2;
    }
    // Chunk by chunk: the JSON of a generated file can run to tens of megabytes, which
    // are not gathered into one string again.
    for (const std::string_view chunk : text.chunks()) write_stdout(chunk);
    write_stdout("\n");
    return 0;
}

}  // namespace quillmesh::cli
