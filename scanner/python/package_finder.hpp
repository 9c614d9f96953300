#pragma once

// Finds the Python packages of a root from its manifests: pyproject.toml (PEP 621
// and Poetry), setup.py, setup.cfg, several importable packages side by side,
// requirements.txt, Pipfile, or plain sources. The first manifest that names a
// package decides.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "core/result.hpp"
#include "core/workspace.hpp"
#include "scanner/python/directories.hpp"

namespace quillmesh::scanner::python {

// The package blocks of the root, in discovery order.
Result<std::vector<core::BuildingBlock>> read_python_workspace(const std::filesystem::path& root,
                                                               PythonDirectories& directories);

// The last component of the path as text; for a path without one ("." or "..")
// the name of the real directory it stands for.
std::string get_directory_name(const std::filesystem::path& directory);

core::BuildingBlock read_package_from_directory(const std::filesystem::path& directory);

std::optional<std::string> extract_name_from_setup_py(std::string_view text);
std::optional<std::string> extract_name_from_setup_cfg(std::string_view text);
std::string extract_package_name_from_spec(std::string_view spec);
std::vector<core::DependencyReference> parse_dependencies_list(const toml::node* value);
std::vector<core::DependencyReference> parse_poetry_dependencies(const toml::node* table);
// The requirements of setup.py's install_requires when its value is a list written
// out (on its line or the lines after it): every quoted string in the list, named
// by its spec. A value that is a call or a name (install_requires=read_reqs())
// gives nothing; the strings around the list on its lines are not read.
std::vector<core::DependencyReference> parse_install_requires(std::string_view setup_py);
// One requirement per line; comments, options ("-r base.txt"), paths and URLs
// (http://, https://, git+) give none, while names such as httpx are names.
std::vector<core::DependencyReference> parse_requirements_txt(std::string_view text);

// The package name a pyproject.toml text declares: [project] name, else
// [tool.poetry] name.
std::optional<std::string> pyproject_name(const toml::table& document);

// Lines as the manifest readers take them: split at line feeds, trimmed.
std::vector<std::string_view> trimmed_lines(std::string_view text);

}  // namespace quillmesh::scanner::python
