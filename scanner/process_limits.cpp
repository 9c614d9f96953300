/*
 * Works out how many processors and how much memory this process can use on Linux, as the lowest
 * of several sources. `read_control_group_limits` takes the process's groups from
 * `proc/self/cgroup`, finds their mounts in `proc/self/mountinfo`, and walks from the group's
 * folder up to the mount's top, keeping the smallest limit it meets. `usable_processors` and
 * `usable_memory` combine that with the affinity mask, the physical memory and the address space
 * limit. A control group value that cannot be read or means "no limit" becomes an empty optional,
 * which leaves the result unchanged.
 */
#include "scanner/process_limits.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quillmesh::scanner {

namespace fs = std::filesystem;

namespace {

// Version 1 writes this much or more (2^63 rounded down to a page) for "no limit".
constexpr std::uint64_t kNoMemoryLimit = std::uint64_t{1} << 62;

// Returns a view into the argument, so the text behind it has to stay alive.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

// Accepts a text only if the whole of it, blanks at the ends aside, is a number that fits `T`.
// "max", an empty text, "12k" and an overflowing value give nothing, which callers read as "no
// limit".
template <typename T>
std::optional<T> number(std::string_view text) {
    text = trimmed(text);
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A small file of the kernel's, whole; nothing when it cannot be read.
std::optional<std::string> read_small_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keeps empty parts: "a,,b" gives three, and an empty text gives one empty part. The parts are
// views into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// A path of mountinfo, where the kernel writes a blank, a tab, a line feed and a
// backslash as three octal digits after a backslash.
std::string unescaped_mount_path(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size()) {
            const std::string_view digits = text.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                // "\040" becomes 0 * 64 + 4 * 8 + 0 = 32, a blank. The loop's own increment steps
                // over the backslash, and the 3 below over the digits.
                out += static_cast<char>(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) | (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Where one hierarchy is mounted: the group its mount shows at its top, and the place.
struct Mount {
    std::string root;
    std::string point;
};

// The folder of the group `group` in the hierarchy mounted at `mount`, below
// `system_root`. A group outside what the mount shows (another namespace's view) is
// taken as the mount's top, the closest group it shows.
fs::path group_folder(const fs::path& system_root, const Mount& mount, std::string_view group) {
    // `relative_path` removes the leading slash; appending an absolute path would replace
    // `system_root` instead of extending it.
    fs::path folder = system_root / fs::path(mount.point).relative_path();
    std::string_view below = group;
    if (mount.root != "/") {
        // The slash test makes the prefix end at a whole name. With the root "/box/a", the group
        // "/box/a/job" leads to "job" below the mount, while "/box/ab" counts as outside.
        if (!below.starts_with(mount.root) || (below.size() > mount.root.size() && below[mount.root.size()] != '/')) {
            return folder;
        }
        below.remove_prefix(mount.root.size());
    }
    while (!below.empty() && below.front() == '/') below.remove_prefix(1);
    return below.empty() ? folder : folder / fs::path(std::string(below));
}

// `read` of every folder from `folder` up to `top`, the mount's own folder, included.
template <typename Read>
void for_each_level(const fs::path& folder, const fs::path& top, Read&& read) {
    // Parents are visited because a limit set on an outer group also binds the groups inside it.
    // The count of 256 ends the walk even if `top` is not met.
    fs::path level = folder;
    for (int guard = 0; guard < 256; ++guard) {
        read(level);
        if (level == top || !level.has_relative_path() || level.parent_path() == level) return;
        level = level.parent_path();
    }
}

// An empty `found` changes nothing, and an empty `kept` takes the first value that comes. So an
// unset limit is not mistaken for zero.
template <typename T>
void keep_lower(std::optional<T>& kept, std::optional<T> found) {
    if (found && (!kept || *found < *kept)) kept = found;
}

}  // namespace

// The text holds quota and period: "150000 100000" gives 1.5 processors.
std::optional<double> processors_from_cpu_max(std::string_view text) {
    const std::vector<std::string_view> fields = split(trimmed(text), ' ');
    if (fields.size() != 2) return std::nullopt;
    const auto quota = number<std::uint64_t>(fields[0]);
    const auto period = number<std::uint64_t>(fields[1]);
    if (!quota || !period || *period == 0) return std::nullopt;  // "max": no quota
    return static_cast<double>(*quota) / static_cast<double>(*period);
}

// Both values are parsed as signed, so that a quota of -1 is read as a number and then turned away
// by the sign test.
std::optional<double> processors_from_cfs(std::string_view quota, std::string_view period) {
    const auto us = number<std::int64_t>(quota);
    const auto per = number<std::int64_t>(period);
    if (!us || !per || *us <= 0 || *per <= 0) return std::nullopt;  // -1: no quota
    return static_cast<double>(*us) / static_cast<double>(*per);
}

std::optional<std::uint64_t> bytes_from_memory_limit(std::string_view text) {
    const auto bytes = number<std::uint64_t>(text);
    // The threshold lies below the "no limit" figure, whose exact value depends on the page size,
    // so the comparison is not for equality.
    if (!bytes || *bytes >= kNoMemoryLimit) return std::nullopt;  // "max", or version 1's none
    return bytes;
}

// Both files are needed: one names the groups, the other tells where their folders are. If either
// cannot be read, both limits stay empty.
ControlGroupLimits read_control_group_limits(const fs::path& system_root) {
    ControlGroupLimits limits;
    const std::optional<std::string> groups = read_small_file(system_root / "proc/self/cgroup");
    const std::optional<std::string> mounts = read_small_file(system_root / "proc/self/mountinfo");
    if (!groups || !mounts) return limits;

    // The group of each hierarchy: "0::/path" for version 2, "4:memory:/path" and
    // "2:cpu,cpuacct:/path" for version 1's controllers.
    std::optional<std::string> unified_group;
    std::optional<std::string> cpu_group;
    std::optional<std::string> memory_group;
    for (std::string_view line : split(*groups, '\n')) {
        const std::size_t first = line.find(':');
        // The group is whatever follows the second colon, so a colon inside its path does no harm.
        // For "2:cpu,cpuacct:/x" the controllers are "cpu,cpuacct" and the group is "/x".
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string group(line.substr(second + 1));
        if (line.substr(0, first) == "0" && controllers.empty()) unified_group = group;
        for (std::string_view controller : split(controllers, ',')) {
            if (controller == "cpu") cpu_group = group;
            if (controller == "memory") memory_group = group;
        }
    }

    // The mounts: "id parent dev root point options [tags] - type source super-options".
    std::optional<Mount> unified;
    std::optional<Mount> cpu;
    std::optional<Mount> memory;
    for (std::string_view line : split(*mounts, '\n')) {
        // The number of optional tags before the dash varies, so the fields behind it are counted
        // from the dash and not from the start of the line.
        const std::size_t dash = line.find(" - ");
        if (dash == std::string_view::npos) continue;
        const std::vector<std::string_view> before = split(line.substr(0, dash), ' ');
        const std::vector<std::string_view> after = split(line.substr(dash + 3), ' ');
        // Guards the indexes used below: 3 and 4 before the dash, 0 and 2 after it.
        if (before.size() < 5 || after.size() < 3) continue;
        const Mount mount{unescaped_mount_path(before[3]), unescaped_mount_path(before[4])};
        if (after[0] == "cgroup2") {
            if (!unified) unified = mount;
        } else if (after[0] == "cgroup") {
            // Version 1 names a mount's controllers among its super-options. Whole options are
            // compared, so "cpuacct" or "cpuset" does not pass for "cpu". The first mount found
            // for a controller is kept.
            for (std::string_view option : split(after[2], ',')) {
                if (option == "cpu" && !cpu) cpu = mount;
                if (option == "memory" && !memory) memory = mount;
            }
        }
    }

    // Builds the same path that `group_folder` starts from, so the upward walk meets it exactly
    // and stops there.
    const auto top_of = [&](const Mount& mount) { return system_root / fs::path(mount.point).relative_path(); };
    // Version 2 and version 1 are not exclusive: a system may mount both, with controllers split
    // between them. The three blocks therefore all run and lower the same `limits`.
    if (unified && unified_group) {
        for_each_level(group_folder(system_root, *unified, *unified_group), top_of(*unified), [&](const fs::path& at) {
            if (auto text = read_small_file(at / "cpu.max"))
                keep_lower(limits.processors, processors_from_cpu_max(*text));
            if (auto text = read_small_file(at / "memory.max")) {
                keep_lower(limits.memory_bytes, bytes_from_memory_limit(*text));
            }
        });
    }
    if (cpu && cpu_group) {
        for_each_level(group_folder(system_root, *cpu, *cpu_group), top_of(*cpu), [&](const fs::path& at) {
            const auto quota = read_small_file(at / "cpu.cfs_quota_us");
            const auto period = read_small_file(at / "cpu.cfs_period_us");
            // The quota means nothing without its period, so a level where one of the two files is
            // missing is skipped.
            if (quota && period) keep_lower(limits.processors, processors_from_cfs(*quota, *period));
        });
    }
    if (memory && memory_group) {
        for_each_level(group_folder(system_root, *memory, *memory_group), top_of(*memory), [&](const fs::path& at) {
            if (auto text = read_small_file(at / "memory.limit_in_bytes")) {
                keep_lower(limits.memory_bytes, bytes_from_memory_limit(*text));
            }
        });
    }
    return limits;
}

// Starts from the processors the scheduler allows and falls back to those online if the mask
// cannot be read. With 8 allowed and a quota of 1.5, the quota rounds up to 2 and the result is 2.
// It is 0 when no source gives a count, so callers have to handle that.
unsigned usable_processors() {
    unsigned count = 0;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        count = static_cast<unsigned>(CPU_COUNT(&allowed));
    } else if (const long online = ::sysconf(_SC_NPROCESSORS_ONLN); online > 0) {
        count = static_cast<unsigned>(online);
    }
    if (const std::optional<double> quota = read_control_group_limits().processors) {
        // A quota of 1.5 processors keeps two busy part of the time.
        const auto granted = static_cast<unsigned>(std::max(1.0, std::ceil(*quota)));
        count = count == 0 ? granted : std::min(count, granted);
    }
    return count;
}

// Gives the lowest of physical memory, control group limit and address space limit, in bytes: 16
// GiB of memory with a group limit of 2 GiB gives 2 GiB. A result of 0 can mean that no source was
// readable.
std::uint64_t usable_memory() {
    std::optional<std::uint64_t> bytes;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    // Both factors are widened before the multiplication, which could overflow where `long` has 32
    // bits.
    if (pages > 0 && page_size > 0) bytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
    keep_lower(bytes, read_control_group_limits().memory_bytes);
    rlimit address_space{};
    // The soft limit is the one the kernel enforces. `RLIM_INFINITY` stands for "none" and is left
    // out.
    if (::getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY) {
        keep_lower(bytes, std::optional<std::uint64_t>(address_space.rlim_cur));
    }
    return bytes.value_or(0);
}

}  // namespace quillmesh::scanner
