#pragma once

// `architecture` and `suggest-layers`: the architecture summary of a workspace, and
// the layers its package graph suggests.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/architecture.hpp"
#include "apps/cli/command.hpp"
#include "apps/cli/format.hpp"
#include "core/language.hpp"
#include "scanner/factory.hpp"

namespace quillmesh::cli {

struct ArchitectureCommand {
    FormatOption format = "markdown";
    std::optional<std::uint8_t> depth;
    std::optional<std::string> view;

    static constexpr std::string_view kName = "architecture";
    static const CommandSpec& spec();
    static ParseResult<ArchitectureCommand> from_parsed(const ParsedArgs& args, std::string_view command_path);
    static int run(const Cli& cli, IgnoreList ignore_list, ArchitectureCommand command);
};

struct SuggestLayersCommand {
    FormatOption format = "markdown";

    static constexpr std::string_view kName = "suggest-layers";
    static const CommandSpec& spec();
    static ParseResult<SuggestLayersCommand> from_parsed(const ParsedArgs& args, std::string_view command_path);
    static int run(const Cli& cli, IgnoreList ignore_list, SuggestLayersCommand command);
};

namespace architecture {

// The report in the chosen form: the document as Markdown, or the summary's pretty JSON.
std::string render(const analysis::ArchitectureReport& report, Format format);
// The suggestion page, or its pretty JSON.
std::string render(const analysis::SuggestLayersReport& report, Format format);

// Exit status: 0, 2 for a failed scan, an unknown format or a lost report, 3 for an
// unreadable configuration or an unknown view. Depths above the maximum are clamped
// with an INFO notice unless `quiet`. Under `quiet` an unknown view is still reported,
// straight to standard error: nothing else would say why the run failed.
int run_architecture(std::optional<core::Language> language, const Cli& cli, IgnoreList ignore_list,
                     const ArchitectureCommand& command, bool quiet,
                     const scanner::ScannerFactory& factory = scanner::ScannerFactory());

// Exit status: 0, 2 for a failed scan, an unknown format or a lost report, 3 for an
// unreadable configuration.
int run_suggest_layers(std::optional<core::Language> language, const Cli& cli, IgnoreList ignore_list,
                       const SuggestLayersCommand& command,
                       const scanner::ScannerFactory& factory = scanner::ScannerFactory());

}  // namespace architecture

}  // namespace quillmesh::cli
