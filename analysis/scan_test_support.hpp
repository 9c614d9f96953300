#pragma once

// A scanner for the analysis tests: it reads `graph.txt` at the scanned root, one
// reference per line written "pkg::module -> pkg::module" (the target's module may be
// left out), and builds packages with one module block per name. It records the
// ignore list of every scan. Put into the Rust slot (detected by a Cargo.toml) or the
// JavaScript slot (a package.json) of a scanner table.

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/workspace.hpp"
#include "scanner/contract.hpp"
#include "scanner/factory.hpp"

namespace quillmesh::analysis::testing_support {

class GraphScanner final : public scanner::Scanner {
public:
    explicit GraphScanner(core::Language language) : language_(language) {}

    Result<core::Workspace> scan_workspace(const std::filesystem::path& root,
                                           const scanner::ScanConfig& config) const override {
        {
            std::lock_guard<std::mutex> guard(lock_);
            seen_.push_back(config.ignore_paths);
        }
        std::ifstream in(root / "graph.txt");
        if (!in) return Result<core::Workspace>::failure("no graph.txt in " + root.string());

        std::vector<core::BuildingBlock> packages;
        std::map<std::string, std::size_t> package_index;
        auto package_of = [&](const std::string& name) -> core::BuildingBlock& {
            auto [it, added] = package_index.emplace(name, packages.size());
            if (added) {
                packages.push_back(
                    core::BuildingBlock::with_path(name, name, core::BuildingBlockKind::Package, language_));
            }
            return packages[it->second];
        };
        auto module_of = [&](core::BuildingBlock& package, const std::string& name) -> core::BuildingBlock& {
            for (auto& child : package.children) {
                if (child.name == name) return child;
            }
            package.children.push_back(core::BuildingBlock::with_path(name, package.name + "/" + name,
                                                                      core::BuildingBlockKind::Module, language_));
            return package.children.back();
        };

        std::string line;
        std::uint64_t number = 0;
        while (std::getline(in, line)) {
            ++number;
            const auto arrow = line.find(" -> ");
            if (arrow == std::string::npos) continue;
            const std::string from = line.substr(0, arrow);
            const std::string to = line.substr(arrow + 4);
            const auto from_sep = from.find("::");
            const auto to_sep = to.find("::");
            // The target's package is a block of the scan too, after the source's: a
            // reference to a package the scan does not hold is an outside reference.
            (void)package_of(from.substr(0, from_sep));
            (void)package_of(to.substr(0, to_sep));
            core::BuildingBlock& source = module_of(package_of(from.substr(0, from_sep)), from.substr(from_sep + 2));
            std::optional<std::string> target_module;
            if (to_sep != std::string::npos) target_module = to.substr(to_sep + 2);
            auto reference = core::DependencyReference::create(to.substr(0, to_sep), target_module, "Item");
            source.dependencies.push_back(core::DependencyReference::with_location(
                std::move(reference), core::SourceLocation{(root / "graph.txt").string(), number, line}));
        }
        return core::Workspace{std::move(packages)};
    }

    std::vector<std::optional<std::vector<std::string>>> seen() const {
        std::lock_guard<std::mutex> guard(lock_);
        return seen_;
    }

private:
    core::Language language_;
    mutable std::mutex lock_;
    mutable std::vector<std::optional<std::vector<std::string>>> seen_;
};

// The tool's scanner table with graph scanners in the Rust and JavaScript slots.
struct GraphScanners {
    GraphScanner rust{core::Language::Rust};
    GraphScanner javascript{core::Language::JavaScript};

    scanner::ScannerFactory factory() const {
        scanner::ScannerTable table = scanner::default_scanner_table();
        table[static_cast<std::size_t>(core::Language::Rust)] = &rust;
        table[static_cast<std::size_t>(core::Language::JavaScript)] = &javascript;
        return scanner::ScannerFactory(table);
    }
};

}  // namespace quillmesh::analysis::testing_support
