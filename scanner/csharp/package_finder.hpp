#pragma once

// C# project discovery: the projects a solution at the root lists, or every
// project file in the first levels of the tree, each a Module block with the
// project and package references its project file declares.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/workspace.hpp"

namespace quillmesh::scanner::csharp {

// The solution at the root: the first .sln in name order, else the first .slnx.
std::optional<std::filesystem::path> find_solution_file(const std::filesystem::path& root);

// Project paths listed by a solution, in text order, with '\' turned into '/'.
std::vector<std::string> parse_slnx_projects(std::string_view text);
std::vector<std::string> parse_solution_projects(std::string_view text);

Result<core::BuildingBlock> read_csproj_project(const std::filesystem::path& project_file,
                                                const std::filesystem::path& root);

// The projects of the workspace with their project files, in discovery order.
struct CSharpProject {
    core::BuildingBlock block;
    std::filesystem::path directory;
};
Result<std::vector<CSharpProject>> read_csharp_workspace(const std::filesystem::path& root);

}  // namespace quillmesh::scanner::csharp
