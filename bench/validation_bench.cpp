// Rule validation on a generated in-memory workspace: 500,000 references checked
// against 50 rules over 10 layers.
//
// BM_FindRuleViolations is the usual shape of a project: most references follow the
// rules, a few percent break them. BM_FindRuleViolations_AllDenied is the worst case,
// where every checked reference becomes a violation record.

#include <benchmark/benchmark.h>

#include <string>

#include "core/validation/validator.hpp"

namespace {

using namespace quillmesh::core;

// Besides the loops here, make_rules counts on these sizes through literals: its path rules name
// packages up to 99 and modules up to mod_19. With fewer than 100 packages or 20 modules, some
// rules would name blocks that the workspace does not have.
constexpr int kPackages = 100;
constexpr int kModulesPerPackage = 50;
constexpr int kSubmodules = 5;
constexpr int kReferencesPerBlock = 20;  // on each submodule: 100 * 50 * 5 * 20 = 500,000
constexpr int kReferences = kPackages * kModulesPerPackage * kSubmodules * kReferencesPerBlock;
constexpr int kLayers = 10;
// The division has to come out even. With 10 layers, package 99 falls in layer 99 / 10 = 9, the
// last one; with 9 layers of 11 packages it would get 99 / 11 = 9, one past the last.
constexpr int kPackagesPerLayer = kPackages / kLayers;

std::string package_name(int p) { return "pkg-" + std::to_string(p); }

// Builds the tree from the outside in: one group, its packages, a lib block and the modules in
// each, then the submodules, which alone carry references. Each block is filled before it is moved
// into its parent, so nothing may be added through the local name afterwards.
Workspace make_workspace() {
    Workspace workspace;
    BuildingBlock group = BuildingBlock::create("rust", BuildingBlockKind::Workspace, Language::Rust);
    // The fixed seed repeats the same draws on every call, which keeps timings comparable between
    // runs. The type is unsigned because the multiplication is meant to wrap, which would be
    // undefined for a signed int.
    unsigned seed = 12345;
    auto next = [&seed](unsigned bound) {
        seed = seed * 1103515245u + 12345u;
        // The lowest bits of such a generator repeat after a few steps, so they are dropped before
        // the remainder is taken. The result lies in 0 to bound - 1, and bound must not be zero.
        return (seed >> 8) % bound;
    };
    for (int p = 0; p < kPackages; ++p) {
        BuildingBlock package = BuildingBlock::with_path(package_name(p), "crates/" + package_name(p),
                                                         BuildingBlockKind::Package, Language::Rust);
        package.children.push_back(BuildingBlock::create("lib", BuildingBlockKind::Module, Language::Rust));
        const int layer = p / kPackagesPerLayer;
        for (int m = 0; m < kModulesPerPackage; ++m) {
            BuildingBlock module =
                BuildingBlock::with_path("mod_" + std::to_string(m), "src/mod_" + std::to_string(m) + ".rs",
                                         BuildingBlockKind::Module, Language::Rust);
            for (int s = 0; s < kSubmodules; ++s) {
                BuildingBlock sub = BuildingBlock::with_path("sub_" + std::to_string(s), "src/sub.rs",
                                                             BuildingBlockKind::File, Language::Rust);
                for (int r = 0; r < kReferencesPerBlock; ++r) {
                    // Nine in ten targets lie in the own layer or the two above it.
                    const int target_layer =
                        next(10) == 0 ? static_cast<int>(next(kLayers)) : (layer + static_cast<int>(next(3))) % kLayers;
                    const std::string target =
                        package_name(target_layer * kPackagesPerLayer + static_cast<int>(next(kPackagesPerLayer)));
                    // Out of ten draws, one gives an outside package, one an unknown module, one a
                    // bare package and seven a full module path. The target is drawn before this,
                    // so even an outside reference uses up those draws.
                    const unsigned kind = next(10);
                    if (kind == 0) {
                        sub.dependencies.push_back(DependencyReference::external("serde", "Serialize"));
                    } else if (kind == 1) {
                        // Unknown module: resolved through the lib fallback.
                        sub.dependencies.push_back(DependencyReference::create(target, std::string("gone::x"), "T"));
                    } else if (kind == 2) {
                        sub.dependencies.push_back(DependencyReference::create(target, std::nullopt, "T"));
                    } else {
                        sub.dependencies.push_back(
                            DependencyReference::create(target,
                                                        "mod_" + std::to_string(next(kModulesPerPackage)) + "::sub_" +
                                                            std::to_string(next(kSubmodules)) + "::Item",
                                                        "f"));
                    }
                }
                module.children.push_back(std::move(sub));
            }
            package.children.push_back(std::move(module));
        }
        group.children.push_back(std::move(package));
    }
    workspace.roots.push_back(std::move(group));
    return workspace;
}

// Layer k holds its ten packages (written with '_', so matching normalises). 50 rules:
// each layer may use itself and the next two layers, plus 20 rules between modules.
RuleConfig make_rules() {
    // The path rules come first, 20 of them, followed by 10 * 3 layer rules, which makes the 50.
    RuleConfig config;
    for (int k = 0; k < kLayers; ++k) {
        Layer layer{"layer" + std::to_string(k), std::nullopt, {}};
        for (int p = kPackagesPerLayer * k; p < kPackagesPerLayer * (k + 1); ++p)
            layer.workspace_paths.push_back({"pkg_" + std::to_string(p)});
        config.layers.push_back(std::move(layer));
    }
    // The remainder wraps the layers into a ring, as the target choice in make_workspace does:
    // layer 9 with d = 2 gives 11 % 10, so it may use layer1. Without it the rules would name a
    // layer11 that does not exist.
    auto layer_selector = [](int k) { return DependencySelector{"layer" + std::to_string(k % kLayers), std::nullopt}; };
    auto path_selector = [](WorkspacePath path) { return DependencySelector{std::nullopt, std::move(path)}; };
    for (int i = 0; i < 20; ++i) {
        // Sources climb in steps of five while targets descend from 99: i = 3 allows pkg-15, mod_3
        // to use pkg-84, mod_1.
        config.rules.push_back({path_selector({package_name(i * 5), "mod_" + std::to_string(i)}),
                                path_selector({package_name(99 - i * 5), "mod_1"}), std::nullopt});
    }
    for (int k = 0; k < kLayers; ++k) {
        // These three targets match the nine in ten drawn near their own layer. The remaining
        // tenth is spread over all ten layers, seven of which lie outside, so about 7% of the
        // targets in the workspace fall outside the layer rules.
        for (int d = 0; d <= 2; ++d) config.rules.push_back({layer_selector(k), layer_selector(k + d), std::nullopt});
    }
    return config;
}

// The workspace is built before the loop and so is not timed. The library may call this function
// several times while it settles on an iteration count, and each call builds the workspace again.
void run(benchmark::State& state, const RuleConfig& rules) {
    const Workspace workspace = make_workspace();
    // Declared outside the loop because the counters below read it. Replacing the previous result
    // is therefore part of the timed work from the second iteration on.
    ValidationResult last;
    for (auto _ : state) {
        last = find_rule_violations(workspace, rules);
        benchmark::DoNotOptimize(last);
    }
    state.counters["references"] = kReferences;
    // Taken from the validator's own count, to be read beside the number of references generated
    // above.
    state.counters["checked"] = static_cast<double>(last.dependencies_checked);
    state.counters["violations"] = static_cast<double>(last.violations.size());
    state.counters["rules"] = static_cast<double>(rules.rules.size());
}

void BM_FindRuleViolations(benchmark::State& state) { run(state, make_rules()); }
// At least two seconds of measuring gives a slow iteration more repeats to average over.
BENCHMARK(BM_FindRuleViolations)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_FindRuleViolations_AllDenied(benchmark::State& state) {
    RuleConfig rules = make_rules();
    // The same 50 rules, but every source is taken out of its layer.
    for (Layer& layer : rules.layers) layer.workspace_paths = {{"nowhere"}};
    // Only the path rules have a path to replace. Layer rules are skipped, since their layers were
    // already emptied of real packages above. No rule is removed, so the rule count stays at 50
    // and the two benchmarks remain comparable.
    for (DependencyRule& rule : rules.rules) {
        if (rule.from.workspace_path) rule.from.workspace_path = WorkspacePath{"nowhere"};
    }
    run(state, rules);
}
BENCHMARK(BM_FindRuleViolations_AllDenied)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
