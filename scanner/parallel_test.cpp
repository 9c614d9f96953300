/*
 * Checks the parallel helpers where thread timing could show through: result order, nested loops,
 * the choice among several failures, the start order by file size and the passage of exceptions.
 * Two tests put a delay on earlier items, so that an answer built in completion order would fail
 * the comparison. One test writes files to a temporary directory; the others use short integer
 * lists.
 */
#include "scanner/parallel.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include <unistd.h>

#include <gtest/gtest.h>

namespace quillmesh::scanner {
namespace {

std::vector<int> iota(int n) {
    std::vector<int> v(static_cast<std::size_t>(n));
    std::iota(v.begin(), v.end(), 0);
    return v;
}

TEST(ParallelMap, KeepsInputOrderWhenLaterItemsFinishFirst) {
    const std::vector<int> items = iota(64);
    // Item 0 sleeps 3200 microseconds and item 63 only 50.
    const auto out = parallel_map(items, [](int i) {
        // Early items are the slow ones, so completion order is roughly reversed.
        std::this_thread::sleep_for(std::chrono::microseconds((64 - i) * 50));
        return std::to_string(i);
    });
    ASSERT_EQ(out.size(), items.size());
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(out[static_cast<std::size_t>(i)], std::to_string(i));
    }
    // Lists of at most one item are mapped on the calling thread, without the pool.
    EXPECT_TRUE(parallel_map(std::vector<int>{}, [](int i) { return i; }).empty());
}

TEST(ParallelMap, NestedCallsComplete) {
    const auto out = parallel_map(iota(16), [](int outer) {
        // Both levels have more than one item, so each inner map starts a pool loop from within a
        // pool task.
        const auto inner = parallel_map(iota(50), [outer](int i) { return outer * 100 + i; });
        return std::accumulate(inner.begin(), inner.end(), 0);
    });
    for (int outer = 0; outer < 16; ++outer) {
        // The inner sum is 50 times outer * 100 plus 0 + 1 + ... + 49 = 1225; outer 2 gives 11225.
        EXPECT_EQ(out[static_cast<std::size_t>(outer)], outer * 100 * 50 + 49 * 50 / 2);
    }
}

TEST(ParallelTryMap, ReportsFirstFailureInInputOrder) {
    // Atomic because the pool threads increment it concurrently.
    std::atomic<int> calls{0};
    auto fn = [&](int i) -> Result<int> {
        ++calls;
        if (i == 7 || i == 3 || i == 30) {
            // The later failure finishes first; the earlier one is still reported.
            if (i == 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return Result<int>::failure("package " + std::to_string(i) + " failed");
        }
        return i * 2;
    };
    Result<std::vector<int>> failed = parallel_try_map(iota(40), fn);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.message(), "package 3 failed");
    // All 40 items ran: a failure does not stop the rest, which is what makes the first failure in
    // input order known.
    EXPECT_EQ(calls.load(), 40);

    Result<std::vector<int>> good = parallel_try_map(iota(5), [](int i) -> Result<int> { return i * 2; });
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, (std::vector<int>{0, 2, 4, 6, 8}));
}

TEST(ParallelMapLargestFirst, OrdersBySizeAndAnswersInInputOrder) {
    namespace fs = std::filesystem;
    // The process id keeps concurrent runs of the test apart.
    const fs::path dir = fs::path(::testing::TempDir()) / ("largest-first-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Sizes in input order; "gone" is never written, so its size cannot be read.
    const std::vector<std::pair<std::string, std::size_t>> files = {{"a", 10},   {"b", 300}, {"gone", 0}, {"c", 10},
                                                                    {"d", 5000}, {"e", 0},   {"f", 300}};
    std::vector<fs::path> paths;
    for (const auto& [name, size] : files) {
        paths.push_back(dir / name);
        // The temporary stream closes at the end of the statement, so the bytes are written before
        // the sizes are read.
        if (name != "gone") std::ofstream(paths.back()) << std::string(size, 'x');
    }
    const auto path_of = [](const fs::path& path) -> const fs::path& { return path; };

    // Equal sizes keep their input order; an unreadable size counts as empty.
    const std::vector<std::size_t> order =
        largest_files_first(paths.size(), [&](std::size_t i) -> const fs::path& { return paths[i]; });
    // 5000 bytes (4), then 300 (1, 6), then 10 (0, 3), then zero for the missing and the empty
    // file (2, 5).
    EXPECT_EQ(order, (std::vector<std::size_t>{4, 1, 6, 0, 3, 2, 5}));

    const auto names =
        parallel_map_largest_first(paths, path_of, [](const fs::path& path) { return path.filename().string(); });
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "gone", "c", "d", "e", "f"}));
    fs::remove_all(dir);
}

TEST(ParallelMap, InternalFaultReachesTheCaller) {
    EXPECT_THROW(parallel_map(iota(20),
                              [](int i) {
                                  if (i == 11) throw std::logic_error("fault");
                                  return i;
                              }),
                 std::logic_error);
}

}  // namespace
}  // namespace quillmesh::scanner
