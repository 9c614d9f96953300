#include "apps/cli/preflight.hpp"

namespace quillmesh::cli {

namespace {

using Kind = OptionKind;

}  // namespace

const CommandSpec& CheckDependencyCommand::spec() {
    static const CommandSpec spec{
        "Check whether a dependency edge is allowed by the architectural rules. Config-only \u2014 does not scan the "
        "workspace.",
        {},
        {
            {"--from", "", Kind::Value, true,
             "source endpoint: a workspace path like `apps::web` or a layer name like `Apps`"},
            {"--to", "", Kind::Value, true,
             "target endpoint: a workspace path like `adapters::postgres` or a layer name"},
            {"--ci", "", Kind::Switch, false,
             "exit with error code when the dependency is not allowed (for CI / agent guardrails)"},
            {"--format", "", Kind::Value, false, kFormatMarkdownJson},
        },
        {},
    };
    return spec;
}

ParseResult<CheckDependencyCommand> CheckDependencyCommand::from_parsed(const ParsedArgs& a, std::string_view) {
    return CheckDependencyCommand{*a.value("--from"), *a.value("--to"), a.has("--ci"),
                                  text_or(a, "--format", "markdown")};
}

int CheckDependencyCommand::run(const Cli&, IgnoreList, CheckDependencyCommand) { return command_not_available(kName); }

const CommandSpec& CheckImportCommand::spec() {
    static const CommandSpec spec{
        "Combined preflight for one import: rule check + cycle check, one verdict. Endpoints accept `pkg::module` "
        "names or source-file paths.",
        {},
        {
            {"--from", "", Kind::Value, true,
             "the file gaining the import (path relative to the workspace root) or its `pkg::module` name"},
            {"--to", "", Kind::Value, true,
             "the file/module being imported (path relative to the workspace root) or its `pkg::module` name"},
            {"--ci", "", Kind::Switch, false,
             "exit with error code when the import is denied (for CI / agent guardrails)"},
            {"--format", "", Kind::Value, false, kFormatMarkdownJson},
        },
        {},
    };
    return spec;
}

ParseResult<CheckImportCommand> CheckImportCommand::from_parsed(const ParsedArgs& a, std::string_view) {
    return CheckImportCommand{*a.value("--from"), *a.value("--to"), a.has("--ci"), text_or(a, "--format", "markdown")};
}

int CheckImportCommand::run(const Cli&, IgnoreList, CheckImportCommand) { return command_not_available(kName); }

const CommandSpec& ExplainDependencyCommand::spec() {
    static const CommandSpec spec{
        "Explain one dependency: list every reference behind it \u2014 imported items, source file:line, and the exact "
        "statement.",
        {},
        {
            {"--from", "", Kind::Value, true,
             "source endpoint: a `pkg::module` prefix (package segment may be omitted) or a source-file path"},
            {"--to", "", Kind::Value, true,
             "target endpoint: a `pkg::module` prefix, a source-file path, or an external package name"},
            {"--format", "", Kind::Value, false, kFormatMarkdownJson},
        },
        {},
    };
    return spec;
}

ParseResult<ExplainDependencyCommand> ExplainDependencyCommand::from_parsed(const ParsedArgs& a, std::string_view) {
    return ExplainDependencyCommand{*a.value("--from"), *a.value("--to"), text_or(a, "--format", "markdown")};
}

int ExplainDependencyCommand::run(const Cli&, IgnoreList, ExplainDependencyCommand) {
    return command_not_available(kName);
}

const CommandSpec& ContextCommand::spec() {
    static const CommandSpec spec{
        "Show one block's full context: layer, applicable rules, actual in/out edges, transitive dependents (blast "
        "radius), and cycle participation.",
        {},
        {
            {"--node", "", Kind::Value, true, "the block: a `pkg::module` qualified name or a source-file path"},
            {"--format", "", Kind::Value, false, kFormatMarkdownJson},
        },
        {},
    };
    return spec;
}

ParseResult<ContextCommand> ContextCommand::from_parsed(const ParsedArgs& a, std::string_view) {
    return ContextCommand{*a.value("--node"), text_or(a, "--format", "markdown")};
}

int ContextCommand::run(const Cli&, IgnoreList, ContextCommand) { return command_not_available(kName); }

const CommandSpec& WouldCreateCycleCommand::spec() {
    static const CommandSpec spec{
        "Check whether adding a dependency would create a circular dependency.",
        {},
        {
            {"--from", "", Kind::Value, true,
             "source `pkg::module` path (or bare package name) that would gain a dependency"},
            {"--to", "", Kind::Value, true, "target `pkg::module` path (or bare package name) being depended on"},
            {"--ci", "", Kind::Switch, false,
             "exit with error code when a cycle would be created (for CI / agent guardrails)"},
            {"--format", "", Kind::Value, false, kFormatMarkdownJson},
        },
        {},
    };
    return spec;
}

ParseResult<WouldCreateCycleCommand> WouldCreateCycleCommand::from_parsed(const ParsedArgs& a, std::string_view) {
    return WouldCreateCycleCommand{*a.value("--from"), *a.value("--to"), a.has("--ci"),
                                   text_or(a, "--format", "markdown")};
}

int WouldCreateCycleCommand::run(const Cli&, IgnoreList, WouldCreateCycleCommand) {
    return command_not_available(kName);
}

const CommandSpec& PlacementCommand::spec() {
    static const CommandSpec spec{
        "Show where a node belongs and its full allowed dependency neighbourhood. Config-only \u2014 does not scan the "
        "workspace.",
        {},
        {
            {"--node", "", Kind::Value, true,
             "the node to place: a workspace path like `apps::web` or a layer name like `Apps`"},
            {"--format", "", Kind::Value, false, kFormatMarkdownJson},
        },
        {},
    };
    return spec;
}

ParseResult<PlacementCommand> PlacementCommand::from_parsed(const ParsedArgs& a, std::string_view) {
    return PlacementCommand{*a.value("--node"), text_or(a, "--format", "markdown")};
}

int PlacementCommand::run(const Cli&, IgnoreList, PlacementCommand) { return command_not_available(kName); }

}  // namespace quillmesh::cli
