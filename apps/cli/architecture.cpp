#include "apps/cli/architecture.hpp"

#include <fmt/format.h>

namespace quillmesh::cli {

const CommandSpec& ArchitectureCommand::spec() {
    static const CommandSpec spec{
        "Print a compact architecture summary suitable as LLM context.",
        {},
        {
            {"--format", "", OptionKind::Value, false, kFormatMarkdownJson},
            {"--depth", "", OptionKind::Value, false,
             "drill-down depth: 0 = packages only (default), 1 = top-level modules, 2+ = sub-modules. Capped at 4. "
             "With --view, overrides the view's depth."},
            {"--view", "", OptionKind::Value, false,
             "scope the summary to a saved or built-in view by name (as listed under \"Views\" in the output): its "
             "depth, expanded and hidden nodes, LOC bounds and cross-/within-package edge toggles apply"},
        },
        {},
    };
    return spec;
}

ParseResult<ArchitectureCommand> ArchitectureCommand::from_parsed(const ParsedArgs& a, std::string_view command_path) {
    ArchitectureCommand record;
    record.format = text_or(a, "--format", "markdown");
    if (auto depth = a.value("--depth")) {
        auto number = parse_unsigned<std::uint8_t>(*depth);
        if (!number) {
            return parse_error(fmt::format("Invalid value for --depth: '{}' is not a number from 0 to 255", *depth),
                               command_path);
        }
        record.depth = *number;
    }
    record.view = a.value("--view");
    return record;
}

int ArchitectureCommand::run(const Cli&, IgnoreList, ArchitectureCommand) { return command_not_available(kName); }

const CommandSpec& SuggestLayersCommand::spec() {
    static const CommandSpec spec{
        "Suggest a layered architecture inferred from the actual package dependency graph: proposed layers, rules "
        "for observed dependencies only, and per-package evidence. Read-only \u2014 apply via `write-config` or the "
        "UI.",
        {},
        {
            {"--format", "", OptionKind::Value, false, kFormatMarkdownJson},
        },
        {},
    };
    return spec;
}

ParseResult<SuggestLayersCommand> SuggestLayersCommand::from_parsed(const ParsedArgs& a, std::string_view) {
    return SuggestLayersCommand{text_or(a, "--format", "markdown")};
}

int SuggestLayersCommand::run(const Cli&, IgnoreList, SuggestLayersCommand) { return command_not_available(kName); }

}  // namespace quillmesh::cli
