#pragma once

// The commands of `quillmesh`, one row each. The order of the rows is the order of the
// command-name table, of the root help and of the dispatch; a command's index in this
// list is its code. Everything else about a command (name, description, options,
// parsing, handler) is declared with its record, in its own files (see
// `apps/cli/command.hpp`). Adding a command is one new record and one row here.

#include <array>
#include <cstddef>
#include <string_view>
#include <variant>

#include "apps/cli/architecture.hpp"
#include "apps/cli/changes.hpp"
#include "apps/cli/command.hpp"
#include "apps/cli/config.hpp"
#include "apps/cli/history.hpp"
#include "apps/cli/preflight.hpp"
#include "apps/cli/scan.hpp"
#include "apps/cli/upload/upload.hpp"
#include "apps/cli/validation/circles.hpp"
#include "apps/cli/validation/diff.hpp"
#include "apps/cli/validation/rules.hpp"
#include "apps/cli/validation/validate.hpp"

namespace quillmesh::cli {

using SubCommand = std::variant<  //
    ReadConfigCommand,            //
    WriteConfigCommand,           //
    UploadCommand,                //
    ScanCommand,                  //
    ValidateCommand,              //
    DiffCommand,                  //
    ChangesCommand,               //
    CheckCirclesCommand,          //
    HistoryCommand,               //
    ValidateRulesCommand,         //
    ArchitectureCommand,          //
    SuggestLayersCommand,         //
    CheckDependencyCommand,       //
    CheckImportCommand,           //
    ExplainDependencyCommand,     //
    ContextCommand,               //
    WouldCreateCycleCommand,      //
    PlacementCommand>;

inline constexpr std::size_t kCommandCount = std::variant_size_v<SubCommand>;

namespace detail {

template <CommandRecord... Records>
constexpr std::array<std::string_view, sizeof...(Records)> command_names(const std::variant<Records...>*) {
    return {Records::kName...};
}

}  // namespace detail

// The command-name table, by command code.
inline constexpr std::array<std::string_view, kCommandCount> kCommandNames =
    detail::command_names(static_cast<const SubCommand*>(nullptr));

// The command's name from the command-name table.
constexpr std::string_view command_name(const SubCommand& command) { return kCommandNames[command.index()]; }

}  // namespace quillmesh::cli
