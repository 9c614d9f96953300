// The page's entry points into the core library: the operations on JSON texts, and the
// same on the workspaces the session keeps (the session_ functions, which the page's
// analysis worker calls). Every operation answers with a small object:
// {ok: true, value: <JSON text>} or {ok: false, error: <message>};
// page/src/lib/analysis.js turns the second into a thrown Error. Catching here keeps
// C++ exceptions (internal faults only) from crossing into the page as bare numbers.

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "core/page/graph/page_graph.hpp"
#include "core/page/log_sink.hpp"
#include "core/page/metrics/metrics.hpp"
#include "core/page/page_api.hpp"
#include "core/page/page_session.hpp"

namespace {

using emscripten::val;
using quillmesh::Result;

// The line is copied into a std::string because that is a type embind converts to a JavaScript
// string.
void console_log(std::string_view line) { val::global("console").call<void>("log", std::string(line)); }

val failure(const std::string& message) {
    val out = val::object();
    out.set("ok", false);
    out.set("error", message);
    return out;
}

// Runs one operation and turns its outcome into the answer object; the exported functions all go
// through here. The call is made inside the try block, so an exception from the core becomes an
// error answer. Converting the JavaScript arguments happens earlier, before the exported function
// is entered, and is not covered.
template <typename Call>
val answer(Call&& call) {
    // Set on each call, so the page needs no separate start-up call before its first operation.
    quillmesh::core::set_log_sink(&console_log);
    try {
        Result<std::string> result = call();
        // An error the operation reports itself is passed on with its bare message, while a caught
        // exception gets the prefix "Internal error". That is how the two can be told apart in the
        // page.
        if (!result) return failure(result.message());
        val out = val::object();
        out.set("ok", true);
        out.set("value", std::move(result.value()));
        return out;
    } catch (const std::exception& fault) {
        return failure(std::string("Internal error: ") + fault.what());
    } catch (...) {
        return failure("Internal error");
    }
}

val validate_workspace_wasm(std::string workspace, std::string config) {
    // The full qualification matters: this wrapper has the same name as the core function, and the
    // short name would find the wrapper. Capturing by reference is enough, since `answer` runs the
    // lambda before it returns and the strings belong to this call.
    return answer([&] { return quillmesh::core::validate_workspace_wasm(workspace, config); });
}

// The workspace text is passed in whole on each call; `session_graph` takes a handle instead.
// Arguments are matched by position on the way from the page and again into the core. Neighbours
// of the same type, such as `min_loc` and `max_loc`, can be swapped without a compile error, so
// all three orders must be changed together.
val process_workspace_data(std::string workspace, double depth, std::string edge_config, std::string selected_packages,
                           bool issues_only, double min_loc, double max_loc, std::string rule_violations,
                           std::string shown_blocks, bool highlight_dependencies, bool highlight_violations) {
    return answer([&] {
        return quillmesh::core::process_workspace_data(workspace, depth, edge_config, selected_packages, issues_only,
                                                       min_loc, max_loc, rule_violations, shown_blocks,
                                                       highlight_dependencies, highlight_violations);
    });
}

val apply_layers_to_graph_wasm(std::string elements, std::string layers) {
    return answer([&] { return quillmesh::core::apply_layers_to_graph_wasm(elements, layers); });
}

val create_layer_diagram_wasm(std::string elements, std::string layers) {
    return answer([&] { return quillmesh::core::create_layer_diagram_wasm(elements, layers); });
}

val apply_rule_edges_to_graph_wasm(std::string elements, std::string rules, std::string layers) {
    return answer([&] { return quillmesh::core::apply_rule_edges_to_graph_wasm(elements, rules, layers); });
}

val filter_workspace_wasm(std::string workspace, std::string selected_packages, double min_loc, double max_loc,
                          double depth) {
    return answer(
        [&] { return quillmesh::core::filter_workspace_wasm(workspace, selected_packages, min_loc, max_loc, depth); });
}

val calculate_architecture_metrics(std::string workspace) {
    return answer([&] { return quillmesh::core::calculate_architecture_metrics(workspace); });
}

val block_context_wasm(std::string workspace, std::string config, std::string block_path) {
    return answer([&] { return quillmesh::core::block_context_wasm(workspace, config, block_path); });
}

val suggest_layers_wasm(std::string workspace, std::string config) {
    return answer([&] { return quillmesh::core::suggest_layers_wasm(workspace, config); });
}

// The page's session: the workspaces it shows, read once, and its last graphs.
quillmesh::core::PageSession& session() {
    // Created at the first session call and kept for the life of the module, so a handle from one
    // call still means the same session in the next. There is one session per module instance.
    static quillmesh::core::PageSession instance;
    return instance;
}

val session_load_page(std::string page_data, double group) {
    // The return type is spelled out because the lambda returns an error in one branch and a
    // string in the other, from which no common type could be deduced.
    return answer([&]() -> Result<std::string> {
        Result<std::uint32_t> handle = session().load_page(page_data, static_cast<int>(group));
        if (!handle) return handle.error();
        // The handle goes back as decimal text, so 3 becomes "3". That is valid JSON, which keeps
        // to the rule that `value` holds a JSON text.
        return std::to_string(*handle);
    });
}

val session_validate(double handle, std::string config) {
    // Numbers arrive from JavaScript as doubles, and the cast cuts off any fraction. The page must
    // pass a whole number from 0 to 4294967295, since C++ leaves the conversion of values beyond
    // the target type undefined. The same holds for the other handles and generations below.
    return answer([&] { return session().validate(static_cast<std::uint32_t>(handle), config); });
}

val session_graph(double handle, double generation, double depth, std::string edge_config,
                  std::string selected_packages, bool issues_only, double min_loc, double max_loc,
                  std::string rule_violations, std::string shown_blocks, bool highlight_dependencies,
                  bool highlight_violations) {
    return answer([&] {
        // The fields are set by name, so their order in the struct does not matter here. A field
        // added to the request must also be copied here, or the page's choice does not reach the
        // session.
        quillmesh::core::PageGraphRequest request;
        request.depth = depth;
        request.edge_config_json = edge_config;
        request.selected_packages_json = selected_packages;
        request.issues_only = issues_only;
        request.min_loc = min_loc;
        request.max_loc = max_loc;
        request.rule_violations_json = rule_violations;
        request.shown_blocks_json = shown_blocks;
        request.highlight_dependencies = highlight_dependencies;
        request.highlight_violations = highlight_violations;
        return session().graph(static_cast<std::uint32_t>(handle), static_cast<std::uint32_t>(generation), request);
    });
}

val session_edge_details(double generation, std::string edge_id) {
    // Asks by generation and edge id, without a workspace handle; the generation is the kind of
    // number that the page passes to `session_graph`.
    return answer([&] { return session().edge_details(static_cast<std::uint32_t>(generation), edge_id); });
}

val session_metrics(double handle, std::string selected_packages, double min_loc, double max_loc,
                    std::string shown_blocks) {
    return answer([&] {
        return session().metrics(static_cast<std::uint32_t>(handle), selected_packages, min_loc, max_loc, shown_blocks);
    });
}

val session_block_context(double handle, std::string config, std::string block_path) {
    // Unlike `block_context_wasm`, this names the workspace by handle, so its JSON does not cross
    // into the module again for each question.
    return answer([&] { return session().block_context(static_cast<std::uint32_t>(handle), config, block_path); });
}

val session_suggest_layers(double handle, std::string config) {
    return answer([&] { return session().suggest_layers(static_cast<std::uint32_t>(handle), config); });
}

}  // namespace

// embind registers these when the module starts. The strings are the names the page calls, so
// renaming one breaks its callers without a compile error here, and a wrapper left out of the list
// cannot be called from the page. Argument types and their order are taken from the function
// pointers.
EMSCRIPTEN_BINDINGS(quillmesh_core) {
    emscripten::function("validate_workspace_wasm", &validate_workspace_wasm);
    emscripten::function("process_workspace_data", &process_workspace_data);
    emscripten::function("apply_layers_to_graph_wasm", &apply_layers_to_graph_wasm);
    emscripten::function("create_layer_diagram_wasm", &create_layer_diagram_wasm);
    emscripten::function("apply_rule_edges_to_graph_wasm", &apply_rule_edges_to_graph_wasm);
    emscripten::function("filter_workspace_wasm", &filter_workspace_wasm);
    emscripten::function("calculate_architecture_metrics", &calculate_architecture_metrics);
    emscripten::function("block_context_wasm", &block_context_wasm);
    emscripten::function("suggest_layers_wasm", &suggest_layers_wasm);
    emscripten::function("session_load_page", &session_load_page);
    emscripten::function("session_validate", &session_validate);
    emscripten::function("session_graph", &session_graph);
    emscripten::function("session_edge_details", &session_edge_details);
    emscripten::function("session_metrics", &session_metrics);
    emscripten::function("session_block_context", &session_block_context);
    emscripten::function("session_suggest_layers", &session_suggest_layers);
}
