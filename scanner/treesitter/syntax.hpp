#pragma once

// Owning wrappers over the tree-sitter C API: parser, tree and tree cursor, and the
// walks over a tree.
//
// Threading: a `Parser`, `Tree` or `TreeCursor` belongs to one thread at a time; make
// one per file or per task.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

#include "core/result.hpp"
#include "scanner/treesitter/budget.hpp"

namespace quillmesh::scanner::treesitter {

// The source text a node spans; empty when the node lies outside `source`.
std::string_view node_text(TSNode node, std::string_view source);
// 1-based line of the node's first byte.
std::uint64_t node_line(TSNode node);
// The node's grammar type ("use_declaration", ...).
std::string_view node_type(TSNode node);
// The child under a field name, or a null node (check with ts_node_is_null).
TSNode child_by_field(TSNode node, std::string_view field);

class Tree {
public:
    explicit Tree(TSTree* tree) noexcept : tree_(tree) {}
    TSNode root() const { return ts_tree_root_node(tree_.get()); }
    const TSTree* get() const { return tree_.get(); }
    // Whether the parse met syntax errors anywhere (the tree is still usable).
    bool has_error() const { return ts_node_has_error(root()); }

private:
    struct Deleter {
        void operator()(TSTree* tree) const noexcept { ts_tree_delete(tree); }
    };
    std::unique_ptr<TSTree, Deleter> tree_;
};

class Parser {
public:
    // Fails when the grammar's ABI version is one this runtime cannot load.
    static Result<Parser> create(const TSLanguage* language);
    // Parses UTF-8 text. Invalid sequences and syntax errors give error nodes, not
    // a failure; only text of 4 GiB or more, which tree-sitter cannot address, fails,
    // and a parse past its budget of work or memory ("The parser gave up on the file
    // {}", the `overrun_text`), which then holds no memory any more. Without a budget
    // given, the parse has `parse_budget_for` the text's size, and every failure is
    // also named in a WARN ("{file}: the parser gave up {}; its imports are read from
    // its text alone, without a syntax tree", the file from `ParsingFile`): the caller
    // then reads the file's imports from its text, without a warning of its own.
    Result<Tree> parse(std::string_view source);
    Result<Tree> parse(std::string_view source, ParseBudget budget);

private:
    explicit Parser(const TSLanguage* language) noexcept : language_(language) {}
    // Each parse makes its own tree-sitter parser, so that all it allocates belongs to
    // the parse's budget and can be freed with it, whatever state the parse ended in.
    const TSLanguage* language_;
};

// Names the source file that the parses of this thread read while it lives, for
// the WARN of a parse that gives up. A scanner's per-file step makes one before it
// hands the file's text to its readers; they may nest.
class ParsingFile {
public:
    explicit ParsingFile(const std::filesystem::path& file) noexcept;
    ~ParsingFile();
    ParsingFile(const ParsingFile&) = delete;
    ParsingFile& operator=(const ParsingFile&) = delete;

private:
    const std::filesystem::path* previous_;
};

// While one lives, the parses of this thread that have no budget of their own have
// this one: the tests of the readers of a file the parser gave up on make every
// parse give up, without text built to stall a grammar.
class BudgetInEffect {
public:
    explicit BudgetInEffect(ParseBudget budget) noexcept;
    ~BudgetInEffect();
    BudgetInEffect(const BudgetInEffect&) = delete;
    BudgetInEffect& operator=(const BudgetInEffect&) = delete;

private:
    ParseBudget budget_;
    const ParseBudget* previous_;
};

// The work of the passes over the tree of one file: every step of a `TreeCursor`, and
// every node a walk reaches by other means (`tree_pass_step`), counts, a hundred of
// them making a step like a parse's, and all the passes over the file's tree together
// may take as many steps as its parse may (`parse_budget_for` the text's size). On
// ordinary text a pass costs about as much as its tree; where one would cost far more
// (on a tree as deep as its file is long, anything that looks at each node's ancestors
// takes the square of the file), it runs out. From then on every step of a cursor
// fails, so that every walk ends at once, and the reader reads the file from its text
// alone, as when the parser gives up, with the parse's WARN (`gave_up`). The count is
// of work, never of time, so a file reads the same on a quiet machine and a busy one.
// A reader makes one before its first pass over a tree; they may nest.
class TreePasses {
public:
    explicit TreePasses(std::size_t text_bytes) noexcept;
    ~TreePasses();
    TreePasses(const TreePasses&) = delete;
    TreePasses& operator=(const TreePasses&) = delete;

    // Whether the passes ran out of their budget, so that what they read is
    // incomplete; the first call that finds so names the file in a WARN ("{file}:
    // the parser gave up {}; its imports are read from its text alone, without a
    // syntax tree").
    bool gave_up();

private:
    friend bool tree_pass_step() noexcept;
    std::uint64_t steps_;  // of the budget
    std::uint64_t left_;   // nodes of work left
    bool warned_ = false;
    TreePasses* previous_;
};

// Nodes of work that make a step of the passes over a tree.
inline constexpr std::uint64_t kPassNodesPerStep = 100;

// One node of work of the passes of this thread: a step of a cursor, or a node a walk
// takes by index. False once the passes have run out (and ever after, for them);
// true while no `TreePasses` is in effect.
bool tree_pass_step() noexcept;

// While one lives, the `TreePasses` made on this thread have these steps whatever the
// size of their text: the tests of a reader's fallback make its passes run out without
// a tree built to be slow.
class PassBudgetInEffect {
public:
    explicit PassBudgetInEffect(std::uint64_t steps) noexcept;
    ~PassBudgetInEffect();
    PassBudgetInEffect(const PassBudgetInEffect&) = delete;
    PassBudgetInEffect& operator=(const PassBudgetInEffect&) = delete;

private:
    std::uint64_t steps_;
    const std::uint64_t* previous_;
};

class TreeCursor {
public:
    explicit TreeCursor(TSNode node) : cursor_(ts_tree_cursor_new(node)) {}
    ~TreeCursor() { ts_tree_cursor_delete(&cursor_); }
    TreeCursor(const TreeCursor&) = delete;
    TreeCursor& operator=(const TreeCursor&) = delete;

    // Each step counts against the thread's `TreePasses`, and fails once they have run out.
    TSNode node() const { return ts_tree_cursor_current_node(&cursor_); }
    bool goto_first_child() { return tree_pass_step() && ts_tree_cursor_goto_first_child(&cursor_); }
    bool goto_next_sibling() { return tree_pass_step() && ts_tree_cursor_goto_next_sibling(&cursor_); }
    bool goto_parent() { return tree_pass_step() && ts_tree_cursor_goto_parent(&cursor_); }
    TSTreeCursor* get() { return &cursor_; }

private:
    TSTreeCursor cursor_;
};

// Calls `visit` with each child of `node`, in order. A cursor steps from sibling to
// sibling, whereas ts_node_child(node, i) starts over from the first child at every
// call: a loop over it costs the square of a long list (the statements of a
// one-line bundle, the names of one import). For the few children of most nodes
// (a statement's keyword, clause, source and semicolon) that loop is still the
// cheaper one: a cursor costs an allocation, and each of its steps several times a
// step over a child.
inline constexpr std::uint32_t kFewChildren = 8;
template <typename Visit>
void for_each_child(TSNode node, Visit&& visit) {
    const std::uint32_t count = ts_node_child_count(node);
    if (count <= kFewChildren) {
        for (std::uint32_t i = 0; i < count; ++i) visit(ts_node_child(node, i));
        return;
    }
    TreeCursor cursor(node);
    if (!cursor.goto_first_child()) return;
    do {
        visit(cursor.node());
    } while (cursor.goto_next_sibling());
}

// Visits `node` and the nodes below it in document order; the children of a
// visited node are visited only when `visit` returns true for it. One cursor walks
// the whole subtree, however deep, without a stack of its own.
template <typename Visit>
void walk_tree(TSNode node, Visit&& visit) {
    TreeCursor cursor(node);
    for (;;) {
        if (visit(cursor.node()) && cursor.goto_first_child()) continue;
        while (!cursor.goto_next_sibling()) {
            if (!cursor.goto_parent()) return;
        }
    }
}

// Visits `node` and the nodes at most `max_depth` levels below it, in document order
// (`node` itself is at depth 0), entering those for which `visit` returns true:
// where a grammar admits a declaration only near the top of a file, the bodies
// below are never entered.
template <typename Visit>
void walk_to_depth(TSNode node, std::uint32_t max_depth, Visit&& visit) {
    TreeCursor cursor(node);
    std::uint32_t depth = 0;
    for (;;) {
        if (visit(cursor.node()) && depth < max_depth && cursor.goto_first_child()) {
            ++depth;
            continue;
        }
        while (!cursor.goto_next_sibling()) {
            if (!cursor.goto_parent()) return;
            --depth;
        }
    }
}

// Visits, in document order, the children of the root and every node inside the
// subtrees that hold syntax errors: all the places where a declaration the grammar
// admits only at the top of a file (a package or an import) can stand, since error
// recovery may put one anywhere inside an error region. A tree without errors is
// read without walking any body.
template <typename Visit>
void for_each_top_level_node(const Tree& tree, Visit&& visit) {
    bool root = true;
    walk_tree(tree.root(), [&](TSNode node) {
        if (root) {
            root = false;
            return true;
        }
        visit(node);
        return ts_node_has_error(node);
    });
}

// Where the first syntax error of a tree stands: the first byte of the first node
// of the top level that holds a region in error or a node the parser filled in (a
// missing ";"). An error in a body stands around everything the body holds, and the
// parser may report a brace left open long after it (`void f() {` above a file's
// namespace, reported at the next class). The end of the tree's text when it holds
// none, or when the whole tree is one region in error, which every reader of a tree
// reads as text.
std::uint32_t first_error_byte(const Tree& tree);

// Whether an error stands before or around the header of a file (its package,
// namespace and imports): whether `read_header`, a reader of the header from a text
// alone, finds more in the whole text than in the text before the tree's first
// error. Error recovery may fold the declarations after an error into other nodes,
// where a reader of the tree's regions in error no longer sees them; a file whose
// header stands wholly before its first error (an error at its end, or in the body
// of its last class) keeps what its tree gives. `read_header` gives a value that
// compares equal for equal headers.
template <typename ReadHeader>
bool header_in_error(const Tree& tree, std::string_view text, ReadHeader&& read_header) {
    if (!tree.has_error()) return false;
    const std::uint32_t first = first_error_byte(tree);
    if (first >= ts_node_end_byte(tree.root()) || first >= text.size()) return false;
    return read_header(text.substr(0, first)) != read_header(text);
}

// Where a word occurs in a text, so that a walk can pass over the subtrees whose
// text cannot hold a construct that spells it (an import statement, a using
// directive): most of a file's syntax is then never entered.
class WordOffsets {
public:
    WordOffsets(std::string_view text, std::string_view word);
    bool empty() const { return offsets_.empty(); }
    // How often the word occurs: at most the number of constructs that spell it once.
    std::size_t size() const { return offsets_.size(); }
    // Whether the word occurs wholly inside the node's text.
    bool inside(TSNode node) const;

private:
    std::vector<std::uint32_t> offsets_;  // ascending
    std::size_t length_;
};

}  // namespace quillmesh::scanner::treesitter
