/*
 * Drives the C# scan stage by stage: solution and project files, discovery of projects, parsing of
 * sources, resolution of usings, and last whole scans. The solution, source and using tests work
 * on strings in memory, while the others build a temporary folder tree and run on its real paths.
 * Small helpers flatten results to short strings, so one comparison checks names, paths, order and
 * duplicates together. In the full scan the stages meet: the namespaces declared by one project's
 * files decide what a using in another refers to.
 */
#include "scanner/csharp/csharp_scanner.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/log_test_support.hpp"
#include "scanner/csharp/module_scanner.hpp"
#include "scanner/csharp/package_finder.hpp"
#include "scanner/temp_tree_test_support.hpp"

namespace quillmesh::scanner::csharp {
namespace {

using core::BuildingBlock;
using testing::LogCapture;
using testing::TempTree;

// Joins package, module path and item with bars. A missing module path shows as "-", which tells
// it from an empty one: "|-|Json" has no package, no path and the item Json.
std::string describe(const core::DependencyReference& reference) {
    return reference.package + "|" + reference.module_path.value_or("-") + "|" + reference.item;
}

std::vector<std::string> describe_all(const std::vector<core::DependencyReference>& references) {
    std::vector<std::string> out;
    for (const auto& reference : references) out.push_back(describe(reference));
    return out;
}

TEST(CSharpSolutions, ProjectLists) {
    const std::string sln =
        "Microsoft Visual Studio Solution File\n"
        "Project(\"{FAE04EC0-301F-11D3-BF4B-00C04F79EFBC}\") = \"App\", \"src\\App\\App.csproj\", \"{1}\"\n"
        "EndProject\n"
        "Project(\"{2150E333-8FDC-42A3-9474-1A3956D46DE8}\") = \"src\", \"src\", \"{2}\"\n"
        "  Project(\"{FAE04EC0}\") = \"Indented\", \"x\\X.csproj\", \"{3}\"\n";
    // One of three entries is left: the folder "src" names no .csproj file, and the last entry
    // does not start its line. Backslashes come back as "/", so the paths work on any platform.
    EXPECT_EQ(parse_solution_projects(sln), std::vector<std::string>{"src/App/App.csproj"});
    const std::string slnx =
        "<Solution>\n  <Folder Name=\"/src/\">\n    <Project Path=\"src\\Core\\Core.csproj\" />\n"
        "    <Project Path = \"tests/T.csproj\"/>\n  </Folder>\n</Solution>\n";
    // Blanks around the "=" of the attribute are accepted, and the path of a Folder element is not
    // taken for a project.
    EXPECT_EQ(parse_slnx_projects(slnx), (std::vector<std::string>{"src/Core/Core.csproj", "tests/T.csproj"}));
}

TEST(CSharpProjects, ReferencesOfAProjectFile) {
    TempTree tree;
    tree.write("src/App/App.csproj",
               "<Project Sdk=\"Microsoft.NET.Sdk\">\n<ItemGroup>\n"
               "<ProjectReference Include=\"..\\Core\\Core.csproj\" />\n"
               "<PackageReference Include=\"Acme.Logging\" Version=\"1.0\" />\n"
               "<PackageReference Include=\" Core \" />\n"
               "<ProjectReference Include=\"..\\Core\\Core.csproj\" />\n"
               "</ItemGroup>\n</Project>\n");
    Result<BuildingBlock> block = read_csproj_project(tree / "src/App/App.csproj", tree.root());
    ASSERT_TRUE(block.ok()) << block.message();
    EXPECT_EQ(block->name, "App");
    EXPECT_EQ(block->path, "src/App");
    // Four references give two dependencies. The project path is cut down to its file stem, Core;
    // " Core " is trimmed to the same name, so it and the repeated project reference add nothing.
    EXPECT_EQ(describe_all(block->dependencies),
              (std::vector<std::string>{"Core|-|Core", "Acme.Logging|-|Acme.Logging"}));
}

// Shows each project as name@path, in the order found, so a comparison also fixes the order.
std::vector<std::string> names_and_paths(const std::vector<CSharpProject>& projects) {
    std::vector<std::string> out;
    for (const CSharpProject& p : projects) out.push_back(p.block.name + "@" + p.block.path);
    return out;
}

// Three trees cover the search: a solution with a usable project, a solution without one, and a
// tree with neither solution nor project.
TEST(CSharpDiscovery, SolutionFirstThenTheWalk) {
    {
        TempTree tree;
        tree.write("B.sln",
                   "Project(\"{X}\") = \"App\", \"App\\App.csproj\", \"{1}\"\n"
                   "Project(\"{X}\") = \"App\", \"App\\App.csproj\", \"{1}\"\n"
                   "Project(\"{X}\") = \"Gone\", \"Gone\\Gone.csproj\", \"{1}\"\n"
                   "Project(\"{X}\") = \"Out\", \"..\\Out\\Out.csproj\", \"{1}\"\n");
        // The .sln is used although A.slnx sorts before B.sln: Other exists on disk, yet it is not
        // in the result.
        tree.write("A.slnx", "<Project Path=\"Other/Other.csproj\" />");
        tree.write("App/App.csproj", "<Project/>");
        tree.write("Other/Other.csproj", "<Project/>");
        // This project must exist, so that it is left out for lying outside the root and not for
        // being missing.
        tree.write("../Out/Out.csproj", "<Project/>");
        LogCapture log;
        Result<std::vector<CSharpProject>> projects = read_csharp_workspace(tree.root());
        ASSERT_TRUE(projects.ok()) << projects.message();
        EXPECT_EQ(names_and_paths(*projects), std::vector<std::string>{"App@App"});
        // Only Out is warned about; the missing Gone and the second App entry are passed over
        // silently.
        ASSERT_EQ(log.warnings().size(), 1u);
        EXPECT_NE(log.warnings()[0].find("outside the scan root, skipping"), std::string::npos);
        // Out was written beside the tree's root, not in it, so it is removed separately.
        std::filesystem::remove_all(tree.root().parent_path() / "Out");
    }
    {
        // A solution whose projects are all missing falls back to the walk, which
        // enters bin but not obj or hidden folders, and stops five levels down.
        TempTree tree;
        tree.write("App.sln", "Project(\"{X}\") = \"M\", \"Missing\\M.csproj\", \"{1}\"\n");
        tree.write("z/Z.csproj", "<Project/>");
        tree.write("a/A.csproj", "<Project/>");
        tree.write("bin/Tool/Tool.csproj", "<Project/>");
        tree.write("obj/Gen/Gen.csproj", "<Project/>");
        tree.write(".vs/V/V.csproj", "<Project/>");
        // Five.csproj is the fifth name on its path below the root and is found; Six.csproj is the
        // sixth and is not.
        tree.write("1/2/3/4/Five.csproj", "<Project/>");
        tree.write("1/2/3/4/5/Six.csproj", "<Project/>");
        Result<std::vector<CSharpProject>> projects = read_csharp_workspace(tree.root());
        ASSERT_TRUE(projects.ok()) << projects.message();
        // The order follows the paths (1, a, bin, z), not the order of writing, in which z came
        // first.
        EXPECT_EQ(names_and_paths(*projects),
                  (std::vector<std::string>{"Five@1/2/3/4", "A@a", "Tool@bin/Tool", "Z@z"}));
    }
    {
        TempTree tree;
        tree.write("readme.md", "");
        Result<std::vector<CSharpProject>> projects = read_csharp_workspace(tree.root());
        // Finding nothing is an error, not an empty list, and the message names the root searched.
        ASSERT_FALSE(projects.ok());
        EXPECT_EQ(projects.message(), "No .sln or .csproj found at " + tree.root().string());
    }
}

TEST(CSharpSources, NamespaceAndUsings) {
    struct Case {
        std::string source;
        std::string ns;
        std::vector<std::string> usings;
    };
    // In the first case the alias X stands for A.B, which the first line already names, so four
    // directives give three targets.
    const Case cases[] = {
        {"using A.B;\nusing static A.B.C;\nusing X = A.B;\nglobal using D;\nnamespace Acme.Core;\nclass K {}\n",
         "Acme.Core",
         {"A.B", "A.B.C", "D"}},
        {"namespace Outer { namespace Inner { class K {} } }\nnamespace Later {}\n", "Outer", {}},
        {"class NoNamespace {}\n", "default", {}},
        {"namespace Acme . Spaced\n{\n}\n", "Acme.Spaced", {}},
        // Directives inside namespace bodies, at any depth, in document order; a using
        // statement in a method body is none.
        {"namespace Outer {\n  using In.One;\n  namespace Inner {\n    using In.Two;\n  }\n"
         "  class K { void M() { using (var s = Open()) { } } }\n  using In.Three;\n}\n",
         "Outer",
         {"In.One", "In.Two", "In.Three"}},
        {"#if DEBUG\nusing Dbg.Tools;\n#endif\nclass K { string s = \"using Not.This;\"; }\n",
         "default",
         {"Dbg.Tools"}},
        // The first declaration in document order, past the word in comments, strings
        // and longer names.
        {"// namespace Fake\nclass namespaceHolder { string s = \"namespace Str\"; }\nnamespace Real.One { }\n"
         "namespace Two { }\n",
         "Real.One",
         {}},
        {"using A; using B; class K { } namespace Last;", "Last", {"A", "B"}},
    };
    for (const Case& c : cases) {
        const ParsedFile parsed = parse_file(c.source);
        // A nested namespace does not lengthen the name: Inner within Outer gives "Outer". A file
        // that declares none gives "default".
        EXPECT_EQ(parsed.ns, c.ns) << c.source;
        EXPECT_EQ(parsed.usings, c.usings) << c.source;
    }
}

TEST(CSharpSources, UsingResolution) {
    PackageOwners owners;
    // Ownership goes by whole segments: Acme.Core does not own Acme.Coreutils, though the text
    // begins the same.
    owners.declare("Acme.Core", "Core");
    owners.declare("Acme.Core.Text", "Core");
    owners.declare("Acme.App", "App");
    // Tools declares no namespace here, so only its unit name can match.
    // Microsoft.Extensions.Tools.X reaches it that way, which also shows that Microsoft usings are
    // not dropped as System ones are.
    const std::vector<std::string> units = {"Core", "App", "Tools"};
    // A namespace no project owns gives a reference to no package, with the last
    // segment as item only when it names a type; System gives none.
    const std::vector<std::string> usings = {
        "Acme.Core.Text", "System.Linq", "Vendor.Json", "Acme.Coreutils", "Microsoft.Extensions.Tools.X",
        "Acme.App",       "Vendor.json", "System"};
    // Eight usings give six references, since System.Linq and System are skipped. Vendor.Json and
    // Vendor.json differ only in the item: the lowercase last segment is not taken for a type.
    EXPECT_EQ(describe_all(convert_usings_to_dependencies(usings, units, owners)),
              (std::vector<std::string>{"Core|Acme::Core::Text|Text", "|-|Json", "|-|Coreutils",
                                        "Tools|Microsoft::Extensions::Tools::X|X", "App|Acme::App|App", "|-|"}));
}

TEST(CSharpScan, ProjectsNamespacesAndClassFiles) {
    TempTree tree;
    // Plugin's folder lies inside Core's, so its files could be counted twice if Core did not stop
    // at it.
    tree.write("Acme.sln",
               "Project(\"{X}\") = \"App\", \"src\\App\\App.csproj\", \"{1}\"\n"
               "Project(\"{X}\") = \"Core\", \"src\\Core\\Core.csproj\", \"{2}\"\n"
               "Project(\"{X}\") = \"Plugin\", \"src\\Core\\Plugin\\Plugin.csproj\", \"{3}\"\n");
    tree.write("src/App/App.csproj", "<PackageReference Include=\"Newtonsoft.Json\" />");
    // App comes before Core in the solution, yet this using needs Core's namespace, so all files
    // must be parsed before any using is resolved.
    tree.write("src/App/Program.cs", "using Acme.Core.Text;\nusing System;\nnamespace Acme.App;\nclass P {}\n");
    tree.write("src/App/Form1.Designer.cs", "class D {}\n");
    tree.write("src/App/Model.g.cs", "class G {}\n");
    // The generated ending is ".AssemblyInfo.cs" with its leading dot, so a file named just
    // AssemblyInfo.cs is still scanned.
    tree.write("src/App/Properties/AssemblyInfo.cs", "// info\n[assembly: X]\n");
    tree.write("src/App/bin/Debug/Copy.cs", "class C {}\n");
    tree.write("src/App/obj/Gen.cs", "class O {}\n");
    tree.write("src/Core/Core.csproj", "<Project/>");
    tree.write("src/Core/Text/Strings.cs", "namespace Acme.Core.Text\n{\n    class Strings {}\n}\n");
    tree.write("src/Core/Plugin/Plugin.csproj", "<ProjectReference Include=\"..\\Core.csproj\" />");
    tree.write("src/Core/Plugin/Hook.cs", "using Acme.Core.Text;\nnamespace Acme.Plugin;\nclass Hook {}\n");
    Result<core::Workspace> scanned = scan_csharp_workspace(tree.root(), ScanConfig{});
    ASSERT_TRUE(scanned.ok()) << scanned.message();
    // The roots keep the order of the solution, which the indexes below rely on.
    ASSERT_EQ(scanned->roots.size(), 3u);
    const BuildingBlock& app = scanned->roots[0];
    EXPECT_EQ(app.name, "App");
    // The package reference is reported (a scan drops it); the using of Core's
    // namespace adds Core.
    EXPECT_EQ(describe_all(app.dependencies),
              (std::vector<std::string>{"Newtonsoft.Json|-|Newtonsoft.Json", "Core|-|Core"}));
    std::vector<std::string> top;
    for (const BuildingBlock& c : app.children) top.push_back(c.name + "@" + c.path);
    EXPECT_EQ(top, (std::vector<std::string>{"Acme@src/App/Acme", "default@src/App/default"}));
    ASSERT_EQ(app.children[0].children.size(), 1u);
    // The namespace Acme.App becomes two nested blocks, so the path down is Acme, App, then the
    // class file Program.
    const BuildingBlock& program = app.children[0].children[0].children[0];
    EXPECT_EQ(program.path, "src/App/Acme/App/Program");
    EXPECT_EQ(program.loc, 4u);
    // The designer file, the .g.cs file and those under bin and obj declare no namespace either,
    // so any of them let through would appear here beside AssemblyInfo.
    ASSERT_EQ(app.children[1].children.size(), 1u);
    EXPECT_EQ(app.children[1].children[0].name, "AssemblyInfo");
    // Program.cs gives 4 lines and AssemblyInfo.cs 1, as its comment line does not count.
    EXPECT_EQ(app.loc, 5u);

    // The nested project is scanned once, as itself.
    const BuildingBlock& core = scanned->roots[1];
    // Strings.cs alone has 4 lines; with Plugin's Hook.cs the sum would be 7.
    EXPECT_EQ(core.loc, 4u);
    const BuildingBlock& plugin = scanned->roots[2];
    EXPECT_EQ(plugin.path, "src/Core/Plugin");
    EXPECT_EQ(plugin.loc, 3u);
    // The project reference and the using both lead to Core, which is listed once.
    EXPECT_EQ(describe_all(plugin.dependencies), std::vector<std::string>{"Core|-|Core"});
}

TEST(CSharpScan, BuildOutputIsJudgedBelowTheScanRootOnly) {
    TempTree outer;
    // The scan root itself lies under a folder named bin, which would exclude every file if the
    // whole path were judged.
    outer.write("bin/repo/App.csproj", "<Project/>");
    outer.write("bin/repo/A.cs", "class A {}\n");
    Result<core::Workspace> scanned = scan_csharp_workspace(outer / "bin/repo", ScanConfig{});
    ASSERT_TRUE(scanned.ok()) << scanned.message();
    ASSERT_EQ(scanned->roots.size(), 1u);
    EXPECT_EQ(scanned->roots[0].loc, 1u);
    // Neither path was written to disk: the check compares names only.
    EXPECT_TRUE(is_build_output(outer / "bin/repo/obj/x.cs", outer / "bin/repo"));
    // The match is case-sensitive, so "Bin" is an ordinary folder.
    EXPECT_FALSE(is_build_output(outer / "bin/repo/Bin/x.cs", outer / "bin/repo"));
}

TEST(CSharpScanner, WorkspaceRootNeedsASolution) {
    TempTree tree;
    tree.write("p/P.csproj", "");
    tree.write("s/S.slnx", "");
    const CSharpScanner scanner;
    // A project file alone does not make a workspace root, although a scan started there would
    // find the project by walking.
    EXPECT_FALSE(scanner.is_workspace_root(tree / "p"));
    // S.slnx is empty; its extension is enough.
    EXPECT_TRUE(scanner.is_workspace_root(tree / "s"));
}

}  // namespace
}  // namespace quillmesh::scanner::csharp
