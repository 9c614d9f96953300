#include "core/validation/cycle_check.hpp"

#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/validation/tangle_test_support.hpp"

namespace quillmesh::core {
namespace {

using namespace testing_support;  // NOLINT(google-build-using-namespace): the fixtures of these tests

TEST(PathStartsWith, Table) {
    struct Case {
        const char* path;
        const char* prefix;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"p::ab", "p::a", false}, {"p::a::b", "p::a", true},     {"p", "p::a", false},
        {"p::a", "p::a", true},   {"my_pkg::a", "my-pkg", true}, {"P::a", "p", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_starts_with(c.path, c.prefix), c.expected) << c.path << " / " << c.prefix;
}

TEST(BuildDependencyEdges, PreOrderWithPackagesInTheirOwnSpelling) {
    const Workspace ws = workspace_of({
        package("p",
                {block("a", {ref("p", "b"), ref("p", std::nullopt), ref("q", std::nullopt), ref("serde", "x")},
                       {block("x", {ref("q_q", "m")})}),
                 block("b", {ref("p", "a")})},
                {ref("q", std::nullopt)}),
        package("q-q", {}),
        package("q", {}),
    });
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"p::a", "p::b"}, {"p::a", "q"}, {"p::a::x", "q-q::m"}, {"p::b", "p::a"}};
    EXPECT_EQ(build_dependency_edges(ws), expected);
}

TEST(WouldCreateCycle, Table) {
    struct Case {
        const char* label;
        Workspace ws;
        std::string from;
        std::string to;
        CycleVerdict expected;
    };
    const std::vector<Case> cases = {
        {"same node", workspace_of({}), "p::a", "p::a", {true, {"p::a"}}},
        {"same node, '-' and '_'", workspace_of({}), "my-pkg::a", "my_pkg::a", {true, {"my_pkg::a"}}},
        {"an edge leaving the target lands inside the source",
         workspace_of({package("p", {block("a", {}, {block("y")}), block("b", {}, {block("x", {ref("p", "a::y")})})})}),
         "p::a",
         "p::b",
         {true, {"p::b", "p::a::y"}}},
        {"two hops",
         workspace_of({package("p", {block("a"), block("b", {ref("p", "c")}), block("c", {ref("p", "a")})})}),
         "p::a",
         "p::b",
         {true, {"p::b", "p::c", "p::a"}}},
        {"no way back",
         workspace_of({package("p", {block("a", {ref("p", "b")}), block("b")})}),
         "p::a",
         "p::b",
         {false, {}}},
        {"the reached target contains the source",
         workspace_of({package("p", {block("a", {}, {block("x")}), block("b", {ref("p", "a")})})}),
         "p::a::x",
         "p::b",
         {true, {"p::b", "p::a"}}},
        {"one contains the other: the search runs",
         workspace_of({package("p", {block("a", {ref("p", "b")}), block("b")})}),
         "p",
         "p::a",
         {true, {"p::a", "p::b"}}},
        {"one contains the other, nothing reached",
         workspace_of({package("p", {block("a")})}),
         "p",
         "p::a",
         {false, {}}},
        {"'_' spelling reaches a '-' package and is expanded by segments",
         workspace_of(
             {package("my-pkg", {block("m", {ref("q", "n")})}), package("q", {block("n", {ref("my_pkg", "m")})})}),
         "q::n",
         "my-pkg",
         {true, {"my-pkg", "q::n"}}},
        {"through the other package's '_' form",
         workspace_of({package("my-pkg", {block("m", {ref("r", std::nullopt)})}),
                       package("q", {block("n", {ref("my_pkg", "m")})}), package("r", {block("z", {ref("q", "n")})})}),
         "q",
         "r",
         {true, {"r", "q::n"}}},
        {"the closing path names a package as the package names itself",
         workspace_of({package("p-p", {block("a", {ref("q", "y")}), block("z")}),
                       package("q", {block("y", {ref("p_p", "z")})})}),
         "p-p::z",
         "p-p::a",
         {true, {"p-p::a", "q::y", "p-p::z"}}},
        {"ties go to the first edge of the earliest expansion",
         workspace_of({package("p", {block("a"), block("b", {ref("p", "d"), ref("p", "c")}),
                                     block("c", {ref("p", "a")}), block("d", {ref("p", "a")})})}),
         "p::a",
         "p::b",
         {true, {"p::b", "p::d", "p::a"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(would_create_cycle(c.ws, c.from, c.to), c.expected) << c.label;
}

}  // namespace
}  // namespace quillmesh::core

namespace quillmesh::core {
namespace {

// The search as plainly described: every expansion tests every edge of the list.
CycleVerdict plain_would_create_cycle(const Workspace& ws, const std::string& from, const std::string& to) {
    auto segments = [](const std::string& s) {
        std::size_t n = 1;
        for (std::size_t pos = s.find("::"); pos != std::string::npos; pos = s.find("::", pos + 2)) ++n;
        return n;
    };
    if ((path_starts_with(from, to) || path_starts_with(to, from)) && segments(from) == segments(to))
        return {true, {to}};
    const auto edges = build_dependency_edges(ws);
    std::map<std::string, std::optional<std::string>> predecessor{{to, std::nullopt}};
    std::deque<std::string> queue{to};
    while (!queue.empty()) {
        const std::string cur = queue.front();
        queue.pop_front();
        for (const auto& [src, dst] : edges) {
            if (!path_starts_with(src, cur) || predecessor.count(dst)) continue;
            predecessor[dst] = cur;
            if (path_starts_with(dst, from) || path_starts_with(from, dst)) {
                std::vector<std::string> path{dst};
                for (auto x = predecessor[dst]; x; x = predecessor[*x]) path.push_back(*x);
                return {true, std::vector<std::string>(path.rbegin(), path.rend())};
            }
            queue.push_back(dst);
        }
    }
    return {};
}

TEST(WouldCreateCycle, AgreesWithThePlainSearchOnGeneratedWorkspaces) {
    std::uint32_t seed = 12345;
    auto next = [&](std::uint32_t bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    const Names packages{"p", "my-q", "r"};
    const Names spellings{"p", "my_q", "my-q", "r", "ext"};
    const Names modules{"a", "b", "a::x", "b::y", "c"};
    std::size_t loops = 0, longer = 0;
    for (int round = 0; round < 60; ++round) {
        Workspace ws;
        std::vector<std::string> paths;
        for (const auto& name : packages) {
            std::vector<BuildingBlock> children;
            for (const char* top : {"a", "b", "c"}) {
                std::vector<DependencyReference> refs;
                for (std::uint32_t k = next(3); k > 0; --k) {
                    const auto& pkg = spellings[next(spellings.size())];
                    refs.push_back(
                        ref(pkg == "p" || pkg == "r" || next(2) ? pkg : name,
                            next(4) ? std::optional<std::string>(modules[next(modules.size())]) : std::nullopt));
                }
                std::vector<BuildingBlock> inner;
                if (next(2)) inner.push_back(block(next(2) ? "x" : "y", {ref(name, modules[next(modules.size())])}));
                children.push_back(block(top, refs, std::move(inner)));
                paths.push_back(name + "::" + top);
            }
            ws.roots.push_back(package(name, std::move(children)));
            paths.push_back(name);
        }
        paths.push_back("my_q::a::x");
        for (int q = 0; q < 10; ++q) {
            const std::string& from = paths[next(paths.size())];
            const std::string& to = paths[next(paths.size())];
            const CycleVerdict verdict = would_create_cycle(ws, from, to);
            EXPECT_EQ(verdict, plain_would_create_cycle(ws, from, to))
                << "round " << round << ": " << from << " -> " << to;
            loops += verdict.creates_cycle;
            longer += verdict.closing_path.size() > 2;
        }
    }
    // The generated cases must exercise real searches, not only trivial answers.
    EXPECT_GT(loops, 100u);
    EXPECT_GT(longer, 20u);
}

}  // namespace
}  // namespace quillmesh::core
