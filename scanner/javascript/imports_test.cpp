/*
 * Checks how import specifiers become references, from the single-specifier functions up to
 * extraction from whole texts. A fixture builds a small package on disk and hands its directory
 * and package sets to the code through an ImportContext, so directory lookups run against real
 * files. Table tests feed specifiers straight to the parse, normalize and strip functions. The
 * extraction tests derive from the same fixture, parse source snippets, and compare the resulting
 * references, their order and their locations. The last group pins when long statements, module
 * paths and package names are repeated whole in each reference and when they are cut.
 */
#include "scanner/javascript/imports.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/temp_tree_test_support.hpp"
#include "scanner/text.hpp"

namespace quillmesh::scanner::javascript {
namespace {

using core::DependencyReference;
using testing::TempTree;

// Package web with src/routes/page.svelte importing; workspace packages web and
// @team/ui; lodash-es declared as a dependency.
class JsImportResolution : public ::testing::Test {
protected:
    // Only src/lib/api and the package root hold an index file, so only those directories gain
    // "::index". The members below are already initialised when this body runs.
    JsImportResolution() {
        tree_.write("web/src/lib/api/index.ts", "export const fetchAll = 1;\n");
        tree_.write("web/src/lib/stores/user.ts");
        tree_.write("web/index.ts");
    }
    // The result holds views and references into the fixture and into `qualified`, so it must not
    // outlive either. `directories` stays null, which sends index lookups to the files written
    // above.
    ImportContext context(std::string_view qualified = "web::src::routes::page") const {
        return ImportContext{qualified, "web", workspace_, outside_, "src/routes/page.svelte", package_dir_};
    }

    // Must stay declared before package_dir_, whose initialiser uses it: members are initialised
    // in declaration order.
    TempTree tree_;
    std::filesystem::path package_dir_ = tree_ / "web";
    std::set<std::string> workspace_{"web", "@team/ui"};
    std::set<std::string> outside_{"lodash-es"};
};

// An absent module_path stands for an outside package, where no module inside it is known; it
// differs from an empty string.
struct Expected {
    std::string package;
    std::optional<std::string> module_path;
    std::string item;
};

// ASSERT_TRUE leaves only this helper when there is no reference, which keeps the dereferences
// below from touching an empty optional while the caller goes on to its next case.
void expect_reference(const std::optional<DependencyReference>& got, const Expected& want) {
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->package, want.package);
    EXPECT_EQ(got->module_path, want.module_path);
    EXPECT_EQ(got->item, want.item);
}

TEST_F(JsImportResolution, ClassificationAndResolutionTables) {
    struct Case {
        std::string specifier;
        std::optional<std::string> item;  // none: derived from the specifier
        Expected want;
    };
    // Worked case: from src::routes::page, "../lib/api" starts in src::routes, climbs to src and
    // reaches src::lib::api; that directory holds index.ts, so "::index" is added, and an
    // underived item is then the last segment, "index". Workspace packages keep the rest of the
    // specifier with its slashes ("forms/Input"), whereas outside packages drop the module path
    // and use the rest as the item. A scoped name takes two segments as its package, and a
    // trailing "index" of an outside package counts as "default".
    const std::vector<Case> cases = {
        {"./Header.svelte", "default", {"web", "src::routes::Header", "default"}},
        {"../lib/api", "fetchAll", {"web", "src::lib::api::index", "fetchAll"}},
        {"../lib/api", std::nullopt, {"web", "src::lib::api::index", "index"}},
        {"../../../../x", std::nullopt, {"web", "x", "x"}},  // ".." stops at the package directory
        {"./styles.css", std::nullopt, {"web", "src::routes::styles.css", "styles.css"}},
        {"$lib", "x", {"web", "lib::index", "x"}},
        {"$lib", std::nullopt, {"web", "lib::index", "default"}},
        {"$lib/stores/user", "user", {"web", "lib::stores::user", "user"}},
        {"$lib/../../../outside", std::nullopt, {"web", "outside", "outside"}},
        {"~/utils/date.ts", std::nullopt, {"web", "utils::date", "date"}},
        {"@/utils/date.ts", "d", {"web", "utils::date", "d"}},
        {"~/../../etc/passwd", std::nullopt, {"web", "etc::passwd", "passwd"}},
        {"@team/ui", "Button", {"@team/ui", "index", "Button"}},
        {"@team/ui", std::nullopt, {"@team/ui", "index", "default"}},
        {"@team/ui/forms/Input", "default", {"@team/ui", "forms/Input", "default"}},
        {"@team/ui/forms/Input", std::nullopt, {"@team/ui", "forms/Input", "forms/Input"}},
        {"@other/pkg/deep", std::nullopt, {"@other/pkg", std::nullopt, "deep"}},
        {"@other/pkg", "x", {"@other/pkg", std::nullopt, "x"}},
        {"@scope", std::nullopt, {"@scope", std::nullopt, "default"}},
        {"lodash-es/debounce", std::nullopt, {"lodash-es", std::nullopt, "debounce"}},
        {"left-pad/index", std::nullopt, {"left-pad", std::nullopt, "default"}},
        {"left-pad/index", "pad", {"left-pad", std::nullopt, "pad"}},
        {"web/lib/x", std::nullopt, {"web", "lib/x", "lib/x"}},
        {"react", "useState", {"react", std::nullopt, "useState"}},
        {"react", std::nullopt, {"react", std::nullopt, "default"}},
        {"web", std::nullopt, {"web", "index", "default"}},
        {"node:fs", std::nullopt, {"node:fs", std::nullopt, "default"}},
        {"", std::nullopt, {"", std::nullopt, "default"}},
    };
    const ImportContext cx = context();
    for (const Case& c : cases) {
        // Names the failing specifier, since all cases report from the same lines.
        SCOPED_TRACE(c.specifier);
        expect_reference(c.item ? parse_import_with_item(c.specifier, *c.item, cx) : parse_import_path(c.specifier, cx),
                         c.want);
    }
}

// A leading slash is refused whether or not an item is given, so callers of both functions have to
// handle an empty result.
TEST_F(JsImportResolution, AbsoluteSpecifierGivesNoReference) {
    EXPECT_FALSE(parse_import_path("/abs/file.js", context()).has_value());
    EXPECT_FALSE(parse_import_with_item("/abs/file.js", "x", context()).has_value());
}

// A compound suffix goes as one piece ("a.svelte.ts" gives "a"), but "index.d.ts" loses only
// ".ts". Matching is case-sensitive, ".cjs" is not a known suffix, and a name that is nothing but
// a suffix becomes empty.
TEST(StripJsExtensions, OneSourceSuffixExactly) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a.svelte.ts", "a"}, {"a.svelte.js", "a"}, {".svelte.ts", ""}, {"a.svelte", "a"}, {"a.vue", "a"},
        {"a.tsx", "a"},       {"a.jsx", "a"},       {"a.mts", "a"},     {"a.mjs", "a"},    {"index.d.ts", "index.d"},
        {"a.ts", "a"},        {"a.js", "a"},        {"a.css", "a.css"}, {"a.TS", "a.TS"},  {"a.cjs", "a.cjs"},
    };
    for (const auto& [name, stripped] : cases) EXPECT_EQ(strip_js_extensions(name), stripped) << name;
}

// The package and the file's own segment are dropped first: "web::src::lib::api" leaves src::lib,
// to which "./a" adds a. For "web::index" nothing is left, so the result has no leading "::".
TEST(JsNormalizeRelativePath, BaseIsTheImportingFilesDirectory) {
    EXPECT_EQ(normalize_relative_path("./a", "web::src::lib::api"), "src::lib::a");
    EXPECT_EQ(normalize_relative_path("../x/y.ts", "web::src::lib::api"), "src::x::y");
    EXPECT_EQ(normalize_relative_path("./a", "web::index"), "a");
    EXPECT_EQ(normalize_relative_path("../../a", "web::index"), "a");
    // Empty segments and "." are skipped, so doubled slashes leave no empty part in the module
    // path.
    EXPECT_EQ(normalize_relative_path(".//./a//b", "web::s::f"), "s::a::b");
    // ".." drops whole segments, also those of a folder whose name holds a colon.
    EXPECT_EQ(normalize_relative_path("../a", "web::x:::y::f"), "x::a");
    // Splitting runs from the left, so "x:::y" is x followed by ":y", and joining restores it
    // unchanged. Searching for the last "::" instead would leave "x:" after a climb and turn the
    // case above into "x:::a".
    EXPECT_EQ(normalize_relative_path("./a", "web::x:::y::f"), "x:::y::a");
    // The third ".." finds nothing to remove and is ignored; the later one removes a, leaving b.
    EXPECT_EQ(normalize_relative_path("../../../a/../b", "web::s::t::f"), "b");
    // A trailing ".." removes c and names the importing directory itself.
    EXPECT_EQ(normalize_relative_path("./c/..", "web::s::t::f"), "s::t");
    // The path starts inside lib, so the first ".." removes lib and the second has no effect.
    EXPECT_EQ(normalize_sveltekit_lib_path("../../x"), "x");
    EXPECT_EQ(normalize_sveltekit_lib_path("components/Button.svelte"), "lib::components::Button");
    EXPECT_EQ(extract_item_from_path("a::b::c"), "c");
    EXPECT_EQ(extract_item_from_path("plain"), "plain");
}

// The result carries no file suffix, so b gives the same "b::index" whichever of its two index
// files is found. A directory without an index file, a plain file and a missing path come back
// unchanged, and the empty path means the package directory itself, giving "index" without a
// leading "::".
TEST(JsResolveToIndex, FirstIndexFileInTheFixedOrder) {
    TempTree tree;
    tree.write("p/a/index.vue");
    tree.write("p/b/index.svelte");
    tree.write("p/b/index.js");
    tree.write("p/c/readme.md");
    tree.write("p/d.ts");
    tree.write("p/index.ts");
    const auto dir = tree / "p";
    EXPECT_EQ(resolve_to_index_if_directory("a", dir), "a::index");
    EXPECT_EQ(resolve_to_index_if_directory("b", dir), "b::index");
    EXPECT_EQ(resolve_to_index_if_directory("c", dir), "c");
    EXPECT_EQ(resolve_to_index_if_directory("d", dir), "d");
    EXPECT_EQ(resolve_to_index_if_directory("missing::x", dir), "missing::x");
    EXPECT_EQ(resolve_to_index_if_directory("", dir), "index");
}

// Extraction uses web::src::m as the importing module, so "./m" resolves to src::m, while
// locations still carry the fixture's file name.
class JsExtraction : public JsImportResolution {
protected:
    std::vector<DependencyReference> extract(std::string_view text, SourceGrammar grammar = SourceGrammar::TypeScript,
                                             std::uint64_t offset = 0) {
        return extract_imports_from_js_content(text, grammar, context("web::src::m"), offset);
    }
};

// Flattens each reference to "package|module|item", with "-" for no module path, so one vector
// comparison checks values, order and duplicates together.
std::vector<std::string> items(const std::vector<DependencyReference>& refs) {
    std::vector<std::string> out;
    for (const auto& r : refs) out.push_back(r.package + "|" + r.module_path.value_or("-") + "|" + r.item);
    return out;
}

TEST_F(JsExtraction, ImportForms) {
    using V = std::vector<std::string>;
    // A renamed import is recorded under its exported name: "c as d" gives c.
    EXPECT_EQ(items(extract("import a, { b, c as d } from './m';\n")),
              (V{"web|src::m|default", "web|src::m|b", "web|src::m|c"}));
    // A namespace import stands for the whole statement: the default binding beside it adds no
    // reference, and the item comes from the specifier.
    EXPECT_EQ(items(extract("import a, * as ns from './m';\n")), (V{"web|src::m|m"}));
    EXPECT_EQ(items(extract("import './styles.css';\n")), (V{"web|src::styles.css|styles.css"}));
    EXPECT_EQ(items(extract("import type { T } from \"react\";\n")), (V{"react|-|T"}));
    EXPECT_EQ(items(extract("import fs from 'fs'; import p from 'node:path';\n")),
              (V{"fs|-|default", "node:path|-|default"}));
    // Repeated imports are not merged, because each reference has its own location.
    EXPECT_EQ(items(extract("import x from 'dep';\nimport x2 from 'dep';\n")), (V{"dep|-|default", "dep|-|default"}));
    // Dynamic imports and globs come after the static imports, each group in order.
    EXPECT_EQ(items(extract("const p = import('./lazy/Page.vue');\nimport z from 'z';\n"
                            "const g = import.meta.glob('./pages/*.ts');\n")),
              (V{"z|-|default", "web|src::lazy::Page|Page", "web|src::pages|pages"}));
}

TEST_F(JsExtraction, FormsThatGiveNothing) {
    const char* sources[] = {
        "export { a } from './a';\nexport * from './b';\n",
        "const x = require('./x');\n",
        "import fs = require('fs');\n",
        "const m = import(`./pages/${name}`);\n",
        "import.meta.glob(['./a/*.ts', './b/*.ts']);\n",
        "import.meta.glob('./*.ts');\nimport.meta.glob('*.ts');\nimport.meta.glob('../*.ts');\n",
        "import.meta.glob('./pages/a.ts');\nother.glob('./pages/*.ts');\n",
        "import x from '/abs/x.js';\n",
    };
    for (const char* source : sources) {
        EXPECT_TRUE(extract(source).empty()) << source;
    }
}

TEST_F(JsExtraction, LocationsLinesAndStatements) {
    const std::string text =
        "// header\r\n"
        "import {\r\n"
        "  a,\r\n"
        "  b,\r\n"
        "} from './m';\r\n"
        "import x from 'x'; import y from 'y';\r\n"
        "const l = import('./lazy');\r\n";
    const auto refs = extract(text, SourceGrammar::TypeScript, 9);
    ASSERT_EQ(refs.size(), 5u);
    EXPECT_EQ(refs[0].location->file, "src/routes/page.svelte");
    EXPECT_EQ(refs[0].location->line, 11u);
    EXPECT_EQ(refs[0].location->statement, "import {\n  a,\n  b,\n} from './m';");
    EXPECT_EQ(refs[1].location->line, 11u);
    EXPECT_EQ(refs[2].location->line, 15u);
    EXPECT_EQ(refs[2].location->statement, "import x from 'x'; import y from 'y';");
    EXPECT_EQ(refs[3].location->statement, refs[2].location->statement);
    EXPECT_EQ(refs[4].location->line, 16u);
    EXPECT_EQ(refs[4].location->statement, "const l = import('./lazy');");
}

// The 605 references are 1 for a, 2 for b and c, 200 and 400 for the two long imports, then the
// dynamic import and the glob. They therefore sit at index 0, 1 to 2, 3 to 202, 203 to 602, 603
// and 604.
TEST_F(JsExtraction, StatementsOnAnOverlongLineCarryTheirOwnTextCutToTheBound) {
    // A minified bundle: every statement on one line far longer than the bound.
    const std::string filler = "const pad = [" + std::string(kStatementBound, '0') + "];";
    const auto names_of = [](int count) {
        std::string names;
        for (int i = 0; i < count; ++i) names += "  name" + std::to_string(i) + ",\n";
        return names;
    };
    const std::string text = "import a from './a'; " + filler + " import { b, c } from './b'; " +
                             "const l = import('./lazy'); import.meta.glob('./pages/*.ts');\n" + "import {\n" +
                             names_of(200) + "} from './many';\n" + "import {\n" + names_of(400) + "} from './more';\n";
    const auto refs = extract(text, SourceGrammar::JavaScript);
    ASSERT_EQ(refs.size(), 605u);
    EXPECT_EQ(refs[0].location->statement, "import a from './a';");
    EXPECT_EQ(refs[1].location->statement, "import { b, c } from './b';");
    EXPECT_EQ(refs[2].location->statement, refs[1].location->statement);
    // Spread over lines that together pass the bound on lines, and naming 200
    // items: an ordinary statement, whole in each of them.
    const std::string& many = refs[3].location->statement;
    EXPECT_EQ(many, "import {\n" + names_of(200) + "} from './many';");
    EXPECT_EQ(refs[3].location->line, 2u);
    EXPECT_EQ(refs[202].location->statement, many);
    // Past the bound on a statement's text, naming 400: cut to its share and marked.
    const std::string& more = refs[203].location->statement;
    // The share is divided by the number of references, so the 400 copies together hold at most
    // kStatementShare bytes plus their markers.
    EXPECT_EQ(more, ("import {\n" + names_of(400)).substr(0, kStatementShare / 400) + std::string(kStatementCutMarker));
    EXPECT_EQ(refs[602].location->statement, more);
    // On an overlong line a dynamic import keeps just the call, without the declaration around it.
    EXPECT_EQ(refs[603].location->statement, "import('./lazy')");
    EXPECT_EQ(refs[604].location->statement, "import.meta.glob('./pages/*.ts')");
}

// Cutting depends on length and count together: the same 800-folder path, 4693 bytes once joined,
// stays whole for 200 names and is cut for 400, while a short path stays whole even for 3000.
TEST_F(JsExtraction, AStatementsReferencesShareItsModulePathAndPackage) {
    // One specifier naming `names` items: a relative path of `depth` folders, or a
    // package name of `depth` bytes `letter`.
    struct Shape {
        const char* name;
        bool relative;
        int depth;
        int names;
        bool cut;
        char letter = 'p';
    };
    const Shape shapes[] = {
        {"an ordinary import", true, 2, 3, false},
        {"a long path naming a few items", true, 800, 2, false},
        {"a long path naming 200 items", true, 800, 200, false},
        {"a long path naming many items", true, 800, 400, true},
        {"a long package naming many items", false, 4000, 400, true},
        {"a long workspace package naming many items", false, 4000, 400, false, 'w'},
        {"a long declared dependency naming many items", false, 4000, 400, false, 'd'},
        {"a short path naming many items", true, 1, 3000, false},
    };
    // Names a manifest gives are whole in every reference.
    workspace_.insert(std::string(4000, 'w'));
    // Both inserts must come before the extractions below, which see the sets by reference. The
    // 'p' name is left out of both sets, so it is the one long package name that gets cut.
    outside_.insert(std::string(4000, 'd'));
    for (const Shape& shape : shapes) {
        std::string specifier = shape.relative ? "." : std::string(static_cast<std::size_t>(shape.depth), shape.letter);
        std::string module = "src";
        // The folders do not exist on disk, so no "::index" is added to the expected path.
        for (int i = 0; shape.relative && i < shape.depth; ++i) {
            specifier += "/d" + std::to_string(i);
            module += "::d" + std::to_string(i);
        }
        std::string text = "import { ";
        for (int i = 0; i < shape.names; ++i) text += (i == 0 ? "X" : ", X") + std::to_string(i);
        text += " } from '" + specifier + "';\n";
        const auto refs = extract(text, SourceGrammar::JavaScript);
        ASSERT_EQ(refs.size(), static_cast<std::size_t>(shape.names)) << shape.name;
        const std::string& whole = shape.relative ? module : specifier;
        const std::string expected = shape.cut
                                         ? whole.substr(0, kStatementShare / static_cast<std::size_t>(shape.names)) +
                                               std::string(kStatementCutMarker)
                                         : whole;
        for (const auto& r : refs) {
            EXPECT_EQ(shape.relative ? r.module_path.value_or("-") : r.package, expected) << shape.name;
            if (shape.relative) {
                EXPECT_EQ(r.package, "web") << shape.name;
            }
        }
        // The last item shows that the names themselves stay whole and in source order even when
        // the path is cut.
        EXPECT_EQ(refs.back().item, "X" + std::to_string(shape.names - 1)) << shape.name;
    }
}

// The comma in `<T,>` marks a generic arrow function, which TSX would otherwise read as the start
// of an element. The import after it is lost if either construct derails the parse.
TEST_F(JsExtraction, TsxImportsAfterJsxAreKept) {
    const std::string text =
        "import React from 'react';\n"
        "const e = <div className=\"a\">{1}</div>;\n"
        "const f = <T,>(x: T) => x;\n"
        "import { b } from './b';\n";
    EXPECT_EQ(items(extract(text, SourceGrammar::Tsx)), (std::vector<std::string>{"react|-|default", "web|src::b|b"}));
}

// The parser recovers from the broken middle line, so one syntax error must not discard the
// imports of the whole text.
TEST_F(JsExtraction, SyntaxErrorsKeepTheImportsAroundThem) {
    const std::string text = "import a from 'a';\nconst = = = ;\nimport b from 'b';\n";
    EXPECT_EQ(items(extract(text, SourceGrammar::JavaScript)),
              (std::vector<std::string>{"a|-|default", "b|-|default"}));
}

}  // namespace
}  // namespace quillmesh::scanner::javascript
