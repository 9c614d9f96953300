#pragma once

// Architecture metrics of the web page's experimental metrics panel: coupling,
// cohesion, complexity and stability figures of a workspace and of each package,
// folded into one quality score from 0 to 100. The executable itself never runs it;
// the page's compiled module calls `calculate_architecture_metrics`.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"
#include "core/workspace.hpp"

namespace quillmesh::core {

struct MetricsConfig {
    double coupling_weight = 0.3;
    double cohesion_weight = 0.25;
    double complexity_weight = 0.25;
    double stability_weight = 0.2;
    bool include_external = false;
    bool include_test_references = true;
};

struct CouplingMetrics {
    double afferent_coupling = 0;
    double efferent_coupling = 0;
    double coupling_between_objects = 0;
    double cross_package_coupling_ratio = 0;
    double external_dependency_ratio = 0;
};

struct CohesionMetrics {
    double lack_of_cohesion = 0;
    double average_module_size = 0;
    double module_depth_score = 100;
    double srp_adherence = 100;
};

struct ComplexityMetrics {
    double dependency_cyclomatic_complexity = 0;
    std::uint64_t circular_dependencies = 0;
    double average_nesting_depth = 0;
    double fan_in_out_ratio = 0;
};

struct StabilityMetrics {
    double instability = 0;
    double abstractness = 0;
    double distance_from_main_sequence = 0;
    double change_propagation_risk = 0;
};

struct PackageMetrics {
    std::string name;
    CouplingMetrics coupling;
    CohesionMetrics cohesion;
    ComplexityMetrics complexity;
    StabilityMetrics stability;
    double loc = 0;
    std::uint64_t module_count = 0;
};

struct WorkspaceMetrics {
    double quality_score = 0;
    CouplingMetrics coupling;
    CohesionMetrics cohesion;
    ComplexityMetrics complexity;
    StabilityMetrics stability;
    std::uint64_t package_count = 0;
    std::uint64_t module_count = 0;
    std::uint64_t total_loc = 0;
    std::vector<PackageMetrics> package_metrics;
};

// The four records of one workspace (every root read as a package).
struct MetricRecords {
    CouplingMetrics coupling;
    CohesionMetrics cohesion;
    ComplexityMetrics complexity;
    StabilityMetrics stability;
};

MetricRecords calculate_metric_records(const Workspace& workspace, const MetricsConfig& config);
WorkspaceMetrics calculate_workspace_metrics(const Workspace& workspace, const MetricsConfig& config = {});

// The partial scores behind the quality score, each 0..100 (the terms inside them
// may weigh less).
double coupling_score(const CouplingMetrics& coupling);
double module_size_score(double average_module_size);
double cohesion_score(const CohesionMetrics& cohesion);
double complexity_score(const ComplexityMetrics& complexity);
double stability_score(const StabilityMetrics& stability);
double quality_score(const MetricRecords& records, const MetricsConfig& config);

nlohmann::ordered_json to_ordered_json(const WorkspaceMetrics& metrics);
nlohmann::ordered_json to_ordered_json(const PackageMetrics& metrics);

// Reads the workspace JSON and returns the metrics as compact JSON, computed with the
// default settings; a workspace that does not read is an error.
Result<std::string> calculate_architecture_metrics(std::string_view workspace_json);
// The same for a workspace already read.
std::string calculate_architecture_metrics(const Workspace& workspace);

}  // namespace quillmesh::core
