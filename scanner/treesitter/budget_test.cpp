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

ParseBudget memory_only(std::size_t memory) { return ParseBudget{1'000'000'000, memory}; }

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

// Work between two calls of the progress callback (a lexer's look-ahead, error
// recovery that copies its stack again and again) is counted where it reads its text
// and where it allocates: past the budget's margin the run ends there, whatever it
// holds, and gives it all back. The count is exact: the same on any machine.
TEST(BudgetedHeap, ARunPastItsStepsIsEndedWhereItStepsOrAllocates) {
    struct Spin {
        BudgetedHeap* heap;
        std::size_t size = 0;  // of each block, none: a step of reading instead
        std::uint64_t rounds = 0;
    };
    const auto spin = [](void* argument) {
        auto& s = *static_cast<Spin*>(argument);
        ts_current_malloc(64);  // held when the run ends
        for (; s.rounds < 2'000'000'000; ++s.rounds) {
            if (s.size == 0) {
                s.heap->step_or_end();
            } else {
                ts_current_free(ts_current_malloc(s.size));
            }
        }
    };
    // The budget and its margin of an eighth: the run ends at its 901st step.
    static_assert(kBytesPerStep == 16 * 1024 && kAllocationsPerStep == 64);
    const std::pair<std::size_t, std::uint64_t> cases[] = {
        {0, 900},  // a step each
        // A step for each block, freed at once, and one for every 64 allocations
        // (the block before the rounds among them): 888 + 888 / 64 = 901.
        {kBytesPerStep, 887},
        // Blocks of a byte: a step for every 64 allocations and every 16384 bytes;
        // 57472 allocations make 898 + 3 steps.
        {1, 57470},
    };
    for (const auto& [size, rounds] : cases) {
        SCOPED_TRACE(size);
        BudgetedHeap heap(ParseBudget{800, 64 * kMiB});
        Spin s{&heap, size};
        EXPECT_FALSE(heap.run(spin, &s));
        EXPECT_EQ(heap.overrun(), Overrun::Steps);
        EXPECT_EQ(s.rounds, rounds);
        EXPECT_EQ(heap.held(), 0u);
    }
    // The progress callback's question counts a step too, and says so at the budget.
    BudgetedHeap heap(ParseBudget{3, 64 * kMiB});
    EXPECT_FALSE(heap.spent());
    EXPECT_FALSE(heap.spent());
    EXPECT_FALSE(heap.spent());
    EXPECT_TRUE(heap.spent());
    EXPECT_EQ(heap.overrun(), Overrun::Steps);
    EXPECT_EQ(overrun_text(heap.overrun(), heap.budget()), "after 3 steps of work");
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
    EXPECT_EQ(empty.steps, kBaseParseSteps);
    EXPECT_EQ(empty.memory, 32 * kMiB);
    EXPECT_EQ(parse_budget_for(1).steps, kBaseParseSteps + kParseStepsPerKilobyte);
    // An ordinary source of a megabyte holds its tree at most a hundred times its size.
    EXPECT_GE(parse_budget_for(kMiB).memory, 100 * kMiB);
    EXPECT_EQ(parse_budget_for(kMiB).steps, kBaseParseSteps + 1024 * kParseStepsPerKilobyte);
    for (const std::size_t bytes : {std::size_t{100} << 20, std::size_t{4000} << 20}) {
        const ParseBudget budget = parse_budget_for(bytes);
        EXPECT_EQ(budget.steps, kMaxParseSteps) << bytes;
        EXPECT_EQ(budget.memory, kMaxParseMemory) << bytes;
    }
}

}  // namespace
}  // namespace quillmesh::scanner::treesitter
