#include "core/page/page_session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/page/graph/page_graph.hpp"
#include "core/workspace_test_support.hpp"

namespace quillmesh::core {
namespace {

using testing::module;
using testing::package;

DependencyReference ref(std::string package, std::string module_path, std::string item, std::uint64_t line) {
    return DependencyReference::with_location(DependencyReference::create(package, module_path, item),
                                              SourceLocation{"app/src/ui.rs", line, "use " + package + ";"});
}

// app { ui -> my_lib::engine::Engine, ui -> my_lib::db::Query }  my-lib { engine, db }
std::string workspace_text() {
    Workspace workspace{
        {package("app", {module("ui", {ref("my_lib", "engine", "Engine", 1), ref("my_lib", "db", "Query", 2)})}),
         package("my-lib", {module("engine"), module("db")})}};
    return to_json_compact(workspace);
}

// The data of a scan page showing `workspace`, as the page hands it to the session.
std::string scan_page(const std::string& workspace) { return R"({"config":null,"workspace":)" + workspace + "}"; }

const std::string kEdges =
    R"({"crossPackages":true,"local":true,"deduplicateEdges":true,"enableEdgePropagation":true})";

PageGraphRequest request(double depth, const std::string& shown = "[]") {
    PageGraphRequest out;
    out.depth = depth;
    out.edge_config_json = kEdges;
    out.shown_blocks_json = shown;
    return out;
}

nlohmann::json parse(const Result<std::string>& text) {
    EXPECT_TRUE(text) << text.message();
    return text ? nlohmann::json::parse(*text) : nlohmann::json();
}

// The graph the session hands out is process_workspace_data's without the details,
// which come one edge at a time from the graph they belong to.
TEST(PageSession, GraphWithoutDetailsAndDetailsByEdge) {
    PageSession session;
    const std::string text = workspace_text();
    Result<std::uint32_t> handle = session.load_page(scan_page(text), -1);
    ASSERT_TRUE(handle) << handle.message();

    nlohmann::json full = nlohmann::json::parse(
        *process_workspace_data(text, 1, kEdges, "[]", false, kScriptNoLimit, kScriptNoLimit, "[]", "[]", true, true));
    const nlohmann::json slim = parse(session.graph(*handle, 7, request(1)));
    std::vector<nlohmann::json> details;
    for (nlohmann::json& edge : full["elements"]["edges"]) {
        details.push_back(edge["data"]["dependency_details"]);
        edge["data"].erase("dependency_details");
    }
    EXPECT_EQ(slim["elements"], full["elements"]);
    EXPECT_EQ(slim["tangle_count"], full["circular_dependencies"].size());
    EXPECT_EQ(slim["review"], nlohmann::json::object());
    EXPECT_EQ(slim["review_keys"], nlohmann::json::object());

    ASSERT_EQ(details.size(), 2u);
    const std::string first = slim["elements"]["edges"][0]["data"]["id"];
    EXPECT_EQ(parse(session.edge_details(7, first)), details[0]);
    EXPECT_FALSE(session.edge_details(7, "edge_404"));

    // Graphs measured under generation 0 are not kept and push out nothing.
    for (std::size_t i = 0; i < PageSession::kKeptGraphs; ++i)
        ASSERT_TRUE(session.graph(*handle, PageSession::kUnkept, request(0)));
    EXPECT_TRUE(session.edge_details(7, first));
    EXPECT_FALSE(session.edge_details(PageSession::kUnkept, first));

    // Only the last few graphs stay.
    for (std::uint32_t generation = 8; generation < 8 + PageSession::kKeptGraphs; ++generation)
        ASSERT_TRUE(session.graph(*handle, generation, request(0)));
    const Result<std::string> gone = session.edge_details(7, first);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.message(), "Graph 7 is no longer kept");

    EXPECT_FALSE(session.graph(2, 1, request(0)));
    const Result<std::uint32_t> unread = session.load_page(scan_page("{\"roots\": 3}"), -1);
    ASSERT_FALSE(unread);
    EXPECT_EQ(unread.message().rfind("Invalid workspace JSON: ", 0), 0u) << unread.message();
}

// The session keeps the workspace's tangles from one graph to the next; every view of a
// series, at any depth, expanded or cut to some packages, still draws what
// process_workspace_data draws for it alone.
TEST(PageSession, EachGraphOfASeriesIsTheOneBuiltAlone) {
    // p::a <-> p::b, inside p::a x <-> y, and p <-> q between packages.
    const Workspace workspace{
        {package("p", {module("a", {testing::ref("p", "b"), testing::ref("q", "c")},
                              {module("x", {testing::ref("p", "a::y")}), module("y", {testing::ref("p", "a::x")})}),
                       module("b", {testing::ref("p", "a")})}),
         package("q", {module("c", {testing::ref("p", "b")})})}};
    const std::string text = to_json_compact(workspace);
    PageSession session;
    Result<std::uint32_t> handle = session.load_page(scan_page(text), -1);
    ASSERT_TRUE(handle) << handle.message();
    struct View {
        double depth;
        bool issues_only;
        std::string selected;
        std::string shown;
    };
    const std::vector<View> views = {
        {2, true, "[]", "[]"},
        {1, true, "[]", "[]"},
        {0, true, "[]", "[]"},
        {1, true, "[]",
         R"([{"name":"p","children":[{"name":"a","children":[{"name":"x"},{"name":"y"}]},{"name":"b"}]}])"},
        {1, true, R"(["p"])", "[]"},
        {2, false, "[]", "[]"},
        {1, true, "[]", "[]"},
    };
    std::uint32_t generation = 0;
    for (const View& view : views) {
        PageGraphRequest asked = request(view.depth, view.shown);
        asked.issues_only = view.issues_only;
        asked.selected_packages_json = view.selected;
        const nlohmann::json slim = parse(session.graph(*handle, ++generation, asked));
        nlohmann::json full = nlohmann::json::parse(
            *process_workspace_data(text, view.depth, kEdges, view.selected, view.issues_only, kScriptNoLimit,
                                    kScriptNoLimit, "[]", view.shown, true, true));
        for (nlohmann::json& edge : full["elements"]["edges"]) edge["data"].erase("dependency_details");
        EXPECT_EQ(slim["elements"], full["elements"]) << "view " << generation;
        EXPECT_EQ(slim["tangle_count"], full["circular_dependencies"].size()) << "view " << generation;
    }
}

// Every drawn edge carries the status of the dependencies it stands for, and the keys of
// those that changed, however the drawing aggregates them: here the target package is
// opened while the source stays closed, so no drawn edge has the ends of a comparison
// key. An unchanged dependency gives no key.
TEST(PageSession, ReviewStatusThroughTheDrawingsAggregation) {
    PageSession session;
    const std::string statuses =
        R"({"app::ui=>my-lib::engine":"added","app::ui=>my-lib::db":"removed","app=>x":"unchanged"})";
    Result<std::uint32_t> handle = session.load_page(
        R"({"diff":{"union":)" + workspace_text() + R"(,"node_status":{},"edge_status":)" + statuses + "}}", -1);
    ASSERT_TRUE(handle) << handle.message();

    struct Case {
        const char* name;
        double depth;
        std::string shown;
        std::vector<std::string> expected;  // "source -> target: status keys" by node path
    };
    const Case cases[] = {
        {"packages only: one edge for both",
         0,
         "[]",
         {"app -> my-lib: changed app::ui=>my-lib::db app::ui=>my-lib::engine"}},
        {"target opened",
         0,
         R"([{"name":"app"},{"name":"my-lib","children":[{"name":"engine"},{"name":"db"}]}])",
         {"app -> my-lib::db: removed app::ui=>my-lib::db", "app -> my-lib::engine: added app::ui=>my-lib::engine"}},
        {"both opened",
         1,
         "[]",
         {"app::ui -> my-lib::db: removed app::ui=>my-lib::db",
          "app::ui -> my-lib::engine: added app::ui=>my-lib::engine"}},
    };
    for (const Case& c : cases) {
        const nlohmann::json graph = parse(session.graph(*handle, 1, request(c.depth, c.shown)));
        std::map<std::string, std::string> path_of;
        for (const auto& node : graph["elements"]["nodes"])
            path_of[node["data"]["id"]] = node["data"].value("module_path", "");
        std::vector<std::string> seen;
        for (const auto& edge : graph["elements"]["edges"]) {
            const std::string id = edge["data"]["id"];
            std::string line = path_of[edge["data"]["source"]] + " -> " + path_of[edge["data"]["target"]] + ": " +
                               graph["review"].value(id, std::string("none"));
            for (const auto& key : graph["review_keys"].value(id, nlohmann::json::array()))
                line += " " + key.get<std::string>();
            seen.push_back(line);
        }
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, c.expected) << c.name;
    }
}

// The page data as the page reads it: the union on a review page, else the workspace;
// a tab of a grouped page is one group's packages with the statuses of their edges.
TEST(PageSession, LoadsWhatThePageShows) {
    const std::string ws = workspace_text();
    const std::string grouped = R"({"roots":[{"name":"rust","kind":"Workspace","children":)" +
                                ws.substr(ws.find('['), ws.rfind(']') - ws.find('[') + 1) +
                                R"(},{"name":"go","kind":"Workspace","children":[{"name":"svc","kind":"Package"}]}]})";
    const std::string statuses = R"({"app::ui=>my-lib::engine":"added","svc=>app":"removed"})";
    const std::string review_page =
        R"({"diff":{"union":)" + grouped + R"(,"edge_status":)" + statuses + R"(},"workspace":{"roots":[]}})";

    struct Case {
        const char* name;
        std::string data;
        int group;
        std::string expected;  // packages and the review of the graph at depth 1, or the error
    };
    const Case cases[] = {
        {"scan page", scan_page(ws), -1, "app my-lib |"},
        {"review page, first group", review_page, 0, "app my-lib | added"},
        {"review page, second group", review_page, 1, "svc |"},
        {"no such group", review_page, 2, "No group 2 in the page data"},
        {"no workspace", R"({"config":null})", -1, "The page data holds no workspace"},
        {"not JSON", "{", -1, "Invalid page data JSON"},
    };
    for (const Case& c : cases) {
        PageSession session;
        Result<std::uint32_t> handle = session.load_page(c.data, c.group);
        if (!handle) {
            EXPECT_EQ(handle.message().substr(0, c.expected.size()), c.expected) << c.name;
            continue;
        }
        const nlohmann::json graph = parse(session.graph(*handle, 1, request(1)));
        std::string seen;
        for (const auto& node : graph["elements"]["nodes"])
            if (node.value("classes", "") == "package") seen += node["data"]["name"].get<std::string>() + " ";
        seen += "|";
        for (const auto& [edge, status] : graph["review"].items()) seen += " " + status.get<std::string>();
        EXPECT_EQ(seen, c.expected) << c.name;
    }
}

// The metrics measure the blocks the page draws: the packages alone until one is
// opened, then its modules too; a hidden block is not measured.
TEST(PageSession, MetricsMeasureWhatTheShownTreeDraws) {
    PageSession session;
    Result<std::uint32_t> handle = session.load_page(scan_page(workspace_text()), -1);
    ASSERT_TRUE(handle) << handle.message();
    const std::string closed = R"([{"name":"app","children":[]},{"name":"my-lib","children":[]}])";
    const std::string lib_open =
        R"([{"name":"app","children":[]},{"name":"my-lib","children":[{"name":"engine"},{"name":"db"}]}])";
    const std::string db_hidden =
        R"([{"name":"app","children":[]},{"name":"my-lib","children":[{"name":"engine"},{"name":"db","isSelected":false}]}])";
    const struct {
        const char* name;
        std::string shown;
        std::string selected;
        std::uint64_t packages;
        std::uint64_t modules;
    } cases[] = {
        {"packages only", closed, "[]", 2, 0},
        {"one package opened", lib_open, "[]", 2, 2},
        {"a hidden module", db_hidden, "[]", 2, 1},
        {"one package selected", lib_open, R"(["app"])", 1, 0},
    };
    for (const auto& c : cases) {
        const nlohmann::json m = parse(session.metrics(*handle, c.selected, kScriptNoLimit, kScriptNoLimit, c.shown));
        EXPECT_EQ(m["package_count"], c.packages) << c.name;
        EXPECT_EQ(m["module_count"], c.modules) << c.name;
    }
    const Result<std::string> bad = session.metrics(*handle, "[]", kScriptNoLimit, kScriptNoLimit, "{");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.message().rfind("Invalid shown blocks JSON: ", 0), 0u) << bad.message();
}

}  // namespace
}  // namespace quillmesh::core
