/*
 * Feeds short Python snippets through reading and classification and checks the references that
 * come out. The references helper does what a package scan does for one file: it builds an import
 * context and a classification context, reads the import texts and classifies each in turn. The
 * results are flattened to strings by show, so that the expected values fit into tables. The later
 * tests call classify_dependency directly, where the context itself is the point.
 */
#include "scanner/python/imports.hpp"

#include <gtest/gtest.h>

namespace quillmesh::scanner::python {
namespace {

// Written as package, module path and item; a "-" marks a reference without a module path, so it
// can't be confused with one whose path is empty.
std::string show(const core::DependencyReference& reference) {
    return reference.package + "|" + reference.module_path.value_or("-") + "|" + reference.item;
}

std::vector<std::string> references(std::string_view source, const std::string& subdirectory = "",
                                    std::set<std::string, std::less<>> root_modules = {},
                                    const std::string& own_module_name = "") {
    const std::filesystem::path tree_root = "/w/app";
    // Joining an empty subdirectory would leave a trailing separator on the path, so a file at the
    // top gets tree_root itself.
    const ImportContext where{subdirectory.empty() ? tree_root : tree_root / subdirectory, tree_root, "app"};
    ClassifyContext classify{"app", {"app", "lib"}, std::move(root_modules), own_module_name};
    std::vector<std::string> out;
    for (const std::string& text : read_import_texts(source, where))
        out.push_back(show(classify_dependency(text, classify)));
    return out;
}

TEST(PythonImports, StatementsAndTheirClassification) {
    struct Case {
        const char* source;
        std::string subdirectory;
        std::vector<std::string> expected;
        // The package's own folder app/ sits at the tree root beside docs/ and sub/.
        bool beside_own_folder = false;
    };
    // Relative texts are counted from the file's folder. In sub/, one dot reaches sub and two
    // reach the tree root, hence sub::x and y. For a file at the tree root, three dots climb past
    // it, so too_far is classified by its name as an outside package.
    const std::vector<Case> cases = {
        {"import a.b.c\nimport a.b as ab\n", "", {"a|-|*", "a|-|*"}},
        {"import lib.util.x\nfrom lib.util import x, y\n", "", {"lib|util::x|*", "lib|util|*"}},
        {"from . import x\n", "", {"app|x|*"}},
        {"from . import x\nfrom .. import y\n", "sub", {"app|sub::x|*", "app|y|*"}},
        {"from .models import M\n", "sub", {"app|sub::models|*"}},
        {"from . import *\n", "", {}},
        {"import os.path\nimport numpy\n", "", {"os|-|*", "numpy|-|*"}},
        {"import app\nimport app.core\n", "", {"app|-|*", "app|core|*"}},
        {"import x\nimport x\n", "", {"x|-|*", "x|-|*"}},
        {"from __future__ import annotations\n", "", {}},
        {"def f():\n    import json as j\n    from .deep.er import q\n", "sub", {"json|-|*", "app|sub::deep::er|*"}},
        {"from ... import too_far\n", "", {"too_far|-|*"}},
        // A relative import names the module it reaches below the tree root,
        // wherever the importing file lies: beside the own folder, in a folder
        // named like the package, or at the top.
        {"from .main import X\nfrom .. import conf\n", "docs/ex", {"app|docs::ex::main|*", "app|docs::conf|*"}, true},
        {"from .main import y\nfrom . import z\n", "app", {"app|app::main|*", "app|app::z|*"}, true},
        {"from . import x\nfrom .json import j\n", "", {"app|x|*", "app|json|*"}, true},
        {"from . import x\n", "sub/app", {"app|sub::app::x|*"}, true},
        {"from ..app import core\n", "sub/app", {"app|sub::app|*"}, true},
        {"from .. import up\nfrom ...x import y\n", "", {"up|-|*", "x|-|*"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " in " + c.subdirectory);
        EXPECT_EQ(c.beside_own_folder ? references(c.source, c.subdirectory, {"app", "docs", "sub"}, "app")
                                      : references(c.source, c.subdirectory),
                  c.expected);
    }
}

TEST(PythonImports, DynamicImportsFollowTheStatements) {
    // The call comes first in the source, yet its reference comes second.
    EXPECT_EQ(references("x = importlib.import_module('plugins.x')\nimport importlib\n"),
              (std::vector<std::string>{"importlib|-|*", "plugins|-|*"}));
    // The alias is bound below the call that uses it, so aliases must be gathered from the whole
    // file before calls are matched.
    EXPECT_EQ(references("m = load('late.mod')\nfrom importlib import import_module as load\n"),
              (std::vector<std::string>{"importlib|-|*", "late|-|*"}));
    // A relative string, an f-string, a variable and joined literals yield no reference; only the
    // import statement does.
    EXPECT_EQ(references("import importlib\nimportlib.import_module('.rel')\nimportlib.import_module(f'p{x}')\n"
                         "importlib.import_module(name)\nimportlib.import_module('a' 'b')\n"),
              (std::vector<std::string>{"importlib|-|*"}));
    EXPECT_EQ(references("import importlib\nf(importlib.import_module('lib.one'))\n"),
              (std::vector<std::string>{"importlib|-|*", "lib|one|*"}));
}

TEST(PythonImports, RootModulesBelongToThePackage) {
    // Both names are root modules, but the standard library is matched first, so os stays outside
    // the package.
    EXPECT_EQ(references("import utils.tools\nimport os\n", "", {"utils", "os"}),
              (std::vector<std::string>{"app|utils::tools|*", "os|-|*"}));
}

TEST(PythonImports, OwnDirectoryBesideTestsLeadsIntoItsModule) {
    ClassifyContext classify{"httpx", {"httpx"}, {"httpx", "tests"}, "httpx"};
    EXPECT_EQ(show(classify_dependency("httpx._models", classify)), "httpx|httpx::_models|*");
    EXPECT_EQ(show(classify_dependency("httpx", classify)), "httpx|httpx|*");
    EXPECT_EQ(show(classify_dependency("tests.conftest", classify)), "httpx|tests::conftest|*");
}

TEST(PythonImports, RenamingTheDirectoryNameToThePackageName) {
    // my_libx merely shares the prefix: a match has to end at a dot or at the end of the text.
    std::vector<std::string> imports{"my_lib", "my_lib.core", "my_libx", "other"};
    rename_imports(imports, "my_lib", "my-lib");
    EXPECT_EQ(imports, (std::vector<std::string>{"my-lib", "my-lib.core", "my_libx", "other"}));
    ClassifyContext classify{"my-lib", {"my-lib"}, {}, ""};
    EXPECT_EQ(show(classify_dependency(imports[1], classify)), "my-lib|core|*");
}

TEST(PythonImports, StandardLibraryTable) {
    EXPECT_TRUE(is_stdlib_module("_thread"));
    EXPECT_TRUE(is_stdlib_module("zlib"));
    EXPECT_TRUE(is_stdlib_module("multiprocessing"));
    EXPECT_FALSE(is_stdlib_module("__future__"));
    EXPECT_FALSE(is_stdlib_module("OS"));
    // Even a package, workspace entry and root module all called json don't displace the standard
    // library.
    ClassifyContext classify{"json", {"json"}, {"json"}, ""};
    EXPECT_EQ(show(classify_dependency("json.decoder", classify)), "json|-|*");
}

}  // namespace
}  // namespace quillmesh::scanner::python
