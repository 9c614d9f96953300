#pragma once

// What one parse, or one query run over a tree, may spend: processor time and the
// memory tree-sitter holds for it.
//
// On hostile text a grammar's error recovery (or its external scanner) can take time
// and memory far beyond the size of the file: 10 KB of `a=>` lines in Java once took
// 2 GB, and 7 MB of `if` lines in Kotlin over a minute and a half. Tree-sitter calls
// its progress callback only between parse actions, and one action of its error
// recovery can copy every node on its stack many times over, so a budget checked
// there alone is overrun by gigabytes. Every block tree-sitter allocates therefore
// goes through this module: while a `BudgetedHeap` runs a parse or a query on a
// thread, that thread's blocks are counted and remembered; the progress callback asks
// `spent` and cancels the parse as tree-sitter allows, and where memory or time run
// on past the budget between two calls, the allocator itself (or the parse's reading
// of its text) ends the run at once and frees every block it still held. The
// process never aborts for a parse: where the system has no memory left, that parse
// ends like one past its budget.
//
// Outside a run, tree-sitter's blocks are the system allocator's, unbudgeted: the
// walks over a finished tree take memory in proportion to its depth, never more
// than the tree itself.

#include <chrono>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <string>

namespace quillmesh::scanner::treesitter {

struct ParseBudget {
    // The thread's own processor time, so that a busy machine does not make an
    // ordinary file run out of it.
    std::chrono::nanoseconds cpu_time;
    // The bytes tree-sitter may hold at once for the parse (its tree included).
    std::size_t memory;
};

// A budget in proportion to a text's size: generous for ordinary files, which parse
// at megabytes a second into trees of at most about a hundred bytes per byte of
// text, and bounded whatever the size, so that no file makes a scan wait longer or
// take more memory than a fixed amount.
ParseBudget parse_budget_for(std::size_t bytes);

// The most any budget allows, whatever the size of the text. A command that scans
// two revisions parses a file twice, and still ends within half a minute.
inline constexpr std::chrono::seconds kMaxParseTime{8};
inline constexpr std::size_t kMaxParseMemory = std::size_t{384} << 20;

// Why a run ended before its work was done.
enum class Overrun : std::uint8_t {
    None,
    Time,         // it spent its processor time
    Memory,       // it held more memory than its budget
    OutOfMemory,  // the system refused an allocation
};

// "after 300 ms", "after taking 34 MiB", "for want of memory": what a WARN says of an
// overrun of the budget.
std::string overrun_text(Overrun overrun, const ParseBudget& budget);

class BudgetedHeap {
public:
    // The budget's time starts now. `expected_bytes`: about how much the runs will hold
    // at once, so that the set that remembers their blocks seldom has to grow.
    explicit BudgetedHeap(ParseBudget budget, std::size_t expected_bytes = 0);
    // Blocks still held are left to their owners (a finished parse's tree, a query
    // cursor that is deleted as usual).
    ~BudgetedHeap();
    BudgetedHeap(const BudgetedHeap&) = delete;
    BudgetedHeap& operator=(const BudgetedHeap&) = delete;

    const ParseBudget& budget() const { return budget_; }
    // Starts the budget's time anew, with a new budget, and forgets why an earlier
    // run ended; the blocks held stay counted.
    void start(ParseBudget budget);

    // Calls `call(argument)` with every tree-sitter allocation of this thread counted
    // against the budget and remembered. Returns false when the run was ended inside,
    // past the budget: everything allocated through this heap and not yet freed has
    // then been freed, so nothing that pointed there may be used or deleted. `call`
    // must be tree-sitter work only: it is left without unwinding, so it may hold no
    // object that needs a destructor.
    bool run(void (*call)(void*), void* argument);

    // For a progress callback inside `run`: whether the run is past its budget and
    // should be cancelled. Reads the clock at every sixteenth call only, a system call
    // that would otherwise cost more than the parse actions between two calls.
    bool spent();
    // For a callback inside `run` that work past the budget can take long to reach
    // otherwise (the reading of a parse's text, which one external scanner's
    // look-ahead repeats over the whole file): ends the run when past the budget by
    // the margin the progress callback has to cancel it first.
    void end_if_overrun();

    Overrun overrun() const { return overrun_; }
    // Bytes held now by blocks this heap remembers.
    std::size_t held() const { return held_; }

private:
    friend struct HeapAllocator;  // tree-sitter's allocation functions (budget.cpp)

    // Counts and remembers a block allocated during a run; ends the run past the budget.
    void* keep(void* block);
    // Forgets a block freed during a run; whether it was one this heap remembered.
    bool forget(void* block);
    [[noreturn]] void end(Overrun overrun);
    void release();
    // The set of remembered blocks, by the page of memory they begin in: a bit for
    // each 8 bytes of a page that begin a block. Blocks allocated one after another
    // mostly share a page, so that remembering the nodes of a tree costs a few
    // instructions each and no cache miss; the set takes a few percent of the memory it
    // covers, which counts against the budget too.
    struct Page {
        std::uintptr_t number = 0;  // the address divided by the page size; 0: a free slot
        std::uint64_t starts[8] = {};
    };
    Page* page_of(std::uintptr_t number, bool add);
    bool grow(std::size_t capacity);
    // A table of free slots, at least `capacity` of them; the thread's kept one when
    // it is free.
    static Page* take_table(std::size_t capacity);
    static void give_back(Page* pages, std::size_t capacity);

    ParseBudget budget_;
    std::chrono::nanoseconds deadline_{};
    std::chrono::nanoseconds hard_deadline_{};
    std::size_t hard_memory_ = 0;
    std::size_t held_ = 0;
    std::uint32_t spent_calls_ = 0;
    std::uint32_t overrun_checks_ = 0;
    std::uint32_t allocations_ = 0;
    Overrun overrun_ = Overrun::None;
    Page* pages_ = nullptr;
    std::size_t capacity_ = 0;  // slots of `pages_`: a power of two, or none
    std::size_t used_ = 0;
    std::size_t first_capacity_ = 0;
    unsigned shift_ = 64;           // 64 - log2(capacity_)
    Page* last_ = nullptr;          // the page met last
    std::jmp_buf* exit_ = nullptr;  // of the run in progress
};

// The processor time this thread has used.
std::chrono::nanoseconds thread_cpu_time();

}  // namespace quillmesh::scanner::treesitter
