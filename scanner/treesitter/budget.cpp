#include "scanner/treesitter/budget.hpp"

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <tree_sitter/api.h>

namespace quillmesh::scanner::treesitter {

std::chrono::nanoseconds thread_cpu_time() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

ParseBudget parse_budget_for(std::size_t bytes) {
    // Ordinary source takes at most about 40 steps for each kilobyte (measured over
    // Rust, TypeScript, Java and C# repositories: a piece of text, a few calls of the
    // progress callback and the allocations of its tree); 128 leaves room for more. Ordinary trees, with what the
    // parser holds while it builds them, stay below a hundred bytes per byte of text; 256 leaves room for more. Both
    // stop growing at the most any parse may take: a file so large is read without its tree sooner than it would be
    // parsed.
    const std::uint64_t kilobytes = (std::uint64_t{bytes} + 1023) / 1024;
    const std::uint64_t steps = kBaseParseSteps + kParseStepsPerKilobyte * kilobytes;
    const std::size_t memory =
        (std::size_t{32} << 20) + std::size_t{256} * std::min<std::size_t>(bytes, kMaxParseMemory);
    return ParseBudget{std::min(steps, kMaxParseSteps), std::min(memory, kMaxParseMemory)};
}

std::string overrun_text(Overrun overrun, const ParseBudget& budget) {
    switch (overrun) {
        case Overrun::Steps: return fmt::format("after {} steps of work", budget.steps);
        case Overrun::Memory: return fmt::format("after taking {} MiB", budget.memory >> 20);
        case Overrun::OutOfMemory: return "for want of memory";
        case Overrun::Time: return fmt::format("after {} s", kLastResortTime.count());
        case Overrun::None: break;
    }
    return "without a tree";
}

namespace {

thread_local BudgetedHeap* t_current = nullptr;

// How often the guard of last resort reads the clock, among the allocations and
// steps of a run: a system call, beside an allocation of a few dozen nanoseconds.
constexpr std::uint32_t kCallsPerClockCheck = 4096;

}  // namespace

// Tree-sitter's allocation functions: the system's, with the blocks of a run counted
// and remembered. A failed allocation inside a run ends the run; outside one it ends
// the process as tree-sitter's own functions do, since tree-sitter cannot go on
// without the block (only walks over finished trees allocate there, in proportion
// to their depth).
struct HeapAllocator {
    [[noreturn]] static void refused(std::size_t size) {
        std::fprintf(stderr, "tree-sitter failed to allocate %zu bytes\n", size);
        std::abort();
    }

    static void* malloc(std::size_t size) {
        void* block = std::malloc(size);
        BudgetedHeap* heap = t_current;
        if (block == nullptr) {
            if (heap != nullptr) heap->end(Overrun::OutOfMemory);
            refused(size);
        }
        return heap != nullptr ? heap->keep(block, size) : block;
    }

    static void* calloc(std::size_t count, std::size_t size) {
        void* block = std::calloc(count, size);
        BudgetedHeap* heap = t_current;
        if (block == nullptr) {
            if (heap != nullptr) heap->end(Overrun::OutOfMemory);
            refused(count * size);
        }
        return heap != nullptr ? heap->keep(block, count * size) : block;
    }

    static void* realloc(void* old_block, std::size_t size) {
        BudgetedHeap* heap = t_current;
        if (heap == nullptr) {
            void* block = std::realloc(old_block, size);
            if (block == nullptr && size > 0) refused(size);
            return block;
        }
        if (old_block == nullptr) return malloc(size);
        // A block of the run is forgotten and its successor remembered; a block from
        // before the run stays its owner's.
        const bool kept = heap->forget(old_block);
        void* block = std::realloc(old_block, size);
        if (block == nullptr) {
            if (size == 0) return nullptr;  // freed
            if (kept) heap->keep(old_block, 0);
            heap->end(Overrun::OutOfMemory);
        }
        return kept ? heap->keep(block, size) : block;
    }

    static void free(void* block) {
        if (block == nullptr) return;
        if (BudgetedHeap* heap = t_current) heap->forget(block);
        std::free(block);
    }
};

namespace {

// Before main, while no thread runs: from then on every block of tree-sitter and of
// the grammars' scanners comes from these functions. A block allocated before (there
// is none) would be freed by them as the system's own.
const bool kAllocatorInstalled = [] {
    ts_set_allocator(&HeapAllocator::malloc, &HeapAllocator::calloc, &HeapAllocator::realloc, &HeapAllocator::free);
    return true;
}();

constexpr unsigned kPageBits = 12;
constexpr unsigned kGranuleBits = 3;  // blocks are at least 8-byte aligned

// The slots of the last set a thread gave back, all free, for its next parse: a
// fresh table for each of a repository's thousands of small files costs more than
// remembering their blocks, in memory first written and in the allocator's work
// for a large block. Larger tables are given back to the system.
constexpr std::size_t kKeptSlots = std::size_t{1} << 12;

template <typename Page>
struct KeptTable {
    Page* pages = nullptr;
    std::size_t capacity = 0;
    bool lent = false;
    ~KeptTable() { std::free(pages); }
};

template <typename Page>
KeptTable<Page>& kept_table() {
    thread_local KeptTable<Page> kept;
    return kept;
}

}  // namespace

BudgetedHeap::BudgetedHeap(ParseBudget budget, std::size_t expected_bytes)
    : budget_(budget), last_resort_(thread_cpu_time() + kLastResortTime) {
    (void)kAllocatorInstalled;
    // Past the budget the progress callback cancels the work as tree-sitter allows,
    // with everything freed as usual; an eighth more is the margin it has to do so
    // before the run is ended wherever it stands.
    hard_steps_ = budget.steps + budget.steps / 8;
    hard_memory_ = budget.memory + budget.memory / 8;
    // Half the slots free at most.
    first_capacity_ = std::bit_ceil(std::max<std::size_t>(64, (expected_bytes >> kPageBits) * 2));
}

BudgetedHeap::~BudgetedHeap() { give_back(pages_, capacity_); }

BudgetedHeap::Page* BudgetedHeap::take_table(std::size_t capacity) {
    KeptTable<Page>& kept = kept_table<Page>();
    if (!kept.lent && kept.capacity >= capacity) {
        kept.lent = true;
        return kept.pages;
    }
    return static_cast<Page*>(std::calloc(capacity, sizeof(Page)));
}

void BudgetedHeap::give_back(Page* pages, std::size_t capacity) {
    if (pages == nullptr) return;
    KeptTable<Page>& kept = kept_table<Page>();
    if (pages == kept.pages) {
        std::fill_n(pages, capacity, Page{});
        kept.lent = false;
    } else if (!kept.lent && capacity > kept.capacity && capacity <= kKeptSlots) {
        std::free(kept.pages);
        std::fill_n(pages, capacity, Page{});
        kept.pages = pages;
        kept.capacity = capacity;
    } else {
        std::free(pages);
    }
}

bool BudgetedHeap::run(void (*call)(void*), void* argument) {
    BudgetedHeap* const outer = t_current;
    std::jmp_buf* const outer_exit = exit_;
    std::jmp_buf exit;
    exit_ = &exit;
    t_current = this;
    if (setjmp(exit) == 0) {
        call(argument);
        t_current = outer;
        exit_ = outer_exit;
        return true;
    }
    t_current = outer;
    exit_ = outer_exit;
    release();
    return false;
}

bool BudgetedHeap::spent() {
    if (overrun_ != Overrun::None) return true;
    ++steps_;
    if (held_ > budget_.memory) {
        overrun_ = Overrun::Memory;
    } else if (steps_ > budget_.steps) {
        overrun_ = Overrun::Steps;
    }
    guard_time();
    return overrun_ != Overrun::None;
}

void BudgetedHeap::step_or_end() {
    if (++steps_ > hard_steps_) end(Overrun::Steps);
    guard_time();
}

void BudgetedHeap::scanner_work(std::uint64_t units) {
    scanner_units_ += units;
    if (scanner_units_ < kScannerUnitsPerStep) return;
    steps_ += scanner_units_ / kScannerUnitsPerStep;
    scanner_units_ %= kScannerUnitsPerStep;
    if (steps_ > hard_steps_) end(Overrun::Steps);
    guard_time();
}

void count_scanner_work(std::uint64_t units) {
    if (t_current != nullptr) t_current->scanner_work(units);
}

void BudgetedHeap::guard_time() {
    if (++clock_checks_ % kCallsPerClockCheck == 0 && thread_cpu_time() > last_resort_) end(Overrun::Time);
}

void BudgetedHeap::end(Overrun overrun) {
    overrun_ = overrun;
    std::longjmp(*exit_, 1);
}

void* BudgetedHeap::keep(void* block, std::size_t requested) {
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    Page* page = page_of(address >> kPageBits, true);
    if (page == nullptr) {
        std::free(block);
        end(Overrun::OutOfMemory);
    }
    const unsigned granule = (address >> kGranuleBits) & 511;
    page->starts[granule >> 6] |= std::uint64_t{1} << (granule & 63);
    held_ += ::malloc_usable_size(block);
    if (held_ > hard_memory_) end(Overrun::Memory);
    // Bytes as asked for, not as the system rounds them: the same in every run.
    allocated_ += requested;
    ++allocations_;
    if (allocated_ >= kBytesPerStep || allocations_ == kAllocationsPerStep) {
        steps_ += allocated_ / kBytesPerStep + allocations_ / kAllocationsPerStep;
        allocated_ %= kBytesPerStep;
        allocations_ %= kAllocationsPerStep;
        if (steps_ > hard_steps_) end(Overrun::Steps);
    }
    guard_time();
    return block;
}

bool BudgetedHeap::forget(void* block) {
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    Page* page = page_of(address >> kPageBits, false);
    if (page == nullptr) return false;
    const unsigned granule = (address >> kGranuleBits) & 511;
    std::uint64_t& word = page->starts[granule >> 6];
    const std::uint64_t bit = std::uint64_t{1} << (granule & 63);
    if ((word & bit) == 0) return false;
    word &= ~bit;
    held_ -= ::malloc_usable_size(block);
    return true;
}

BudgetedHeap::Page* BudgetedHeap::page_of(std::uintptr_t number, bool add) {
    if (last_ != nullptr && last_->number == number) return last_;
    if (capacity_ == 0) {
        if (!add) return nullptr;
        if (!grow(first_capacity_)) return nullptr;
    }
    for (std::size_t at = (number * 0x9E3779B97F4A7C15ULL) >> shift_;; at = (at + 1) & (capacity_ - 1)) {
        Page& page = pages_[at];
        if (page.number == number) return last_ = &page;
        if (page.number != 0) continue;
        if (!add) return nullptr;
        // Pages are never taken out again: once emptied they are soon used anew.
        if ((used_ + 1) * 2 > capacity_) {
            if (!grow(capacity_ * 2)) return nullptr;
            return page_of(number, true);
        }
        page.number = number;
        ++used_;
        return last_ = &page;
    }
}

bool BudgetedHeap::grow(std::size_t capacity) {
    // The set itself stays within a part of the budget.
    if (capacity > first_capacity_ && capacity * sizeof(Page) > hard_memory_ / 4) return false;
    Page* pages = take_table(capacity);
    if (pages == nullptr) return false;
    Page* const old_pages = pages_;
    const std::size_t old_capacity = capacity_;
    pages_ = pages;
    capacity_ = capacity;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
    last_ = nullptr;
    for (std::size_t i = 0; i < old_capacity; ++i) {
        const Page& page = old_pages[i];
        if (page.number == 0) continue;
        std::size_t at = (page.number * 0x9E3779B97F4A7C15ULL) >> shift_;
        while (pages_[at].number != 0) at = (at + 1) & (capacity_ - 1);
        pages_[at] = page;
    }
    give_back(old_pages, old_capacity);
    // The set is not counted against the budget: its size follows the addresses the
    // blocks happen to get, which differ from run to run, and a budget that counted
    // it could end a run on one machine and not on another. It takes a few percent of
    // the memory it covers, within the margin past the budget.
    return true;
}

void BudgetedHeap::release() {
    for (std::size_t i = 0; i < capacity_; ++i) {
        const Page& page = pages_[i];
        if (page.number == 0) continue;
        for (unsigned w = 0; w < 8; ++w) {
            for (std::uint64_t bits = page.starts[w]; bits != 0; bits &= bits - 1) {
                const unsigned granule = w * 64 + static_cast<unsigned>(std::countr_zero(bits));
                std::free(
                    reinterpret_cast<void*>((page.number << kPageBits) | (std::uintptr_t{granule} << kGranuleBits)));
            }
        }
    }
    give_back(pages_, capacity_);
    pages_ = nullptr;
    capacity_ = 0;
    used_ = 0;
    shift_ = 64;
    last_ = nullptr;
    held_ = 0;
}

}  // namespace quillmesh::scanner::treesitter
