#include "apps/cli/changes.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "analysis/structural_diff.hpp"
#include "apps/cli/command_line.hpp"
#include "apps/cli/console.hpp"
#include "apps/cli/html_view.hpp"
#include "apps/cli/logger.hpp"
#include "apps/cli/validation/common.hpp"
#include "config_io/read.hpp"
#include "core/workspace_diff.hpp"

namespace quillmesh::cli {

const CommandSpec& ChangesCommand::spec() {
    static const CommandSpec spec{
        "Show what changed in the structure \u2014 new and removed dependencies and components \u2014 the working "
        "tree against HEAD by default. Informs only; the exit code never signals findings.",
        {},
        {
            {"--base", "", OptionKind::Value, false,
             "git ref to compare against (default: HEAD). A branch such as main is compared from the commit where "
             "your side forked from it, like a pull request diff"},
            {"--head", "", OptionKind::Value, false,
             "git ref to compare; default is the working tree as it is, untracked files included"},
            {"--format", "", OptionKind::Value, false,
             "output format: \"markdown\" (default) or \"json\" (the diff graph: union plus node and edge status)"},
            {"--html", "", OptionKind::Switch, false,
             "also write a self-contained HTML page \u2014 the graph of the changed components and their neighbours, "
             "additions and removals coloured \u2014 and print its path"},
            {"--out", "-o", OptionKind::Value, false,
             "where to write the HTML page (default: .quillmesh/changes.html in the workspace, a folder that "
             "ignores itself in git)"},
        },
        {},
    };
    return spec;
}

ParseResult<ChangesCommand> ChangesCommand::from_parsed(const ParsedArgs& a, std::string_view) {
    return ChangesCommand{text_or(a, "--base", "HEAD"), a.value("--head"), text_or(a, "--format", "markdown"),
                          a.has("--html"), a.value("--out")};
}

int ChangesCommand::run(const Cli& cli, IgnoreList ignore_list, ChangesCommand command) {
    // A build without the page says so before any git or scan work, so nothing else is written.
    if (command.html && !page_available()) return 2;
    std::optional<std::string_view> head;
    if (command.head) head = *command.head;
    const std::string path = workspace_path(cli);
    auto diff = analysis::structural_diff(path, command.base, head, {cli.language, std::move(ignore_list)});
    if (!diff.ok()) return validation::report_analysis_failure(diff.error());
    // The base as typed: a branch name stays a name, not the merge base's commit id.
    const std::string head_label = command.head.value_or("working tree");
    const std::optional<Format> format = command.format.report_format();
    const int status = print_report(command.format, "Error serializing diff to JSON", 0, [&](Format chosen) {
        return chosen == Format::Json ? core::to_json_compact(*diff) : diff->render_markdown(command.base, head_label);
    });
    if (status != 0 || !command.html) return status;

    // The configuration is loaded again for the page alone; a file that has become
    // unreadable since the comparison only leaves the page without it.
    nlohmann::json data = nlohmann::json::object();
    Result<std::optional<config_io::ConfigFile>> config = config_io::load_config(path);
    data["config"] = config && *config ? config_io::to_json_value(**config) : nlohmann::json(nullptr);
    data["diff"] = core::to_json_value(diff->focus());
    data["label"] = fmt::format("{} \u2192 {}", command.base, head_label);
    Result<std::string> url = write_page(data, path, command.out, "changes.html", *embedded_page_template());
    if (!url) {
        write_stderr(fmt::format("Cannot write the HTML view: {}\n", escape_control_chars(url.message())));
        return 2;
    }
    // Standard output stays one JSON document after JSON; after Markdown one blank
    // line sets the notice apart from the report.
    if (format == Format::Json) {
        write_stderr(fmt::format("HTML view: {}\n", *url));
    } else {
        write_stdout(fmt::format("\nHTML view: {}\n", *url));
    }
    return status_after_output(0);
}

}  // namespace quillmesh::cli
