/*
 * Checks how CPU and memory limits are found at three levels: single limit texts, whole control
 * group layouts, and the limits of the running test process. The layouts are written into a
 * temporary folder that stands in for "/", so those cases do not depend on the machine. The last
 * two tests change the process's own address-space limit and affinity mask; each saves the old
 * setting, measures under the new one and restores it before checking the results, so that a
 * failed expectation cannot leave the setting behind.
 */
#include "scanner/process_limits.hpp"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "scanner/in_effect.hpp"
#include "scanner/temp_tree_test_support.hpp"

namespace quillmesh::scanner {
namespace {

using testing::TempTree;

TEST(ProcessLimits, LimitFilesAreReadAsTheKernelWritesThem) {
    // Quota over period: 150000 / 100000 = 1.5, which a double holds exactly, so plain equality is
    // enough.
    EXPECT_EQ(processors_from_cpu_max("150000 100000\n"), 1.5);
    EXPECT_EQ(processors_from_cpu_max("max 100000\n"), std::nullopt);
    // A quota without a period, or with a period of zero as in the next check, gives no ratio and
    // counts as no limit.
    EXPECT_EQ(processors_from_cpu_max("50000\n"), std::nullopt);
    EXPECT_EQ(processors_from_cpu_max("50000 0\n"), std::nullopt);
    EXPECT_EQ(processors_from_cfs("200000\n", "100000\n"), 2.0);
    EXPECT_EQ(processors_from_cfs("-1\n", "100000\n"), std::nullopt);
    EXPECT_EQ(bytes_from_memory_limit("2147483648\n"), std::optional<std::uint64_t>(2147483648));
    EXPECT_EQ(bytes_from_memory_limit("max\n"), std::nullopt);
    EXPECT_EQ(bytes_from_memory_limit("9223372036854771712\n"), std::nullopt);  // version 1's "none"
    // Empty text means no limit; read as 0 bytes it would become the tightest limit of all.
    EXPECT_EQ(bytes_from_memory_limit(""), std::nullopt);
}

// A system laid out in a folder: the process's groups, the mounts, and the limit
// files of the hierarchies.
TEST(ProcessLimits, TheTightestLimitOnTheWayUpFromTheProcessGroupHolds) {
    struct Case {
        const char* name;
        // Pairs of a path below the temporary root and the text written there.
        std::vector<std::pair<std::string, std::string>> files;
        ControlGroupLimits expected;
    };
    // In a mountinfo line the fourth field is the folder of the hierarchy that is mounted and the
    // fifth is where it is mounted; the "/docker/abc" case below differs from this line in the
    // fourth.
    const std::string v2_mount = "30 22 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
    // In the version 1 case, group 7 has quota -1, so its parent's 300000 / 100000 = 3.0 holds.
    const Case cases[] = {
        {"version 2: the group's own quota, the parent's lower memory limit",
         {{"proc/self/cgroup", "0::/ci/job\n"},
          {"proc/self/mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n" + v2_mount},
          {"sys/fs/cgroup/ci/job/cpu.max", "150000 100000\n"},
          {"sys/fs/cgroup/ci/job/memory.max", "max\n"},
          {"sys/fs/cgroup/ci/cpu.max", "max 100000\n"},
          {"sys/fs/cgroup/ci/memory.max", "1073741824\n"}},
         {1.5, 1073741824}},
        {"version 2 in a namespace: the mount's top is the group",
         {{"proc/self/cgroup", "0::/\n"},
          {"proc/self/mountinfo", "30 22 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
          {"sys/fs/cgroup/cpu.max", "400000 100000\n"},
          {"sys/fs/cgroup/memory.max", "536870912\n"}},
         {4.0, 536870912}},
        {"version 2 mounted at the group itself",
         {{"proc/self/cgroup", "0::/docker/abc\n"},
          {"proc/self/mountinfo", "30 22 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
          {"sys/fs/cgroup/memory.max", "268435456\n"}},
         {std::nullopt, 268435456}},
        {"version 1 beside an empty version 2 hierarchy",
         {{"proc/self/cgroup", "5:memory:/jobs/7\n3:cpu,cpuacct:/jobs/7\n0::/\n"},
          {"proc/self/mountinfo",
           "31 22 0:28 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n"
           "35 22 0:32 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
           "41 22 0:38 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"},
          {"sys/fs/cgroup/cpu,cpuacct/jobs/7/cpu.cfs_quota_us", "-1\n"},
          {"sys/fs/cgroup/cpu,cpuacct/jobs/7/cpu.cfs_period_us", "100000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/jobs/cpu.cfs_quota_us", "300000\n"},
          {"sys/fs/cgroup/cpu,cpuacct/jobs/cpu.cfs_period_us", "100000\n"},
          {"sys/fs/cgroup/memory/jobs/7/memory.limit_in_bytes", "2147483648\n"},
          {"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"}},
         {3.0, 2147483648}},
        {"no limit anywhere",
         {{"proc/self/cgroup", "0::/user.slice\n"},
          {"proc/self/mountinfo", v2_mount},
          {"sys/fs/cgroup/user.slice/memory.max", "max\n"}},
         {}},
        {"no control groups", {{"proc/self/mountinfo", v2_mount}}, {}},
    };
    for (const Case& c : cases) {
        // A new tree for each case, so no limit file of an earlier case is found by a later one.
        TempTree system;
        for (const auto& [path, text] : c.files) system.write(path, text);
        const ControlGroupLimits limits = read_control_group_limits(system.root());
        EXPECT_EQ(limits.processors, c.expected.processors) << c.name;
        EXPECT_EQ(limits.memory_bytes, c.expected.memory_bytes) << c.name;
    }
}

// The address-space limit of `prlimit --as` counts like a control group's: the caches
// of a history run take their shares of it.
TEST(ProcessLimits, AnAddressSpaceLimitBoundsTheMemoryShares) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
    const rlim_t limit = rlim_t{64} << 30;  // far above this test's own needs
    // A soft limit never exceeds the hard one, so past this check the hard limit is at least 64
    // GiB too and the call below only lowers the soft limit.
    if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < limit) GTEST_SKIP() << "already limited further";
    rlimit lowered = saved;
    // The hard limit stays as it was: an unprivileged process could not raise it again.
    lowered.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &lowered), 0);
    const std::uint64_t usable = usable_memory();
    const std::size_t share = memory_share(16, std::size_t{1} << 62);
    ::setrlimit(RLIMIT_AS, &saved);
    // 0 stands for "cannot be told" and would pass the upper bound below unnoticed.
    EXPECT_GT(usable, 0u);
    EXPECT_LE(usable, limit);
    // 64 GiB / 16 = 4 GiB, far below the 2^62 passed in.
    EXPECT_LE(share, limit / 16);
}

TEST(ProcessLimits, UsableProcessorsFollowTheAffinityMask) {
    cpu_set_t saved;
    CPU_ZERO(&saved);
    ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
    // The first processor allowed, not simply number 0, which the mask may exclude.
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &saved)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned usable = usable_processors();
    ::sched_setaffinity(0, sizeof saved, &saved);
    // A quota rounded up is at least 1, so it cannot lower this answer.
    EXPECT_EQ(usable, 1u);
    EXPECT_GE(usable_processors(), 1u);
}

}  // namespace
}  // namespace quillmesh::scanner
