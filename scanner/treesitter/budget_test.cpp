#include "scanner/treesitter/budget.hpp"

#include <malloc.h>

#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

// The runtime's allocation functions, which every block of tree-sitter goes through
// (exported by the runtime, declared in its own sources only).
extern "C" {
extern void* (*ts_current_malloc)(std::size_t size);
extern void* (*ts_current_calloc)(std::size_t count, std::size_t size);
extern void* (*ts_current_realloc)(void* block, std::size_t size);
extern void (*ts_current_free)(void* block);
}

namespace quillmesh::scanner::treesitter {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Bytes the C library's allocator hands out now, on every thread.
std::size_t bytes_in_use() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

ParseBudget memory_only(std::size_t memory) { return ParseBudget{std::chrono::hours(1), memory}; }

// What one run does: allocates `count` blocks of `size` bytes (kept in `blocks`),
// then the steps after them, if it gets that far.
struct Allocations {
    std::size_t size = 0;
    std::size_t count = 0;
    std::vector<void*>* blocks = nullptr;
    bool finished = false;
};

void allocate(void* argument) {
    auto& a = *static_cast<Allocations*>(argument);
    for (std::size_t i = 0; i < a.count; ++i) a.blocks->push_back(ts_current_malloc(a.size));
    a.finished = true;
}

TEST(BudgetedHeap, CountsWhatARunHoldsAndForgetsWhatItFrees) {
    BudgetedHeap heap(memory_only(64 * kMiB));
    std::vector<void*> blocks;
    blocks.reserve(16);
    Allocations a{kMiB, 4, &blocks};
    ASSERT_TRUE(heap.run(&allocate, &a));
    EXPECT_TRUE(a.finished);
    EXPECT_GE(heap.held(), 4 * kMiB);
    EXPECT_FALSE(heap.spent());
    const std::size_t four = heap.held();
    // Freed inside a run: no longer counted. Freed outside: the owner's affair.
    struct Free {
        void* block;
    } one{blocks.back()};
    ASSERT_TRUE(heap.run([](void* argument) { ts_current_free(static_cast<Free*>(argument)->block); }, &one));
    blocks.pop_back();
    EXPECT_LT(heap.held(), four);
    EXPECT_GE(heap.held(), 3 * kMiB);
    for (void* block : blocks) ts_current_free(block);
}

// A run that goes on allocating past its budget is ended at the allocation past the
// margin, without the steps after it, and every block it held is freed then; a
// block from before the run, even one the run reallocated, stays its owner's.
TEST(BudgetedHeap, ARunPastItsMemoryIsEndedInsideAndFreesAllItHeld) {
    void* owned = ts_current_malloc(100);
    std::memset(owned, 'x', 100);
    const std::size_t before = bytes_in_use();
    BudgetedHeap heap(memory_only(8 * kMiB));
    std::vector<void*> blocks;
    blocks.reserve(64);
    struct Run {
        void* owned;
        Allocations allocations;
    } run{owned, {kMiB, 64, &blocks}};
    const bool finished = heap.run(
        [](void* argument) {
            auto& r = *static_cast<Run*>(argument);
            r.owned = ts_current_realloc(r.owned, 200);
            allocate(&r.allocations);
        },
        &run);
    EXPECT_FALSE(finished);
    EXPECT_FALSE(run.allocations.finished);
    EXPECT_EQ(heap.overrun(), Overrun::Memory);
    // The budget and its margin of an eighth: nine blocks of a megabyte, and the one
    // that went past.
    EXPECT_LE(blocks.size(), 10u);
    EXPECT_EQ(heap.held(), 0u);
    EXPECT_LT(bytes_in_use(), before + kMiB / 2);
    // The block from before is whole and still allocated.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(static_cast<const char*>(run.owned)[i], 'x');
    ts_current_free(run.owned);
}

TEST(BudgetedHeap, ARunPastItsTimeIsEndedWhereverItAllocates) {
    BudgetedHeap heap(ParseBudget{std::chrono::milliseconds(20), 64 * kMiB});
    struct Spin {
        std::uint64_t rounds = 0;
    } spin;
    const bool finished = heap.run(
        [](void* argument) {
            auto& s = *static_cast<Spin*>(argument);
            // Long past the budget on any machine, were it not ended.
            for (; s.rounds < 2'000'000'000; ++s.rounds) ts_current_free(ts_current_calloc(1, 64));
        },
        &spin);
    EXPECT_FALSE(finished);
    EXPECT_EQ(heap.overrun(), Overrun::Time);
    EXPECT_EQ(heap.held(), 0u);
}

// Where the system refuses memory, the run ends as one past its budget does,
// instead of the process.
TEST(BudgetedHeap, AnAllocationTheSystemRefusesEndsTheRun) {
    BudgetedHeap heap(memory_only(std::numeric_limits<std::size_t>::max() / 2));
    std::vector<void*> blocks;
    Allocations a{std::numeric_limits<std::size_t>::max() / 4, 1, &blocks};
    EXPECT_FALSE(heap.run(&allocate, &a));
    EXPECT_EQ(heap.overrun(), Overrun::OutOfMemory);
    EXPECT_TRUE(blocks.empty());
}

// The progress callback's question: past the budget, the run should be cancelled,
// and says why.
TEST(BudgetedHeap, SpentOnceItHoldsMoreThanItsBudget) {
    BudgetedHeap heap(memory_only(2 * kMiB));
    std::vector<void*> blocks;
    Allocations a{kMiB, 2, &blocks};
    bool spent_inside = true;
    struct Check {
        BudgetedHeap* heap;
        Allocations* allocations;
        bool* spent;
    } check{&heap, &a, &spent_inside};
    ASSERT_TRUE(heap.run(
        [](void* argument) {
            auto& c = *static_cast<Check*>(argument);
            allocate(c.allocations);
            *c.spent = c.heap->spent();
        },
        &check));
    // Two megabytes and the blocks' own bookkeeping: past the budget, not yet its margin.
    EXPECT_TRUE(spent_inside);
    EXPECT_EQ(heap.overrun(), Overrun::Memory);
    for (void* block : blocks) ts_current_free(block);
}

TEST(ParseBudget, GrowsWithTheTextUpToAFixedBound) {
    const ParseBudget empty = parse_budget_for(0);
    EXPECT_EQ(empty.cpu_time, std::chrono::milliseconds(200));
    EXPECT_EQ(empty.memory, 32 * kMiB);
    // An ordinary source of a megabyte holds its tree at most a hundred times its size.
    EXPECT_GE(parse_budget_for(kMiB).memory, 100 * kMiB);
    for (const std::size_t bytes : {std::size_t{10} << 20, std::size_t{100} << 20, std::size_t{4000} << 20}) {
        const ParseBudget budget = parse_budget_for(bytes);
        EXPECT_EQ(budget.cpu_time, kMaxParseTime) << bytes;
        EXPECT_EQ(budget.memory, kMaxParseMemory) << bytes;
    }
}

}  // namespace
}  // namespace quillmesh::scanner::treesitter
