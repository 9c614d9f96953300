#pragma once

// What one parse may spend: steps of work and the memory tree-sitter holds for it.
//
// On hostile text a grammar's error recovery (or its external scanner) can take time
// and memory far beyond the size of the file: 10 KB of `a=>` lines in Java once took
// 2 GB, and 7 MB of `if` lines in Kotlin over a minute and a half. Tree-sitter calls
// its progress callback only between parse actions, and one action of its error
// recovery can copy every node on its stack many times over, so a budget checked
// there alone is overrun by gigabytes. Every block tree-sitter allocates therefore
// goes through this module: while a `BudgetedHeap` runs a parse on a
// thread, that thread's blocks are counted and remembered; the progress callback asks
// `spent` and cancels the parse as tree-sitter allows, and where memory or work run
// on past the budget between two calls, the allocator itself (or the parse's reading
// of its text) ends the run at once and frees every block it still held. The
// process never aborts for a parse: where the system has no memory left, that parse
// ends like one past its budget.
//
// Work is counted, not timed: the same text parses the same way on a quiet machine
// and on a busy one, and so gives the same report. A step is one call of a progress
// callback (a hundred actions of the parser), a piece of text handed
// to the lexer (a grammar's look-ahead that runs over the whole file for each token
// reads it again and again), or allocations of a number or a size (error recovery
// that copies its stack again and again, giving most of it back, does its work in
// allocations; 75 KB of `a<b,` lines in Rust asked for 3.6 GB in eight seconds). On
// every hostile shape measured a step took at most about 60 microseconds, on a
// loaded machine, and the budget of a file of a mebibyte ended within 9 seconds
// (1 MB of `a=>` lines in Go). Only a guard of last resort reads the clock, set so
// far beyond that that it never decides.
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
    // Steps of work (see above) the run may take.
    std::uint64_t steps;
    // The bytes tree-sitter may hold at once for the parse (its tree included).
    std::size_t memory;
};

// A budget in proportion to a text's size: generous for ordinary files, which take
// a few steps for each kilobyte and hold trees of at most about a hundred bytes per
// byte of text, and bounded whatever the size, so that no file makes a scan wait
// longer or take more memory than a fixed amount.
ParseBudget parse_budget_for(std::size_t bytes);

// The steps of every budget, and those it adds for each kilobyte of text.
inline constexpr std::uint64_t kBaseParseSteps = 20'000;
inline constexpr std::uint64_t kParseStepsPerKilobyte = 128;
// The most any budget allows, whatever the size of the text.
inline constexpr std::uint64_t kMaxParseSteps = 1'000'000;
inline constexpr std::size_t kMaxParseMemory = std::size_t{384} << 20;
// The processor time after which a run ends whatever its budget: a guard against a
// fault of the counting, never reached by a budget's steps.
inline constexpr std::chrono::seconds kLastResortTime{60};

// The piece of text the lexer is handed at a time, one step of work.
inline constexpr std::uint32_t kInputPiece = 1024;
// The bytes allocated that make a step: error recovery that copies its stack again
// and again, while giving most of it back, does its work in allocations.
inline constexpr std::size_t kBytesPerStep = 16 * 1024;
// The allocations that make a step, however small.
inline constexpr std::uint32_t kAllocationsPerStep = 64;

// Why a run ended before its work was done.
enum class Overrun : std::uint8_t {
    None,
    Steps,        // it took its steps of work
    Memory,       // it held more memory than its budget
    OutOfMemory,  // the system refused an allocation
    Time,         // the guard of last resort: it ran past kLastResortTime
};

// "after 120000 steps of work", "after taking 34 MiB", "for want of memory": what a
// WARN says of an overrun of the budget.
std::string overrun_text(Overrun overrun, const ParseBudget& budget);

class BudgetedHeap {
public:
    // The budget's steps count from now. `expected_bytes`: about how much the runs will hold
    // at once, so that the set that remembers their blocks seldom has to grow.
    explicit BudgetedHeap(ParseBudget budget, std::size_t expected_bytes = 0);
    // Blocks still held are left to their owners (a finished parse's tree).
    ~BudgetedHeap();
    BudgetedHeap(const BudgetedHeap&) = delete;
    BudgetedHeap& operator=(const BudgetedHeap&) = delete;

    const ParseBudget& budget() const { return budget_; }

    // Calls `call(argument)` with every tree-sitter allocation of this thread counted
    // against the budget and remembered. Returns false when the run was ended inside,
    // past the budget: everything allocated through this heap and not yet freed has
    // then been freed, so nothing that pointed there may be used or deleted. `call`
    // must be tree-sitter work only: it is left without unwinding, so it may hold no
    // object that needs a destructor.
    bool run(void (*call)(void*), void* argument);

    // For a progress callback inside `run`: one step more, and whether the run is
    // past its budget and should be cancelled.
    bool spent();
    // For a callback inside `run` that work past the budget can take long to reach
    // otherwise (the reading of a parse's text, which one external scanner's
    // look-ahead repeats over the whole file): one step more, and the end of the run
    // when past the budget by the margin the progress callback has to cancel it
    // first.
    void step_or_end();
    // For an external scanner inside `run`: `units` of work (see `count_scanner_work`).
    void scanner_work(std::uint64_t units);

    Overrun overrun() const { return overrun_; }
    // Bytes held now by blocks this heap remembers.
    std::size_t held() const { return held_; }
    // Steps taken since the budget started.
    std::uint64_t steps() const { return steps_; }

private:
    friend struct HeapAllocator;  // tree-sitter's allocation functions (budget.cpp)

    // Counts and remembers a block allocated during a run, `requested` bytes asked
    // for; ends the run past the budget.
    void* keep(void* block, std::size_t requested);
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

    // Reads the clock now and then: a system call, beside a step of a few microseconds.
    void guard_time();

    ParseBudget budget_;
    std::chrono::nanoseconds last_resort_{};
    std::uint64_t steps_ = 0;
    std::size_t allocated_ = 0;        // bytes asked for since the last step they made
    std::uint32_t allocations_ = 0;    // allocations since the last step they made
    std::uint64_t scanner_units_ = 0;  // of an external scanner's work, since the last step they made
    std::uint64_t hard_steps_ = 0;
    std::size_t hard_memory_ = 0;
    std::size_t held_ = 0;
    std::uint32_t clock_checks_ = 0;
    Overrun overrun_ = Overrun::None;
    Page* pages_ = nullptr;
    std::size_t capacity_ = 0;  // slots of `pages_`: a power of two, or none
    std::size_t used_ = 0;
    std::size_t first_capacity_ = 0;
    unsigned shift_ = 64;           // 64 - log2(capacity_)
    Page* last_ = nullptr;          // the page met last
    std::jmp_buf* exit_ = nullptr;  // of the run in progress
};

// Work an external scanner does that neither the text it reads nor what it allocates
// shows: the Svelte grammar's scanner rebuilds its whole stack of open elements
// before each token, and a line of ten thousand unclosed elements makes each token
// cost ten thousand. `units` more of it (one element, say), `kScannerUnitsPerStep`
// making a step, for the run in progress on this thread (none: nothing is counted);
// past the budget the run ends as it does when its text is read past it.
void count_scanner_work(std::uint64_t units);
inline constexpr std::uint64_t kScannerUnitsPerStep = 1024;

// The processor time this thread has used.
std::chrono::nanoseconds thread_cpu_time();

}  // namespace quillmesh::scanner::treesitter
