#include "scanner/treesitter/syntax.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "log/log.hpp"
#include "scanner/treesitter/parse_cache.hpp"

namespace quillmesh::scanner::treesitter {

std::string_view node_text(TSNode node, std::string_view source) {
    const std::uint32_t start = ts_node_start_byte(node);
    const std::uint32_t end = ts_node_end_byte(node);
    if (start > end || end > source.size()) {
        return {};
    }
    return source.substr(start, end - start);
}

std::uint64_t node_line(TSNode node) { return std::uint64_t{ts_node_start_point(node).row} + 1; }

std::string_view node_type(TSNode node) { return ts_node_type(node); }

TSNode child_by_field(TSNode node, std::string_view field) {
    // A field's name is looked up among all of its grammar's field names, which costs
    // more than finding the child; the walks ask for a few fields hundreds of
    // thousands of times in a generated file, so each thread keeps the last answers.
    struct Known {
        const TSLanguage* language = nullptr;
        std::string name;
        TSFieldId id = 0;
    };
    thread_local std::array<Known, 8> known;
    thread_local std::size_t next = 0;
    const TSLanguage* language = ts_node_language(node);
    TSFieldId id = 0;
    bool found = false;
    for (const Known& k : known) {
        if (k.language == language && k.name == field) {
            id = k.id;
            found = true;
            break;
        }
    }
    if (!found) {
        id = ts_language_field_id_for_name(language, field.data(), static_cast<std::uint32_t>(field.size()));
        known[next] = Known{language, std::string(field), id};
        next = (next + 1) % known.size();
    }
    return ts_node_child_by_field_id(node, id);
}

std::uint32_t first_error_byte(const Tree& tree) {
    const TSNode root = tree.root();
    if (ts_node_is_error(root)) return ts_node_end_byte(root);
    TreeCursor cursor(root);
    if (cursor.goto_first_child()) {
        do {
            if (ts_node_has_error(cursor.node())) return ts_node_start_byte(cursor.node());
        } while (cursor.goto_next_sibling());
    }
    return ts_node_end_byte(root);
}

WordOffsets::WordOffsets(std::string_view text, std::string_view word) : length_(word.size()) {
    // A keyword stands alone: `importlib` or `my_import` spells no `import`, and a
    // walk that entered every subtree around such a name would visit every node
    // of a file nested around one. Bytes outside ASCII count as no part of a name,
    // so no occurrence the grammar could read as the keyword is ever left out.
    const auto name_byte = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if ((at > 0 && name_byte(text[at - 1])) || (end < text.size() && name_byte(text[end]))) continue;
        offsets_.push_back(static_cast<std::uint32_t>(at));
    }
}

bool WordOffsets::inside(TSNode node) const {
    // Only the first occurrence at or after the node's start needs a look: when it
    // runs past the node's end, every later one does too.
    const auto first = std::lower_bound(offsets_.begin(), offsets_.end(), ts_node_start_byte(node));
    return first != offsets_.end() && *first + length_ <= ts_node_end_byte(node);
}

Result<Parser> Parser::create(const TSLanguage* language) {
    if (language == nullptr) {
        return Result<Parser>::failure("No tree-sitter grammar given");
    }
    // What ts_parser_set_language checks, without a parser to set it on: every parse
    // makes its own.
    const std::uint32_t abi = ts_language_abi_version(language);
    if (abi < TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION || abi > TREE_SITTER_LANGUAGE_VERSION) {
        return Result<Parser>::failure(fmt::format(
            "The tree-sitter grammar has ABI version {}, which this runtime (versions {} to {}) cannot load", abi,
            TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION, TREE_SITTER_LANGUAGE_VERSION));
    }
    return Parser(language);
}

namespace {

// The parse of `source` that `parse` makes, or the tree a parse of the same text gave
// before while a cache is in effect.
template <typename Parse>
Result<Tree> parse_through_cache(const TSLanguage* language, std::string_view source, Parse&& parse) {
    if (source.size() >= std::numeric_limits<std::uint32_t>::max()) {
        return Result<Tree>::failure(fmt::format("File too large to parse ({} bytes)", source.size()));
    }
    // A text met before (the same file in another commit of a history) gives the same
    // tree again. Only trees are kept: a parse that gave up is tried again.
    ParseCache* cache = active_parse_cache();
    if (cache == nullptr) return std::forward<Parse>(parse)();
    if (std::optional<Tree> held = cache->find(language, source)) return std::move(*held);
    // This thread parses the text now; others that meet it wait until it is done.
    struct Finished {
        ParseCache& cache;
        const TSLanguage* language;
        std::string_view source;
        ~Finished() { cache.done(language, source); }
    } finished{*cache, language, source};
    Result<Tree> parsed = std::forward<Parse>(parse)();
    if (parsed) cache->keep(language, source, parsed.value());
    return parsed;
}

thread_local const std::filesystem::path* t_parsing_file = nullptr;
thread_local const ParseBudget* t_budget_in_effect = nullptr;
thread_local TreePasses* t_tree_passes = nullptr;
thread_local const std::uint64_t* t_pass_budget_in_effect = nullptr;

// The file a warning about a budget names: the one this thread parses, when its
// scanner said which.
std::string parsing_file_name() {
    return t_parsing_file != nullptr ? t_parsing_file->generic_string() : std::string("a source file");
}

// The WARN of a file read from its text alone, its tree given up `why`.
void warn_read_from_text(std::string_view why) {
    log_warn("{}: {}; its imports are read from its text alone, without a syntax tree", parsing_file_name(), why);
}

struct BudgetedInput {
    std::string_view text;
    BudgetedHeap* heap;
};

// The text is handed out in pieces (`kInputPiece`), each a step of the budget: the
// lexer asks for the next one as it moves on, so that a grammar's look-ahead that
// runs over the whole file again and again (7 MB of Kotlin `if` lines, for each
// token) is counted as the work it is, however seldom the parse reaches its
// progress callback meanwhile.
const char* read_text(void* payload, std::uint32_t byte, TSPoint, std::uint32_t* length) {
    const auto& input = *static_cast<BudgetedInput*>(payload);
    input.heap->step_or_end();
    if (byte >= input.text.size()) {
        *length = 0;
        return "";
    }
    *length = static_cast<std::uint32_t>(std::min<std::size_t>(input.text.size() - byte, kInputPiece));
    return input.text.data() + byte;
}

// Called every hundred parse actions; true cancels the parse.
bool budget_spent(TSParseState* state) { return static_cast<BudgetedInput*>(state->payload)->heap->spent(); }

struct ParseCall {
    const TSLanguage* language;
    BudgetedInput* input;
    TSParser* parser = nullptr;
    TSTree* tree = nullptr;
};

// The parse itself, inside the heap's run: the parser is made there too, so that
// everything the parse allocates is the run's.
void run_parse(void* argument) {
    auto& call = *static_cast<ParseCall*>(argument);
    call.parser = ts_parser_new();
    ts_parser_set_language(call.parser, call.language);
    TSParseOptions options{};
    options.payload = call.input;
    options.progress_callback = &budget_spent;
    call.tree = ts_parser_parse_with_options(call.parser, nullptr,
                                             TSInput{call.input, &read_text, TSInputEncodingUTF8, nullptr}, options);
}

// The parse within its budget; `overrun` says why there is no tree.
Result<Tree> parse_within(const TSLanguage* language, std::string_view source, ParseBudget budget, Overrun& overrun) {
    // An ordinary tree holds about 30 bytes for every byte of text, and never more
    // than its budget allows.
    BudgetedHeap heap(budget, std::min(source.size() * 32, budget.memory));
    BudgetedInput input{source, &heap};
    ParseCall call{language, &input};
    const bool ran = heap.run(&run_parse, &call);
    overrun = heap.overrun();
    // A parse ended inside its run has been freed with it; one that ran to its end,
    // or was cancelled by its progress callback, is deleted as tree-sitter frees it.
    if (ran) ts_parser_delete(call.parser);
    if (ran && call.tree != nullptr) return Tree(call.tree);
    return Result<Tree>::failure(fmt::format("The parser gave up on the file {}", overrun_text(overrun, budget)));
}

}  // namespace

ParsingFile::ParsingFile(const std::filesystem::path& file) noexcept : previous_(t_parsing_file) {
    t_parsing_file = &file;
}

ParsingFile::~ParsingFile() { t_parsing_file = previous_; }

BudgetInEffect::BudgetInEffect(ParseBudget budget) noexcept : budget_(budget), previous_(t_budget_in_effect) {
    t_budget_in_effect = &budget_;
}

BudgetInEffect::~BudgetInEffect() { t_budget_in_effect = previous_; }

Result<Tree> Parser::parse(std::string_view source) {
    // Small files of one repeated character (100 KB of "(" in Java or C#, of "\\" in
    // Dart) kept error recovery busy for minutes, and 10 KB of Java took gigabytes;
    // every parse of a repository's source has a budget in proportion to its size.
    const ParseBudget budget = t_budget_in_effect != nullptr ? *t_budget_in_effect : parse_budget_for(source.size());
    Overrun overrun = Overrun::None;
    Result<Tree> tree =
        parse_through_cache(language_, source, [&] { return parse_within(language_, source, budget, overrun); });
    // Every failure is named here, with the file: the callers read the file as one
    // without a tree and add no warning of their own.
    if (!tree.ok() && source.size() < std::numeric_limits<std::uint32_t>::max()) {
        warn_read_from_text(fmt::format("the parser gave up {}", overrun_text(overrun, budget)));
    } else if (!tree.ok()) {
        warn_read_from_text(tree.message());
    }
    return tree;
}

Result<Tree> Parser::parse(std::string_view source, ParseBudget budget) {
    Overrun overrun = Overrun::None;
    return parse_through_cache(language_, source, [&] { return parse_within(language_, source, budget, overrun); });
}

TreePasses::TreePasses(std::size_t text_bytes) noexcept
    : steps_(t_pass_budget_in_effect != nullptr ? *t_pass_budget_in_effect : parse_budget_for(text_bytes).steps),
      left_(steps_ * kPassNodesPerStep),
      previous_(t_tree_passes) {
    t_tree_passes = this;
}

TreePasses::~TreePasses() { t_tree_passes = previous_; }

bool TreePasses::gave_up() {
    if (left_ > 0) return false;
    if (!warned_) {
        warned_ = true;
        warn_read_from_text(
            fmt::format("the parser gave up {}", overrun_text(Overrun::Steps, ParseBudget{steps_, kMaxParseMemory})));
    }
    return true;
}

bool tree_pass_step() noexcept {
    TreePasses* passes = t_tree_passes;
    if (passes == nullptr) return true;
    if (passes->left_ == 0) return false;
    --passes->left_;
    return true;
}

PassBudgetInEffect::PassBudgetInEffect(std::uint64_t steps) noexcept
    : steps_(steps), previous_(t_pass_budget_in_effect) {
    t_pass_budget_in_effect = &steps_;
}

PassBudgetInEffect::~PassBudgetInEffect() { t_pass_budget_in_effect = previous_; }

}  // namespace quillmesh::scanner::treesitter
