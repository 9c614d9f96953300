/*
 * Reads dependency declarations out of a Kotlin build script by walking its syntax tree. Calls
 * named after a current Gradle configuration supply the scope, and their arguments are turned one
 * by one into project or external declarations, in document order. A tree that can't be built, or
 * a walk that gives up, hands the whole text to the Java scanner's text reader instead.
 */
#include "scanner/kotlin/gradle_parser.hpp"

#include "core/utf8.hpp"
#include "log/log.hpp"
#include "scanner/java/gradle_parser.hpp"
#include "scanner/languages.hpp"
#include "scanner/text.hpp"
#include "scanner/treesitter/languages.hpp"
#include "scanner/treesitter/syntax.hpp"

namespace quillmesh::scanner::kotlin {

namespace ts = treesitter;

namespace {

// Looks at direct children only. The zeroed node returned when none matches counts as null, so
// callers test it with ts_node_is_null before reading its text.
TSNode first_child_of_type(TSNode node, std::string_view type) {
    const std::uint32_t count = ts_node_child_count(node);
    for (std::uint32_t i = 0; i < count; ++i) {
        const TSNode child = ts_node_child(node, i);
        if (ts::node_type(child) == type) return child;
    }
    return TSNode{};
}

// Runs through all direct children and keeps the latest match, with the same null result when
// there is none.
TSNode last_child_of_type(TSNode node, std::string_view type) {
    TSNode found{};
    const std::uint32_t count = ts_node_child_count(node);
    for (std::uint32_t i = 0; i < count; ++i) {
        const TSNode child = ts_node_child(node, i);
        if (ts::node_type(child) == type) found = child;
    }
    return found;
}

// Adds at most one declaration for the argument. A direct project(...) call is tried first;
// otherwise the first string at any depth is taken as coordinates, so a wrapped form such as
// platform("a:b:1") is read as external too.
void read_argument(TSNode argument, std::string_view source, const DependencyScope& scope,
                   std::vector<GradleDeclaration>& out) {
    const std::uint32_t count = ts_node_child_count(argument);
    for (std::uint32_t i = 0; i < count; ++i) {
        const TSNode call = ts_node_child(argument, i);
        if (ts::node_type(call) != "call_expression") continue;
        const TSNode callee = first_child_of_type(call, "identifier");
        const TSNode arguments = last_child_of_type(call, "value_arguments");
        if (ts_node_is_null(callee) || ts_node_is_null(arguments) || ts::node_text(callee, source) != "project") {
            continue;
        }
        if (std::optional<std::string> path = extract_first_string(arguments, source)) {
            std::string text = gradle_project_path(*path);
            if (!text.empty()) {
                out.push_back(
                    GradleDeclaration{scope, GradleDependency{GradleDependency::Kind::Project, std::move(text)}});
            }
            // Returns even when the path came out empty, so that a project's path is not read
            // again below as external coordinates.
            return;
        }
    }
    const std::optional<std::string> coordinates = extract_first_string(argument, source);
    // A leading ':' marks a project path rather than coordinates. It can get here from a wrapped
    // call such as platform(project(":core")), where the direct call is not named project.
    if (!coordinates || coordinates->empty() || coordinates->front() == ':') return;
    // Unlike the text reader's expressions, a string argument need not hold a ':'.
    if (coordinates->find(':') == std::string::npos) return;
    out.push_back(
        GradleDeclaration{scope, GradleDependency{GradleDependency::Kind::External, gradle_coordinates(*coordinates)}});
}

}  // namespace

// Gives the text of the first string_content node below the given node, not counting the node
// itself. Content that isn't valid UTF-8 is passed over and the search goes on; a node without
// children gives nothing.
std::optional<std::string> extract_first_string(TSNode node, std::string_view source) {
    ts::TreeCursor cursor(node);
    if (!cursor.goto_first_child()) return std::nullopt;
    // Depth-first, pre-order, below `node` only.
    std::size_t depth = 1;
    while (depth > 0) {
        const TSNode current = cursor.node();
        if (ts::node_type(current) == "string_content") {
            const std::string_view text = ts::node_text(current, source);
            if (core::is_valid_utf8(text)) return std::string(text);
        } else if (cursor.goto_first_child()) {
            ++depth;
            continue;
        }
        // Climbs until some ancestor has a next sibling. Depth is 1 at the node's own children, so
        // reaching 0 means its subtree is used up, and the search ends without leaving it.
        while (!cursor.goto_next_sibling()) {
            if (--depth == 0 || !cursor.goto_parent()) return std::nullopt;
        }
    }
    return std::nullopt;
}

// When the parser can't be set up the result is empty, while a script that fails to parse is still
// read as text.
std::vector<GradleDeclaration> parse_build_gradle(std::string_view text, const std::filesystem::path& file) {
    std::vector<GradleDeclaration> out;
    Result<ts::Parser> parser = ts::Parser::create(language_grammar(core::Language::Kotlin));
    if (!parser.ok()) {
        log_warn("Failed to set tree-sitter Kotlin language for build.gradle parsing");
        return out;
    }
    Result<ts::Tree> tree = parser->parse(text, ts::parse_budget_for(text.size()));
    if (!tree.ok()) {
        // The text reader is linear in the script's size and reads the Kotlin
        // notation too, so the unit keeps its declared dependencies.
        log_warn("Failed to parse build.gradle with tree-sitter: {}: {}; its declarations are read as text",
                 quoted_path(file), tree.message());
        return java::parse_build_gradle(text);
    }
    ts::TreePasses passes(text.size());
    ts::TreeCursor cursor(tree->root());
    std::size_t depth = 0;
    for (bool more = true; more;) {
        const TSNode node = cursor.node();
        if (ts::node_type(node) == "call_expression") {
            const TSNode callee = first_child_of_type(node, "identifier");
            const TSNode arguments = last_child_of_type(node, "value_arguments");
            const std::string_view name = ts_node_is_null(callee) ? std::string_view{} : ts::node_text(callee, text);
            // Only the configurations of current Gradle: unlike the text reader, this
            // one does not take compile, provided, ... of older Gradle.
            if (!ts_node_is_null(arguments) && is_current_dependency_configuration(name)) {
                const DependencyScope scope = DependencyScope::parse(name);
                // One call can declare several dependencies: implementation("a:b:1", "c:d:2")
                // gives two declarations sharing one scope.
                ts::for_each_child(arguments, [&](TSNode argument) {
                    if (ts::node_type(argument) == "value_argument") read_argument(argument, text, scope, out);
                });
            }
        }
        // Descends into matched calls as well, and no enclosing dependencies block is required, so
        // a configuration call counts at whatever level it stands.
        if (cursor.goto_first_child()) {
            ++depth;
            continue;
        }
        // Here depth is 0 at the root, so running out of siblings there ends the walk; elsewhere
        // each step up to a parent lowers it by one.
        while (!cursor.goto_next_sibling()) {
            if (depth == 0 || !cursor.goto_parent()) {
                more = false;
                break;
            }
            --depth;
        }
    }
    // Whatever was collected before giving up is discarded, because the text reader starts again
    // from the top and adding its results would list declarations twice.
    if (passes.gave_up()) return java::parse_build_gradle(text);
    return out;
}

}  // namespace quillmesh::scanner::kotlin
