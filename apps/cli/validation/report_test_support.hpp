/*
 * Gives report tests short ways to build input records and to compare output without its colours;
 * the functions share no state.
 */
#pragma once

// Helpers of the console-report tests: building violations and tangles, and taking
// the colour sequences out of a report.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/validation/circles.hpp"
#include "core/validation/violation.hpp"
#include "core/workspace.hpp"

namespace quillmesh::cli::validation::testing_support {

// The report with every "ESC [ ... m" sequence removed.
inline std::string strip_colours(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape character without a following bracket, or without a later m, is kept as
        // ordinary text.
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            const std::size_t end = text.find('m', i);
            if (end != std::string_view::npos) {
                // Stops on the m itself; the loop's own increment then steps past it.
                i = end;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

inline core::SourceLocation at(std::string file, std::uint64_t line, std::string statement) {
    return core::SourceLocation{std::move(file), line, std::move(statement)};
}

// The cycle must not be empty, because the members are all its nodes but the last, which repeats
// the first: b, a, b gives the sorted members a, b.
inline core::CircularDependency tangle(std::vector<std::string> cycle, std::optional<std::string> package,
                                       std::vector<core::CycleEvidence> evidence = {}) {
    core::CircularDependency out;
    out.cycle = std::move(cycle);
    out.members = std::vector<std::string>(out.cycle.begin(), out.cycle.end() - 1);
    std::sort(out.members.begin(), out.members.end());
    out.package = std::move(package);
    out.evidence = std::move(evidence);
    return out;
}

}  // namespace quillmesh::cli::validation::testing_support
