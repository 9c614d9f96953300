#include "apps/cli/scan.hpp"

#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "apps/cli/console.hpp"
#include "apps/cli/logger.hpp"
#include "config_io/read.hpp"
#include "config_io/types.hpp"
#include "core/workspace.hpp"
#include "scanner/contract.hpp"
#include "scanner/factory.hpp"

namespace quillmesh::cli {

namespace fs = std::filesystem;

int scan(IgnoreList ignore_list, const std::string& path, std::optional<core::Language> language,
         ScanCommand command) {
    const fs::path root(path);
    auto config = config_io::load_config(root);
    if (!config) {
        log_error(fmt::format("Error loading config: {}", config.message()));
        return 2;
    }

    scanner::ScanConfig scan_config;
    scan_config.ignore_paths = config_io::merge_ignore_paths(ignore_list, *config);
    scan_config.include_tests = true;
    scan_config.keep_external_references = false;

    const scanner::ScannerFactory factory;
    auto workspace = language ? factory.scan_workspace_with_language(root, *language, scan_config)
                              : factory.scan_workspace(root, scan_config);
    if (!workspace) {
        log_error(fmt::format("Error scanning workspace: {}", workspace.message()));
        return 2;
    }
    log_info(fmt::format("Successfully scanned workspace with {} packages", workspace->roots.size()));

    if (command.html) {
        // The page writer is not part of this build: say so where its failure would show.
        write_stderr("Cannot write the HTML view: the web page is not available yet in this build\n");
        return 2;
    }

    std::string text;
    try {
        text = command.format == "json-pretty" ? core::to_json_pretty(*workspace) : core::to_json_compact(*workspace);
    } catch (const nlohmann::json::exception& e) {
        log_error(fmt::format("Failed to serialize workspace to JSON: {}", e.what()));
        return 2;
    }
    write_stdout(text + "\n");
    return 0;
}

}  // namespace quillmesh::cli
