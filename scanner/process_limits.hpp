#pragma once

// What of the machine this process may use: the processors its affinity mask allows
// and its control group's CPU quota grants, and the memory its control group and its
// address-space limit leave it. A container, `taskset` or a CI runner's quota can give
// a process far less than the machine has; work sized to the machine would then run
// many times more threads than processors and hold caches larger than the memory the
// process may ever have.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace quillmesh::scanner {

// The limits of the control groups the process belongs to (version 2, or version 1's
// cpu and memory controllers), each the tightest along the way from its group up to
// the top of the hierarchy; none where no group sets one.
struct ControlGroupLimits {
    std::optional<double> processors;  // the CPU quota in processors (1.5: one and a half)
    std::optional<std::uint64_t> memory_bytes;
};

// Read below `system_root` ("/" on a running system; a prepared folder in tests): its
// proc/self/cgroup, proc/self/mountinfo and the mounted hierarchies they name.
ControlGroupLimits read_control_group_limits(const std::filesystem::path& system_root = "/");

// The readers of the limit files: "max 100000" (no quota) or "150000 100000" from
// cpu.max; the quota and period of version 1's cpu.cfs_quota_us ("-1": none) and
// cpu.cfs_period_us; "max" or a number of bytes from memory.max or
// memory.limit_in_bytes, where version 1 writes a number near 2^63 for none.
std::optional<double> processors_from_cpu_max(std::string_view text);
std::optional<double> processors_from_cfs(std::string_view quota, std::string_view period);
std::optional<std::uint64_t> bytes_from_memory_limit(std::string_view text);

// Processors the process may use: those of its affinity mask, at most its quota
// rounded up; 0 when neither can be told.
unsigned usable_processors();

// Memory the process may use: the machine's, at most its control group's limit and its
// address-space limit (RLIMIT_AS); 0 when none of them can be told.
std::uint64_t usable_memory();

}  // namespace quillmesh::scanner
