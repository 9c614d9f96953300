/*
 * Checks the PHP scan from composer.json down to the resolved references. Most tests write a
 * temporary tree, scan it and compare short texts: the outline of the module tree, or references
 * shown as package|module path. Others call the clause reader or the resolvers directly, with a
 * ResolveContext filled in by hand, to reach rules that are awkward to set up on disk. Where a
 * table drives a test, a case is often found again by the line of its declaration, so the layout
 * of the generated PHP text matters.
 */
#include "scanner/php/php_scanner.hpp"

#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log/log_test_support.hpp"
#include "scanner/block_test_support.hpp"
#include "scanner/factory.hpp"
#include "scanner/package_tree.hpp"
#include "scanner/php/module_scanner.hpp"
#include "scanner/php/package_finder.hpp"
#include "scanner/temp_tree_test_support.hpp"
#include "scanner/text.hpp"

namespace quillmesh::scanner::php {
namespace {

using ::testing::ElementsAre;
using testing::find_block;
using ::testing::HasSubstr;
using testing::outline;

// A reference without a module path shows "-", which differs from ".", the module path of a
// mapping on the package directory itself.
std::string show(const core::DependencyReference& reference) {
    return reference.package + "|" + reference.module_path.value_or("-");
}

Result<core::Workspace> scan(const testing::TempTree& tree, ScanConfig config = {}) {
    return scan_php_workspace(tree.root(), config);
}

// A file of namespace `file_namespace` with one use declaration for each case's
// clause, the first on line 3.
template <typename Cases>
std::string use_declarations(std::string_view file_namespace, const Cases& cases) {
    std::string uses = "<?php\nnamespace " + std::string(file_namespace) + ";\n";
    // Case i lands on line i + 3, where the tests look for it; a clause with a line break in it
    // would shift the cases after it.
    for (const auto& c : cases) uses += std::string("use ") + c.clause + ";\n";
    return uses;
}

// A file module's references, shown, by the line of their declaration.
std::map<std::uint64_t, std::string> references_by_line(const core::BuildingBlock& file) {
    std::map<std::uint64_t, std::string> by_line;
    // A second reference on the same line would replace the first, so this suits files with one
    // reference per declaration. The location is read unchecked and has to be set.
    for (const auto& reference : file.dependencies) by_line[reference.location->line] = show(reference);
    return by_line;
}

// The name cases all carry an empty psr-4 object, which is enough for a scan to succeed. The
// failing ones lack the section, have an autoload that is no object, or stop in the middle of the
// JSON.
TEST(PhpPackages, NamesAndManifestFailures) {
    struct Case {
        const char* manifest;
        const char* expected;  // package name, or the start of the error
        bool ok;
    };
    const std::vector<Case> cases = {
        {R"({"name": "acme/tools", "autoload": {"psr-4": {}}})", "tools", true},
        {R"({"name": "tools", "autoload": {"psr-4": {}}})", "tools", true},
        {R"({"name": 7, "autoload": {"psr-4": {}}})", "unknown", true},
        {R"({"name": "acme/", "autoload": {"psr-4": {}}})", "", true},
        {R"({"name": "a/b", "autoload": {"classmap": ["src"]}})", "No PSR-4 autoload mappings found in composer.json",
         false},
        {R"({"name": "a/b", "autoload": [1]})", "No PSR-4 autoload mappings found in composer.json", false},
        {R"({"name": )", "Failed to parse ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manifest);
        testing::TempTree tree;
        tree.write("composer.json", c.manifest);
        auto result = scan(tree);
        ASSERT_EQ(result.ok(), c.ok) << (result.ok() ? "" : result.message());
        if (c.ok) {
            ASSERT_EQ(result->roots.size(), 1U);
            EXPECT_EQ(result->roots[0].name, c.expected);
            // Without a mapped directory nothing was counted, and the line count stays unset
            // instead of being 0.
            EXPECT_EQ(result->roots[0].loc, std::nullopt);
        } else {
            // Only the start is compared, because a parse failure goes on with the temporary path
            // and the parser's own message.
            EXPECT_THAT(result.message(), ::testing::StartsWith(c.expected));
        }
    }
    testing::TempTree empty;
    // The directory exists and holds another Composer file, so the failure is about composer.json
    // itself.
    empty.write("composer.lock", "{}");
    auto missing = scan(empty);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.message(), "composer.json not found at " + (empty / "composer.json").string());
    // A filter that names no package of the project gives a successful scan with no roots,
    // although src/X.php could have been scanned.
    ScanConfig only_other;
    only_other.packages = std::vector<std::string>{"other"};
    testing::TempTree tree;
    tree.write("composer.json", R"({"name": "a/b", "autoload": {"psr-4": {"B\\": "src/"}}})");
    tree.write("src/X.php", "<?php\n");
    auto none = scan(tree, only_other);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->roots.empty());
}

// The outline writes name(lines)[children], with (-) for a count that is unset. For one mapping on
// src, User gives 2 lines and Ctl, Kernel and boot 1 each, which makes the 5 of src and of the
// package.
TEST(PhpModuleTree, Psr4Grouping) {
    struct Case {
        const char* label;
        const char* psr4;
        const char* expected;
    };
    // The overlapping cases guard the totals: "src" and "./src/" are one directory, and src/Web
    // lies inside src, so both still add up to 5. Deep mappings build the modules above them, so
    // that two mappings below src/Web share one Web module with 2 lines.
    const std::vector<Case> cases = {
        {"one mapping", R"({"App\\": "src/"})",
         "b(5)[src(5)[Models(2)[User(2)] Web(2)[Console(1)[Kernel(1)] Http(1)[Ctl(1)]] boot(1)]]"},
        {"two groups in prefix order", R"({"Tests\\": "tests/", "App\\": "src/"})",
         "b(6)[src(5)[Models(2)[User(2)] Web(2)[Console(1)[Kernel(1)] Http(1)[Ctl(1)]] boot(1)] tests(1)[T(1)]]"},
        {"sibling mappings under one group", R"({"App\\Web\\Http\\": "src/Web/Http", "App\\Models\\": "src/Models"})",
         "b(3)[src(3)[Models(2)[User(2)] Web(1)[Http(1)[Ctl(1)]]]]"},
        {"deep mapping", R"({"App\\Console\\": "src/Web/Console"})", "b(1)[src(1)[Web(1)[Console(1)[Kernel(1)]]]]"},
        {"two deep mappings merge into one module that counts both",
         R"({"App\\Web\\Http\\": "src/Web/Http", "App\\Web\\Console\\": "src/Web/Console"})",
         "b(2)[src(2)[Web(2)[Console(1)[Kernel(1)] Http(1)[Ctl(1)]]]]"},
        {"two namespaces on one directory count it once", R"({"A\\": "src", "B\\": "./src/"})",
         "b(5)[src(5)[Models(2)[User(2)] Web(2)[Console(1)[Kernel(1)] Http(1)[Ctl(1)]] boot(1)]]"},
        {"a directory inside another mapped one is listed there", R"({"App\\": "src/", "App\\Web\\": "src/Web/"})",
         "b(5)[src(5)[Models(2)[User(2)] Web(2)[Console(1)[Kernel(1)] Http(1)[Ctl(1)]] boot(1)]]"},
        {"a list maps to every directory", R"({"App\\": ["src/Models", "tests"]})",
         "b(3)[src(2)[Models(2)[User(2)]] tests(1)[T(1)]]"},
        {"missing and non-directory mappings", R"({"A\\": "nowhere/", "B\\": "src/boot.php", "C\\": 7})", "b(-)"},
        {"empty mappings", R"({})", "b(-)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testing::TempTree tree;
        tree.write("composer.json", std::string(R"({"name": "a/b", "autoload": {"psr-4": )") + c.psr4 + "}}");
        // Four lines, of which the empty one and the one with only spaces do not count, hence
        // User(2).
        tree.write("src/Models/User.php", "<?php\nclass User {}\n\n   \n");
        tree.write("src/Web/Http/Ctl.php", "<?php\n");
        // The extension in capitals must still give the module Kernel.
        tree.write("src/Web/Console/Kernel.PHP", "<?php\n");
        // The next three files must stay out of every outline: a folder without PHP files gives no
        // module, and vendor and hidden folders are not entered.
        tree.write("src/Web/assets/app.js", "x()\n");
        tree.write("src/vendor/Lib.php", "<?php\n");
        tree.write("src/.cache/C.php", "<?php\n");
        tree.write("src/boot.php", "<?php\n");
        // Shows up only in the cases that map tests.
        tree.write("tests/T.php", "<?php\n");
        auto result = scan(tree);
        ASSERT_TRUE(result.ok()) << result.message();
        EXPECT_EQ(outline(result->roots.at(0)), c.expected);
    }
}

TEST(PhpModuleTree, PackageDirectoryMappingAndOutsideMappings) {
    testing::LogCapture log;
    testing::TempTree outside;
    outside.write("Leak.php", "<?php\n");
    testing::TempTree tree;
    // Lib maps the package directory itself, so its modules hang straight below the package. The
    // other three lead out of the root in different ways: an absolute path to another tree, the
    // parent directory, and the file system's root.
    tree.write("composer.json", R"({"name": "acme/lib", "autoload": {"psr-4": {"Lib\\": "", "Out\\": ")" +
                                    outside.root().string() + R"(", "Up\\": "../", "Host\\": "/"}}})");
    // A mapping skipped for lying outside the root resolves nothing either: its
    // clauses name outside classes, no reference names the host's folders, and
    // none is looked for there.
    tree.write("Client.php",
               "<?php\nnamespace Lib;\nuse Lib\\Sub\\Helper;\nuse Lib;\nuse Out\\Leak;\nuse Host\\tmp;\n"
               "use Host\\tmp\\Thing;\n");
    tree.write("Sub/Helper.php", "<?php\n");
    tree.write("vendor/x/X.php", "<?php\n");
    auto result = scan(tree);
    ASSERT_TRUE(result.ok()) << result.message();
    const core::BuildingBlock& package = result->roots.at(0);
    // Client has 7 lines, the opening tag, the namespace and five uses, and Helper adds 1 to make
    // 8. The file below vendor adds nothing.
    EXPECT_EQ(outline(package), "lib(8)[Client(7) Sub(1)[Helper(1)]]");
    EXPECT_EQ(find_block(package, {"Sub", "Helper"})->path, "Sub/Helper.php");
    std::vector<std::string> refs;
    for (const auto& reference : find_block(package, {"Client"})->dependencies) refs.push_back(show(reference));
    // Five declarations give four references: the bare `use Lib;` leaves none. Out and Host are
    // mapped in the manifest, yet their classes come out as unknown.
    EXPECT_THAT(refs,
                ElementsAre("lib|Sub::Helper", "unknown|Out::Leak", "unknown|Host::tmp", "unknown|Host::tmp::Thing"));
    // One warning for each of Out, Up and Host; the clauses that name them add no more.
    EXPECT_EQ(log.warnings().size(), 3U);
    for (const std::string& warning : log.warnings()) EXPECT_THAT(warning, HasSubstr("outside the scan root"));
}

TEST(PhpUseImports, FormsAndResolution) {
    testing::TempTree tree;
    // src/Models is mapped twice, through App and through the longer App\Models, and both ways
    // lead to the same module path. The vcs repository must add no package.
    tree.write("composer.json",
               R"({"name": "acme/billing", "autoload": {"psr-4": {"App\\": "src/", "App\\Models\\": "src/Models"}},
                   "repositories": [{"type": "path", "url": "packages/*"}, {"type": "vcs", "url": "x"}]})");
    tree.write("src/Models/User.php", "<?php\nnamespace App\\Models;\n");
    tree.write("src/Support/helpers.php", "<?php\nnamespace App\\Support;\nfunction money() {}\n");
    tree.write("src/Web/Controller.php",
               "<?php\n\nnamespace App\\Web;\n\n"
               "use App\\Models\\User, App\\Models;\n"
               "use App\\{Models\\User as U, Support};\n"
               "use function App\\Support\\money;\n"
               "use const App\\Support\\RATE;\n"
               "use App\\Gone\\Thing;\n"
               "use Acme\\Shipping\\Rates\\Table;\n"
               "use Illuminate\\Support\\Str;\n"
               "use Exception;\n");
    // The same import as in Controller, but in a file that declares no namespace.
    tree.write("src/script.php", "<?php\nuse App\\Models\\User;\n");
    tree.write("packages/shipping/composer.json",
               R"({"name": "acme/shipping", "autoload": {"psr-4": {"Ship\\": "lib/"}}})");
    // A file of one package importing a class of another: the namespaces of billing have to be
    // known while shipping is resolved.
    tree.write("packages/shipping/lib/Rates.php", "<?php\nnamespace Ship;\nuse App\\Models\\User;\n");
    auto result = scan(tree);
    ASSERT_TRUE(result.ok()) << result.message();
    ASSERT_EQ(result->roots.size(), 2U);
    EXPECT_EQ(result->roots[1].name, "shipping");
    EXPECT_EQ(result->roots[1].path, "packages/shipping");
    EXPECT_EQ(outline(result->roots[1]), "shipping(3)[lib(3)[Rates(3)]]");
    EXPECT_EQ(find_block(result->roots[1], {"lib", "Rates"})->path, "packages/shipping/lib/Rates.php");
    // The reference names the package that maps App, not the one whose file holds the clause.
    EXPECT_EQ(show(find_block(result->roots[1], {"lib", "Rates"})->dependencies.at(0)), "billing|src::Models::User");

    const core::BuildingBlock& billing = result->roots[0];
    std::vector<std::string> refs;
    for (const auto& reference : find_block(billing, {"src", "Web", "Controller"})->dependencies) {
        refs.push_back(show(reference) + "@" + std::to_string(reference.location->line));
    }
    EXPECT_THAT(refs, ElementsAre("billing|src::Models::User@5", "billing|src::Models@5", "billing|src::Models::User@6",
                                  "billing|src::Support@6", "billing|src::Support::money@7",
                                  "billing|src::Support::RATE@8", "unknown|App::Gone::Thing@9",
                                  "shipping|Rates::Table@10", "unknown|Illuminate::Support::Str@11"));
    const auto& first = find_block(billing, {"src", "Web", "Controller"})->dependencies.front();
    EXPECT_EQ(first.location->file, "src/Web/Controller.php");
    EXPECT_EQ(first.location->statement, "use App\\Models\\User, App\\Models;");
    // The class name is already the last segment of the module path.
    EXPECT_EQ(first.item, "");
    // Without a namespace in the file its imports are left out, even one that resolves elsewhere.
    EXPECT_TRUE(find_block(billing, {"src", "script"})->dependencies.empty());
}

TEST(PhpPackages, PathRepositoriesOutsideTheRootOrUnreadableAreSkippedWithAWarning) {
    testing::LogCapture log;
    testing::TempTree outside;
    outside.write("composer.json", R"({"name": "x/leak", "autoload": {"psr-4": {"L\\": ""}}})");
    testing::TempTree tree;
    // The four entries are a directory outside the root, one whose manifest cannot be parsed, a
    // good one, and the good one again in another spelling.
    tree.write("composer.json", R"({"name": "a/app", "autoload": {"psr-4": {}}, "repositories": [
        {"type": "path", "url": ")" +
                                    outside.root().string() + R"("}, {"type": "path", "url": "libs/broken"},
        {"type": "path", "url": "libs/ok"}, {"type": "path", "url": "./libs/ok/"}]})");
    // The manifest is there but ends after its first brace. A directory with no manifest at all
    // would be skipped without a warning.
    tree.write("libs/broken/composer.json", "{");
    tree.write("libs/ok/composer.json", R"({"name": "a/ok", "autoload": {"psr-4": {"Ok\\": "src"}}})");
    auto result = scan(tree);
    ASSERT_TRUE(result.ok()) << result.message();
    // ./libs/ok/ has the same canonical path as libs/ok, so only the project and one package
    // remain.
    ASSERT_EQ(result->roots.size(), 2U);
    EXPECT_EQ(result->roots[1].name, "ok");
    EXPECT_EQ(result->roots[1].path, "libs/ok");
    const auto warnings = log.warnings();
    // The repeated entry is dropped silently. The two warnings follow the order in which the
    // repositories are declared.
    ASSERT_EQ(warnings.size(), 2U);
    EXPECT_THAT(warnings[0], HasSubstr("outside the scan root"));
    EXPECT_THAT(warnings[1], HasSubstr("libs/broken/composer.json"));
}

// The empty prefix maps every namespace to its folder: clauses resolve into the
// tree built from it.
TEST(PhpUseImports, EmptyPrefixResolvesIntoItsFolder) {
    testing::TempTree tree;
    tree.write("composer.json", R"({"name": "a/pkg", "autoload": {"psr-4": {"": "src/"}}})");
    tree.write("src/Foo/Bar/Baz.php", "<?php\nnamespace Foo\\Bar;\n");
    tree.write("src/Foo/Web/Main.php",
               "<?php\nnamespace Foo\\Web;\nuse Foo\\Bar\\Baz;\nuse Foo\\Bar;\nuse Foo\\Gone;\n");
    auto result = scan(tree);
    ASSERT_TRUE(result.ok()) << result.message();
    // Baz has 2 lines and Main 5, which makes 7 for every level above the two. The folders below
    // src become modules though the mapping names none of them.
    EXPECT_EQ(outline(result->roots.at(0)), "pkg(7)[src(7)[Foo(7)[Bar(2)[Baz(2)] Web(5)[Main(5)]]]]");
    std::vector<std::string> refs;
    for (const auto& reference : find_block(result->roots.at(0), {"src", "Foo", "Web", "Main"})->dependencies) {
        refs.push_back(show(reference));
    }
    // The empty prefix matches Foo\Gone as well, but src has neither that file nor that folder, so
    // the clause falls through to unknown.
    EXPECT_THAT(refs, ElementsAre("pkg|src::Foo::Bar::Baz", "pkg|src::Foo::Bar", "unknown|Foo::Gone"));
}

// A use clause resolves where the autoloader would find its class, not by its
// prefix alone: real frameworks map one namespace to several folders, map a
// longer namespace to a folder that lacks the class, and share their vendor
// namespace with libraries installed beside them.
TEST(PhpUseImports, TheClassFileDecidesWhereAClauseResolves) {
    struct Case {
        const char* label;
        const char* clause;
        const char* expected;  // package|module path
    };
    const std::vector<Case> cases = {
        {"a namespace on several folders: the one holding the class", "Lib\\Support\\Arr", "fw|src::Collections::Arr"},
        {"a namespace on several folders: the first that holds it", "Lib\\Support\\Tappable",
         "fw|src::Macroable::Tappable"},
        {"the longer namespace's folder lacks the class: the shorter one's holds it",
         "Lib\\Billing\\Contracts\\Provider", "fw|src::Panels::Billing::Contracts::Provider"},
        {"the longer namespace's folder holds it", "Lib\\Billing\\Spark", "fw|billing::Spark"},
        {"a folder named by the clause", "Lib\\Billing\\Contracts", "fw|src::Panels::Billing::Contracts"},
        {"a library sharing the vendor namespace", "Lib\\Promise\\PromiseInterface",
         "unknown|Lib::Promise::PromiseInterface"},
        {"a class that is nowhere", "Lib\\Nope\\Gone", "unknown|Lib::Nope::Gone"},
        {"an alias resolves as its name", "Lib\\Support\\Arr as A", "fw|src::Collections::Arr"},
    };
    testing::TempTree tree;
    // Lib\Support has two folders, and Lib\Billing lies both in its own folder and, by way of Lib,
    // below src/Panels. The order of the list matters: Macroable is tried before Collections.
    tree.write("composer.json", R"({"name": "acme/fw", "autoload": {"psr-4": {
        "Lib\\": "src/Panels/", "Lib\\Billing\\": "billing/",
        "Lib\\Support\\": ["src/Macroable/", "src/Collections/"]}}})");
    tree.write("src/Macroable/Tappable.php", "<?php\nnamespace Lib\\Support;\n");
    tree.write("src/Collections/Arr.php", "<?php\nnamespace Lib\\Support;\n");
    // Tappable exists in both folders of Lib\Support, so only the mapping order makes
    // src::Macroable the answer.
    tree.write("src/Collections/Tappable.php", "<?php\nnamespace Lib\\Support;\n");
    // Lib\Billing is tried first and looks for billing/Contracts/Provider.php, which is missing;
    // Lib then finds the class here. The folder also answers the clause that stops at Contracts.
    tree.write("src/Panels/Billing/Contracts/Provider.php", "<?php\nnamespace Lib\\Billing\\Contracts;\n");
    tree.write("billing/Spark.php", "<?php\nnamespace Lib\\Billing;\n");
    // The file lies in Lib itself, so the unknown results come from classes missing on disk and
    // not from a foreign root namespace.
    tree.write("src/Panels/Web/Page.php", use_declarations("Lib\\Web", cases));
    auto result = scan(tree);
    ASSERT_TRUE(result.ok()) << result.message();
    const core::BuildingBlock* page = find_block(result->roots.at(0), {"src", "Panels", "Web", "Page"});
    ASSERT_NE(page, nullptr);
    const std::map<std::uint64_t, std::string> by_line = references_by_line(*page);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        // A case without a reference compares as empty text, so it fails under its own label and
        // the other cases still run.
        const auto hit = by_line.find(i + 3);
        EXPECT_EQ(hit == by_line.end() ? "" : hit->second, cases[i].expected);
    }
}

// The scanner names every class a clause imports, outside ones as "unknown"; a
// scan that keeps no outside references ends with those of the workspace alone:
// its own namespaces, its path packages, and its own root namespace's classes
// that are there. Nothing a mapping outside the root names, no library of the same
// vendor, no installed package's class.
TEST(PhpUseImports, AScanKeepsOnlyTheWorkspacesReferences) {
    struct Case {
        const char* label;
        const char* clause;
        const char* scanned;  // what the scanner gives
        const char* kept;     // what the scan keeps, "" for nothing
    };
    const std::vector<Case> cases = {
        {"an own namespace's class", "Acme\\Shop\\Cart", "shop|src::Cart", "shop|src::Cart"},
        {"a path package's class", "Acme\\Tax\\Rate", "tax|lib::Rate", "tax|lib::Rate"},
        {"the own root namespace's class that is there", "Acme\\Util\\Str", "shop|Acme::Util::Str",
         "shop|Acme::Util::Str"},
        {"a library of the same vendor", "Acme\\Billing\\Invoice", "unknown|Acme::Billing::Invoice", ""},
        {"an installed package's class", "Monolog\\Logger", "unknown|Monolog::Logger", ""},
        {"a group member of an installed package", "Psr\\Log\\{LoggerInterface}", "unknown|Psr::Log::LoggerInterface",
         ""},
        {"a mapping outside the root", "Out\\Leak", "unknown|Out::Leak", ""},
    };
    testing::TempTree outside;
    outside.write("Leak.php", "<?php\n");
    testing::TempTree tree;
    // Acme itself has no mapping, only Acme\Shop and, in the path package, Acme\Tax. That leaves
    // Acme\Util and Acme\Billing to be decided by what lies on disk.
    tree.write("composer.json", R"({"name": "acme/shop", "require": {"monolog/monolog": "^3.0"},
        "repositories": [{"type": "path", "url": "packages/tax"}],
        "autoload": {"psr-4": {"Acme\\Shop\\": "src/", "Out\\": ")" +
                                    outside.root().string() + R"("}}})");
    tree.write("packages/tax/composer.json", R"({"name": "acme/tax", "autoload": {"psr-4": {"Acme\\Tax\\": "lib/"}}})");
    tree.write("packages/tax/lib/Rate.php", "<?php\nnamespace Acme\\Tax;\n");
    tree.write("src/Cart.php", "<?php\nnamespace Acme\\Shop;\n");
    // Lies at Acme/Util/Str.php below the package's directory, following the namespace segment by
    // segment. This makes Acme\Util\Str an own class, while Acme\Billing\Invoice has no such file.
    tree.write("Acme/Util/Str.php", "<?php\n");
    tree.write("src/Web/Page.php", use_declarations("Acme\\Shop\\Web", cases));
    // A missing Page module gives an empty map, so the cases fail one by one with their labels
    // instead of through a null pointer.
    const auto references = [](const Result<core::Workspace>& result) {
        const core::BuildingBlock* page = find_block(result->roots.at(0), {"src", "Web", "Page"});
        return page == nullptr ? std::map<std::uint64_t, std::string>() : references_by_line(*page);
    };
    testing::LogCapture log;
    const auto scanned = scan(tree);
    ASSERT_TRUE(scanned.ok()) << scanned.message();
    // This scan goes through the factory, which drops the outside references; scan_php_workspace
    // on its own still returns them as unknown.
    const auto kept = ScannerFactory(default_scanner_table())
                          .scan_workspace_with_language(tree.root(), core::Language::Php, ScanConfig{});
    ASSERT_TRUE(kept.ok()) << kept.message();
    // No package names the require, so none is dropped or kept for it.
    EXPECT_TRUE(kept->roots.at(0).dependencies.empty());
    const auto scanned_references = references(scanned);
    const auto kept_references = references(kept);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        const auto in_scan = scanned_references.find(i + 3);
        EXPECT_EQ(in_scan == scanned_references.end() ? "" : in_scan->second, cases[i].scanned);
        // Both scans read the same tree, so the same line finds a case in each of them.
        const auto in_kept = kept_references.find(i + 3);
        EXPECT_EQ(in_kept == kept_references.end() ? "" : in_kept->second, cases[i].kept);
    }
}

// The braced text has three uses of the word: an import, a trait taken into a class, and a
// closure's captured variable. Only the import may become a clause.
TEST(PhpUseImports, BracedNamespacesAndFilesWithoutOne) {
    const PhpFileFacts braced = read_php_file_facts(
        "<?php\nnamespace App\\Web {\n    use App\\Models\\User;\n    class C { use Helpers; function f() { "
        "$x = function() use ($y) {}; } }\n}\n");
    EXPECT_EQ(braced.namespace_name, "App\\Web");
    ASSERT_EQ(braced.clauses.size(), 1U);
    EXPECT_EQ(braced.clauses[0].text, "App\\Models\\User");
    EXPECT_EQ(braced.clauses[0].line, 3U);
    const PhpFileFacts script = read_php_file_facts("<?php\nuse App\\Models\\User;\necho 1;\n");
    // A file without a namespace gives no clauses, though its text has a valid import.
    EXPECT_EQ(script.namespace_name, std::nullopt);
    EXPECT_TRUE(script.clauses.empty());
}

TEST(PhpUseImports, AGroupOfManyNamesSharesOneCutStatement) {
    // A group of an ordinary size keeps its whole text in every clause; one past the
    // bound on a statement's text gives each clause its share of it.
    for (const int names : {100, 600}) {
        std::string group = "use App\\Models\\{";
        for (int i = 0; i < names; ++i) group += "User" + std::to_string(i) + ", ";
        group += "Last};";
        const PhpFileFacts facts = read_php_file_facts("<?php\nnamespace App\\Web;\nuse App\\Short;\n" + group + "\n");
        // The group has its numbered names and Last, and App\Short stands before it, hence two
        // more than names.
        ASSERT_EQ(facts.clauses.size(), static_cast<std::size_t>(names) + 2);
        EXPECT_EQ(facts.clauses[0].statement, "use App\\Short;");
        // The share is divided among the members of this group alone; the App\Short declaration
        // takes no part and keeps its text.
        const std::size_t clauses = static_cast<std::size_t>(names) + 1;
        // A cut text keeps the larger of an even share and the floor, so a very large group still
        // shows the start of its declaration, and then the marker.
        const std::string expected = group.size() <= kStatementTextBound
                                         ? group
                                         : group.substr(0, std::max(kStatementShare / clauses, kStatementFloor)) +
                                               std::string(kStatementCutMarker);
        EXPECT_EQ(facts.clauses[1].statement, expected) << names;
        EXPECT_EQ(facts.clauses.back().statement, expected) << names;
        std::string last;
        // Only the statement is cut. The last member's own text must still read whole from prefix
        // and name.
        facts.write_text(facts.clauses.back(), last);
        EXPECT_EQ(last, "App\\Models\\Last");
    }
}

TEST(PhpUseImports, AGroupKeepsItsLongPrefixOnce) {
    // A prefix of 400 segments before groups of 300 members: each clause reads whole
    // as the prefix and the member, the function and const forms marked, while the
    // prefix is kept once for all of its members.
    std::string prefix = "App";
    // The prefix comes to 1893 bytes: 3 for App, then 3, 4 or 5 for a segment, by the digits of
    // its number.
    for (int i = 0; i < 400; ++i) prefix += "\\M" + std::to_string(i);
    std::string members;
    std::vector<std::string> under;
    for (int i = 0; i < 300; ++i) {
        members += "X" + std::to_string(i) + ", ";
        under.push_back(prefix + "\\X" + std::to_string(i) + "|class");
    }
    // Works on a copy of the 300 shared members, so the cases can each add their own endings in
    // turn.
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> out = under;
        for (std::string& m : more) out.push_back(prefix + "\\" + m);
        return out;
    };
    struct GroupCase {
        std::string name;
        std::string declarations;
        std::vector<std::string> expected;  // text|class or text|function
    };
    // An alias does not show in the clause text, so "D as E" reads as D. Const members are marked
    // as functions, since the flag covers both forms.
    const std::vector<GroupCase> cases = {
        {"names, subnamespaces and an alias", "use " + prefix + "\\{" + members + "B\\C, D as E};",
         with({"B\\C|class", "D|class"})},
        {"function and const members", "use " + prefix + "\\{" + members + "function f, const K};",
         with({"f|function", "K|function"})},
        {"a function group",
         "use function " + prefix + "\\{f, g};",
         {prefix + "\\f|function", prefix + "\\g|function"}},
        {"a plain use beside groups", "use App\\Plain;\nuse " + prefix + "\\{" + members + "Y};\nuse App\\Other\\{Z};",
         [&] {
             // Clauses come in the order of the declarations: the plain one, the long group, then
             // the second group with its own prefix.
             std::vector<std::string> out{"App\\Plain|class"};
             for (std::string& t : with({"Y|class"})) out.push_back(std::move(t));
             out.push_back("App\\Other\\Z|class");
             return out;
         }()},
    };
    for (const GroupCase& c : cases) {
        const std::string source = "<?php\nnamespace App\\Web;\n" + c.declarations + "\n";
        const PhpFileFacts facts = read_php_file_facts(source);
        std::vector<std::string> texts;
        std::string text;
        std::size_t kept = 0;
        for (const UseClause& clause : facts.clauses) {
            facts.write_text(clause, text);
            texts.push_back(text + (clause.imports_function ? "|function" : "|class"));
            kept += clause.text.size();
        }
        // Adds the kept prefixes to the kept member texts, which gives all the clause text the
        // facts hold for the source.
        for (const std::string& p : facts.prefixes) kept += p.size();
        // Compared with the prefix written short, so that a failure stays readable.
        const auto shortened = [&](std::vector<std::string> list) {
            for (std::string& t : list) {
                if (t.starts_with(prefix)) t = "<prefix>" + t.substr(prefix.size());
            }
            return list;
        };
        EXPECT_EQ(shortened(texts), shortened(c.expected)) << c.name;
        // In the first case the source has about 3600 bytes. Were the prefix of 1893 bytes copied
        // into each member, the 300 numbered ones alone would hold some 568000, so the bound holds
        // only with the prefix kept once.
        EXPECT_LE(kept, source.size()) << c.name;
    }
}

TEST(PhpUseImports, AnEmptyGroupMemberIsNoClause) {
    // The parser fills in an empty name after a trailing comma and in an empty
    // group; read as a member it would name the group's prefix itself.
    struct EmptyCase {
        std::string name;
        std::string declarations;
        std::vector<std::string> expected;  // text|class or text|function
    };
    const std::vector<EmptyCase> cases = {
        {"no trailing comma", "use App\\M\\{B, C};", {"App\\M\\B|class", "App\\M\\C|class"}},
        {"a trailing comma", "use App\\M\\{B, C,};", {"App\\M\\B|class", "App\\M\\C|class"}},
        {"a trailing comma and space", "use App\\M\\{B,\n  C,\n};", {"App\\M\\B|class", "App\\M\\C|class"}},
        {"a comment before the brace", "use App\\M\\{B, C, /* more */ };", {"App\\M\\B|class", "App\\M\\C|class"}},
        {"subnamespace and alias members", "use App\\{M\\B, N as O,};", {"App\\M\\B|class", "App\\N|class"}},
        {"a function group", "use function App\\F\\{f, g,};", {"App\\F\\f|function", "App\\F\\g|function"}},
        {"a const group", "use const App\\F\\{K,};", {"App\\F\\K|function"}},
        {"typed members", "use App\\F\\{function f, const K,};", {"App\\F\\f|function", "App\\F\\K|function"}},
        {"an empty group", "use App\\M\\{};", {}},
        {"an empty group with a comment", "use App\\M\\{ /* none */ };", {}},
        {"an empty group beside a use", "use App\\M\\{};\nuse App\\Plain;", {"App\\Plain|class"}},
    };
    for (const EmptyCase& c : cases) {
        // Each case is read in both namespace forms, and the clauses must not depend on which one
        // encloses the declarations.
        for (const bool braced : {false, true}) {
            const std::string source = braced ? "<?php\nnamespace App\\Web {\n" + c.declarations + "\n}\n"
                                              : "<?php\nnamespace App\\Web;\n" + c.declarations + "\n";
            const PhpFileFacts facts = read_php_file_facts(source);
            std::vector<std::string> texts;
            std::string text;
            for (const UseClause& clause : facts.clauses) {
                facts.write_text(clause, text);
                texts.push_back(text + (clause.imports_function ? "|function" : "|class"));
            }
            EXPECT_EQ(texts, c.expected) << c.name << (braced ? " (braced namespace)" : "");
        }
    }

    // Scanned, a group with a trailing comma under a namespace no mapping names
    // gives its members and nothing for the prefix alone.
    testing::TempTree tree;
    // Only App is mapped. Gen is the root namespace of the importing file, so its classes resolve
    // by their place below the package's directory.
    tree.write("composer.json", R"({"name": "acme/app", "autoload": {"psr-4": {"App\\": "src/"}}})");
    tree.write("Gen/M/B.php", "<?php\n");
    tree.write("Gen/M/C.php", "<?php\n");
    // Read as members, the empty names would give Gen\M, which is a folder here, and Gen\N, which
    // is nothing. Either one would show up as a further reference.
    tree.write("src/A.php", "<?php\nnamespace Gen\\Web;\nuse Gen\\M\\{B, C,};\nuse Gen\\N\\{};\n");
    auto result = scan(tree);
    ASSERT_TRUE(result.ok()) << result.message();
    std::vector<std::string> refs;
    for (const auto& reference : find_block(result->roots[0], {"src", "A"})->dependencies)
        refs.push_back(show(reference));
    EXPECT_THAT(refs, ElementsAre("app|Gen::M::B", "app|Gen::M::C"));
}

TEST(PhpUseImports, TheReferencesOfOneDeclarationShareItsPath) {
    // A prefix of `depth` segments naming `names` members, under a root namespace
    // no mapping names (each member resolves into the own package) or under an
    // outside namespace. Past kOrdinaryShare of path
    // together, each reference keeps its share of kStatementShare.
    struct Shape {
        const char* name;
        int depth;
        int names;
        bool outside;
        bool cut;
    };
    // At depth 80 a path has 2313 bytes before the member's name under Gen. A hundred members
    // together carry about 232000 bytes and stay whole, while 500 carry about 1160000 and are cut.
    // The 3000 members under a short prefix come to about 113000, so their number alone cuts
    // nothing.
    const Shape shapes[] = {
        {"an ordinary group", 3, 4, false, false},
        {"a long prefix naming a few members", 80, 3, false, false},
        {"a long prefix naming a hundred members", 80, 100, false, false},
        {"a long prefix naming many members", 80, 500, false, true},
        {"a long outside prefix naming many members", 80, 500, true, true},
        {"a short prefix naming many members", 1, 3000, false, false},
    };
    for (const Shape& shape : shapes) {
        testing::TempTree tree;
        tree.write("composer.json", R"({"name": "acme/app", "autoload": {"psr-4": {"App\\": "src/"}}})");
        const std::string root = shape.outside ? "Vendor" : "Gen";
        std::string prefix = root;
        std::string module = root;
        std::string folder = root;
        for (int i = 0; i < shape.depth; ++i) {
            // The padding makes the paths long with few folders. The number keeps the segments of
            // one prefix apart.
            const std::string segment = "m" + std::to_string(i) + std::string(24, 'x');
            prefix += "\\" + segment;
            module += "::" + segment;
            folder += "/" + segment;
        }
        // Gen\Alone is a declaration of its own before the group. It shows that cutting the group
        // leaves the references of other declarations whole.
        std::string source = "<?php\nnamespace Gen\\Web;\nuse Gen\\Alone;\nuse " + prefix + "\\{";
        for (int i = 0; i < shape.names; ++i) source += (i == 0 ? "X" : ", X") + std::to_string(i);
        // The classes of the own root namespace are there, each in its file.
        tree.write("Gen/Alone.php", "<?php\n");
        // For the outside prefix nothing is written, and Vendor is not the file's root namespace
        // either, so its members have to come out as unknown.
        if (!shape.outside) {
            for (int i = 0; i < shape.names; ++i) tree.write(folder + "/X" + std::to_string(i) + ".php", "");
        }
        source += "};\n";
        tree.write("src/A.php", source);
        auto result = scan(tree);
        ASSERT_TRUE(result.ok()) << result.message();
        const auto& refs = find_block(result->roots[0], {"src", "A"})->dependencies;
        // One more than the group's members, for Gen\Alone, which comes first; member i - 1 is
        // therefore at refs[i].
        ASSERT_EQ(refs.size(), static_cast<std::size_t>(shape.names) + 1) << shape.name;
        EXPECT_EQ(show(refs[0]), "app|Gen::Alone") << shape.name;
        std::size_t carried = 0;
        for (std::size_t i = 1; i < refs.size(); ++i) {
            const std::string whole = module + "::X" + std::to_string(i - 1);
            // The cut keeps the first kStatementShare / names bytes of the path and adds the
            // marker. The paths are plain ASCII, so no character can be split here.
            const std::string expected =
                shape.cut ? whole.substr(0, kStatementShare / static_cast<std::size_t>(shape.names)) +
                                std::string(kStatementCutMarker)
                          : whole;
            // The package is settled from the whole name, so a cut path must not change it.
            EXPECT_EQ(refs[i].package, shape.outside ? "unknown" : "app") << shape.name;
            EXPECT_EQ(refs[i].module_path, expected) << shape.name << " member " << i - 1;
            carried += refs[i].module_path->size();
        }
        if (shape.cut) {
            // The marker comes on top of each share, so the sum may pass kStatementShare by one
            // marker for each name.
            EXPECT_LE(carried, kStatementShare + shape.names * kStatementCutMarker.size()) << shape.name;
        }
    }
}

TEST(PhpUseImports, AGroupResolvesItsMembersAsTheClausesWrittenOut) {
    // Each group, resolved from its prefix, gives the references (package, cut
    // module path, item) that its clauses give written out one by one and resolved
    // whole, each path cut to the group's share. The fillers make each group long
    // enough to be cut; a prefix of 100 segments and a character of two bytes in
    // each lets the cut fall inside one.
    testing::TempTree tree;
    // Holds a match for some members under some prefixes and for none under others, so that the
    // classes, folders and missing places are all met.
    tree.write("app/src/Models/User.php", "<?php");
    tree.write("app/src/Models/Admin/");
    tree.write("app/src/Models/Helpers/");
    tree.write("app/deep/Ven.php", "<?php");
    tree.write("billing/lib/Money.php", "<?php");
    tree.write("billing/fallback/Short/Thing.php", "<?php");
    tree.write("billing/fallback/Short/Tools/");
    // The members of the unmapped root namespace present below the package's folder.
    std::string generated = "app/Gen";
    // Each segment has an é, two bytes in UTF-8, which lets a cut at a byte count fall in the
    // middle of it.
    for (int i = 0; i < 100; ++i) generated += "/P\xC3\xA9" + std::to_string(i);
    tree.write(generated + "/User.php", "<?php");
    tree.write(generated + "/Helpers/");
    ResolveContext context;
    context.package_name = "app";
    context.unit_names = {"app", "billing-core"};
    // App\Kit\Deep is longer than the prefix App\Kit, so only a member such as Deep\Ven completes
    // it. The resolver cannot settle that namespace from the prefix alone.
    context.namespaces["app"] = {{"App", {"src"}}, {"App\\Kit\\Deep", {"deep"}}};
    // The empty prefix belongs to the other package, so a clause no longer namespace takes may
    // still be found in its fallback folder.
    context.namespaces["billing-core"] = {{"Billing", {"lib"}}, {"", {"fallback"}}};
    context.directories["app"] = tree / "app";
    context.directories["billing-core"] = tree / "billing";
    context.path_kinds = std::make_shared<PathKinds>();
    context.outside_packages = {"other/x", "vendor/lib"};
    // Has to come after the namespaces are filled in, because it is worked out from their keys.
    // Here it is 3, for App\Kit\Deep.
    context.deepest_namespace = deepest_namespace(context);
    const auto long_prefix = [](std::string head) {
        for (int i = 0; i < 100; ++i) head += "\\P\xC3\xA9" + std::to_string(i);
        return head;
    };
    struct Row {
        const char* name;
        std::string file_namespace;
        std::string prefix;
        bool cut;  // whether the first group's paths are cut to its share
    };
    const std::vector<Row> rows = {
        {"a mapped namespace whose folder exists", "App\\Web", "App\\Models", true},
        {"a namespace deeper than the prefix", "App\\Web", "App\\Kit", true},
        {"the empty namespace", "App\\Web", "Short", true},
        {"an unmapped root namespace", "Gen\\Web", long_prefix("Gen"), true},
        {"another unit's name", "App\\Web", long_prefix("Acme\\BillingCore"), true},
        {"a unit named by the members", "App\\Web", "Acme", true},
        {"an outside namespace", "App\\Web", long_prefix("Other"), true},
        {"a mapped namespace whose folder is missing", "App\\Web", long_prefix("App\\Models"), true},
    };
    // Each member as the group lists it and as its own declaration writes it.
    std::vector<std::pair<std::string, std::string>> members = {
        {"User", "{P}\\User"},
        {"Admin", "{P}\\Admin"},
        {"Admin\\Role", "{P}\\Admin\\Role"},
        {"Thing as T", "{P}\\Thing as T"},
        {"Tools\\Kit", "{P}\\Tools\\Kit"},
        {"\\Lead\\Deep\\X", "{P}\\Lead\\Deep\\X"},
        {"function Helpers\\money", "function {P}\\Helpers\\money"},
        {"const Helpers", "const {P}\\Helpers"},
        {"function Tools", "function {P}\\Tools"},
        {"BillingCore\\Money\\Sum", "{P}\\BillingCore\\Money\\Sum"},
        {"BillingCore\\Money", "{P}\\BillingCore\\Money"},
        {"billingcore", "{P}\\billingcore"},
        {"VendorThing", "{P}\\VendorThing"},
        {"Deep\\Ven", "{P}\\Deep\\Ven"},
    };
    // Past kOrdinaryShare of path together.
    std::string length;
    // Each filler gets 12 segments of 250 letters, about 3000 bytes. With 400 of them the group's
    // paths pass 1200000 bytes under even the shortest prefix.
    for (int i = 0; i < 12; ++i) length += "\\" + std::string(250, 'L');
    for (int i = 0; i < 400; ++i) {
        const std::string filler = "Filler" + std::to_string(i) + length;
        members.emplace_back(filler, "{P}\\" + filler);
    }
    // Puts the prefix in place of the mark after any function or const word, so a member and its
    // written form keep the same kind.
    const auto with_prefix = [](std::string text, const std::string& prefix) {
        const std::size_t at = text.find("{P}");
        if (at != std::string::npos) text.replace(at, 3, prefix);
        return text;
    };
    const auto show_all = [](const std::optional<core::DependencyReference>& reference) {
        return reference ? show(*reference) + "|" + reference->item : std::string("-");
    };
    for (const Row& row : rows) {
        std::string grouped = "<?php\nnamespace " + row.file_namespace + ";\nuse " + row.prefix + "\\{";
        std::string written = "<?php\nnamespace " + row.file_namespace + ";\n";
        // The loop leaves a comma after the last member, and the empty name behind it must not
        // become a clause. The count below allows for that.
        for (const auto& [member, declaration] : members) {
            grouped += member + ", ";
            written += "use " + with_prefix(declaration, row.prefix) + ";\n";
        }
        // A trailing comma, then a group of the function form.
        grouped += "};\nuse function " + row.prefix + "\\{Tools, Helpers\\money};\n";
        written += "use function " + row.prefix + "\\Tools;\nuse function " + row.prefix + "\\Helpers\\money;\n";
        const PhpFileFacts group_facts = read_php_file_facts(grouped);
        const PhpFileFacts written_facts = read_php_file_facts(written);
        // The two extra clauses are the members of the function group. The two lists must run in
        // step, since they are compared by index.
        ASSERT_EQ(group_facts.clauses.size(), members.size() + 2) << row.name;
        ASSERT_EQ(written_facts.clauses.size(), group_facts.clauses.size()) << row.name;
        // Tells whether the row is really long enough for cutting; without a bound the comparison
        // below would say nothing about cut paths.
        EXPECT_EQ(group_facts.clauses.front().path_bound != kNoShareBound, row.cut) << row.name;
        // One resolver serves all the members that share a kept prefix, so state it carries from
        // one member to the next is tested too. It holds the context by reference, and the context
        // outlives the map.
        std::map<std::uint32_t, std::unique_ptr<GroupResolver>> groups;
        std::string group_text;
        std::string written_text;
        std::size_t resolved = 0;
        for (std::size_t i = 0; i < group_facts.clauses.size(); ++i) {
            const UseClause& clause = group_facts.clauses[i];
            const UseClause& alone = written_facts.clauses[i];
            group_facts.write_text(clause, group_text);
            written_facts.write_text(alone, written_text);
            // A member written with a leading separator meets its prefix with two.
            for (std::size_t at; (at = group_text.find("\\\\")) != std::string::npos;) group_text.erase(at, 1);
            ASSERT_EQ(group_text, written_text) << row.name;
            ASSERT_EQ(clause.imports_function, alone.imports_function) << row.name << ": " << written_text;
            // The expected value takes the other road: the clause resolved whole, without a
            // prefix. It is then cut with the group's bound, as a declaration of one name has no
            // such bound itself.
            auto expected = resolve_use_clause(written_text, row.file_namespace, context, alone.imports_function);
            if (expected && expected->module_path) cut_shared_text(*expected->module_path, clause.path_bound);
            std::unique_ptr<GroupResolver>& group = groups[clause.prefix];
            if (!group) {
                // Prefix numbers start at 1, with 0 for none. A clause that wrongly had no prefix
                // would make at() throw instead of reading a wrong entry.
                group = std::make_unique<GroupResolver>(group_facts.prefixes.at(clause.prefix - 1), row.file_namespace,
                                                        context);
            }
            const auto actual = group->resolve(clause.text, clause.imports_function, clause.path_bound);
            EXPECT_EQ(show_all(actual), show_all(expected)) << row.name << ": " << written_text;
            resolved += actual.has_value();
        }
        // Two empty results also compare equal, so at least one member of the row has to resolve.
        EXPECT_GT(resolved, 0U) << row.name;
    }
}

// A class of the file's own root namespace that no mapping names is the package's
// only where its file (or, for a function, its namespace's folder) lies below the
// package's folder: an ORM's Doctrine\ORM files name Doctrine\DBAL, another
// library of the same vendor. Plain clauses and group members alike.
TEST(PhpUseImports, TheOwnRootNamespaceNamesOnlyClassesThatAreThere) {
    testing::TempTree tree;
    // The mapping covers Doctrine\ORM only. Doctrine\Common and Doctrine\DBAL share the root
    // namespace but are claimed by no mapping.
    tree.write("composer.json", R"({"name": "doctrine/orm", "autoload": {"psr-4": {"Doctrine\\ORM\\": "src/"}}})");
    tree.write("src/Query.php", "<?php\n");
    tree.write("Doctrine/Common/Util.php", "<?php\n");
    // An empty folder is enough: a function's last segment names no file, so only the folder of
    // its namespace is looked for.
    tree.write("Doctrine/Common/Functions/");
    tree.write("src/EntityManager.php",
               "<?php\nnamespace Doctrine\\ORM;\n"
               "use Doctrine\\DBAL\\Connection;\n"
               "use Doctrine\\Common\\Util;\n"
               "use Doctrine\\Common\\Missing;\n"
               "use function Doctrine\\Common\\Functions\\helper;\n"
               "use Doctrine\\ORM\\Query;\n"
               "use Doctrine\\{DBAL\\Types\\Type, Common\\Util as U, Persistence\\ObjectManager};\n");
    auto result = scan(tree);
    ASSERT_TRUE(result.ok()) << result.message();
    std::vector<std::string> refs;
    for (const auto& reference : find_block(result->roots[0], {"src", "EntityManager"})->dependencies)
        refs.push_back(show(reference));
    // Doctrine/Common exists, but Missing has no file in it and comes out as unknown, while helper
    // is taken for its folder alone. Query goes through the mapping, so its path starts at src and
    // not at Doctrine. The group's three members follow the same rules, and the alias U leaves no
    // trace.
    EXPECT_THAT(refs, ElementsAre("unknown|Doctrine::DBAL::Connection", "orm|Doctrine::Common::Util",
                                  "unknown|Doctrine::Common::Missing", "orm|Doctrine::Common::Functions::helper",
                                  "orm|src::Query", "unknown|Doctrine::DBAL::Types::Type", "orm|Doctrine::Common::Util",
                                  "unknown|Doctrine::Persistence::ObjectManager"));
}

TEST(PhpUseImports, ResolutionSteps) {
    ResolveContext context;
    context.package_name = "billing";
    context.unit_names = {"billing", "billing-core"};
    // No directories are given, so a mapped namespace is taken as it is and these steps run
    // without any files.
    context.namespaces["billing"] = {{"App", {"src"}}, {"Root", {""}}};
    // Root is mapped to the package directory, whose module path is "."; with a further segment
    // the dot goes and X stands alone.
    EXPECT_EQ(show(*resolve_use_clause("Root", "App", context)), "billing|.");
    EXPECT_EQ(show(*resolve_use_clause("Root\\X", "App", context)), "billing|X");
    // The second segment equals kebab_to_pascal of billing-core. Nothing follows it, so the
    // reference has a package but no module path.
    EXPECT_EQ(show(*resolve_use_clause("Acme\\BillingCore", "App", context)), "billing-core|-");
    // The unit is found in lower case too, and the segments after it become the path.
    EXPECT_EQ(show(*resolve_use_clause("Acme\\billingcore\\Money\\Sum", "App", context)), "billing-core|Money::Sum");
    // Own is the root namespace of the importing file. With no directories to look in, the class
    // counts as the package's own; Vendor below is not that root and stays unknown.
    EXPECT_EQ(show(*resolve_use_clause("Own\\Thing", "Own\\Web", context)), "billing|Own::Thing");
    EXPECT_EQ(show(*resolve_use_clause("Vendor\\Thing", "App", context)), "unknown|Vendor::Thing");
    EXPECT_EQ(kebab_to_pascal("billing-core"), "BillingCore");
    // The empty part between two dashes adds nothing.
    EXPECT_EQ(kebab_to_pascal("my--api"), "MyApi");
    // The first letter is raised as a character, not as a byte: é takes two bytes in UTF-8.
    EXPECT_EQ(kebab_to_pascal("élan"), "Élan");
    // The opening tag, the comment line and the brace count; the empty line and the one with only
    // spaces and a tab do not.
    EXPECT_EQ(count_non_blank_lines("<?php\n\n  \t\n// c\r\n}"), 3U);
}

TEST(PhpUseImports, ClausesLongerThanEveryNamespaceResolveAsShorterOnes) {
    // Only prefixes up to the deepest mapped namespace are looked up: a clause deeper
    // than every key, one equal to the deepest, and one that only the empty prefix
    // takes resolve as they would with every prefix tried.
    ResolveContext context;
    context.package_name = "app";
    context.unit_names = {"app", "kit"};
    // The namespaces are split over two packages so that length decides before ownership:
    // App\Kit\Deep of kit beats App of app, though app is the own package.
    context.namespaces["app"] = {{"App", {"src"}}, {"", {"lib"}}};
    context.namespaces["kit"] = {{"App\\Kit\\Deep", {"deep"}}, {"Kit", {"kit"}}};
    struct Case {
        const char* clause;
        const char* expected;
    };
    // App\Kit\Shallow shares two segments with the longest key but does not complete it, so it
    // falls back to App and keeps Kit in its path. Zed matches no written prefix and goes to lib.
    const Case cases[] = {
        {"App\\Kit\\Deep\\A\\B\\C\\D", "kit|deep::A::B::C::D"},
        {"App\\Kit\\Deep", "kit|deep"},
        {"App\\Kit\\Shallow\\A\\B", "app|src::Kit::Shallow::A::B"},
        {"App", "app|src"},
        {"Kit\\X\\Y\\Z\\W", "kit|kit::X::Y::Z::W"},
        {"Zed\\Thing\\Deeper\\Still\\More", "app|lib::Zed::Thing::Deeper::Still::More"},
        {"Zed", "app|lib::Zed"},
        // Written with a leading or a doubled separator: the prefixes are the
        // segments joined again, not the text as it stands.
        {"\\App\\Kit\\Deep\\A", "kit|deep::A"},
        {"App\\\\Kit\\Deep\\A", "kit|deep::A"},
        {"\\Kit\\X", "kit|kit::X"},
    };
    EXPECT_EQ(deepest_namespace(context), 3U);
    // The first pass leaves the depth unset, so it is worked out for each clause. The second gives
    // it as 3, and both must answer alike.
    for (const std::optional<std::size_t> deepest : {std::optional<std::size_t>(), std::optional<std::size_t>(3)}) {
        context.deepest_namespace = deepest;
        for (const Case& c : cases) {
            const auto reference = resolve_use_clause(c.clause, "App", context);
            EXPECT_EQ(reference ? show(*reference) : "-", c.expected) << c.clause;
        }
    }
    ResolveContext empty_only;
    empty_only.package_name = "app";
    empty_only.unit_names = {"app"};
    empty_only.namespaces["app"] = {{"", {""}}};
    // The empty prefix has no segments, so the depth is 0, and a clause must still be tried
    // against it.
    EXPECT_EQ(deepest_namespace(empty_only), 0U);
    EXPECT_EQ(show(*resolve_use_clause("A\\B\\C", "A", empty_only)), "app|A::B::C");
}

TEST(PhpUseImports, PathKindsRememberedForTheScanAnswerAsTheDisk) {
    // A class file beside a folder of the same name, a folder alone, a file named
    // like a folder without .php: each path's kind is its own, asked once.
    testing::TempTree tree;
    tree.write("app/src/Models/User.php", "<?php namespace App\\Models; class User {}\n");
    tree.write("app/src/Models/User/Casts.php", "<?php\n");
    tree.write("app/src/Http/");
    // A file named like the class but without .php is neither a class file nor a folder, so
    // App\Plain must not resolve.
    tree.write("app/src/Plain", "");
    tree.write("app/src/helpers/");
    // Links take the kind of what they lead to; a dangling one leads to nothing.
    tree.write("app/shared/Mail.php", "<?php\n");
    tree.write("app/shared/Jobs/");
    // Link targets are read from the folder of the link, so ../shared leads from app/src to
    // app/shared.
    std::filesystem::create_symlink("../shared/Mail.php", tree / "app/src/Mail.php");
    std::filesystem::create_symlink("../shared/Jobs", tree / "app/src/Jobs");
    std::filesystem::create_symlink("../shared/Gone.php", tree / "app/src/Gone.php");
    ResolveContext context;
    context.package_name = "app";
    context.unit_names = {"app"};
    context.namespaces["app"] = {{"App", {"src"}}};
    context.directories["app"] = tree / "app";
    context.path_kinds = std::make_shared<PathKinds>();
    struct Case {
        const char* clause;
        bool imports_function;
        const char* expected;
    };
    // User is both a file and a folder, and a class inside the folder must still be found. The two
    // function cases differ only in whether the folder of their namespace exists.
    const Case cases[] = {
        {"App\\Models\\User", false, "app|src::Models::User"},
        {"App\\Models\\User\\Casts", false, "app|src::Models::User::Casts"},
        {"App\\Http", false, "app|src::Http"},
        {"App\\Plain", false, "unknown|App::Plain"},
        {"App\\Missing", false, "unknown|App::Missing"},
        {"App\\helpers\\format", true, "app|src::helpers::format"},
        {"App\\Missing\\format", true, "unknown|App::Missing::format"},
        {"App\\Mail", false, "app|src::Mail"},
        {"App\\Jobs", false, "app|src::Jobs"},
        {"App\\Gone", false, "unknown|App::Gone"},
        {"App\\Missing\\Deeper\\Class", false, "unknown|App::Missing::Deeper::Class"},
        {"App\\Plain\\Class", false, "unknown|App::Plain::Class"},
    };
    // The context and its PathKinds stay the same, so the second round meets paths that were
    // already asked for and must get the same answers.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            const auto reference = resolve_use_clause(c.clause, "App", context, c.imports_function);
            EXPECT_EQ(reference ? show(*reference) : "-", c.expected) << c.clause << " round " << round;
        }
    }
    EXPECT_EQ(context.path_kinds->kind(tree / "app/src/Models/User.php"), std::filesystem::file_type::regular);
    EXPECT_EQ(context.path_kinds->kind(tree / "app/src/Models/User"), std::filesystem::file_type::directory);
    EXPECT_EQ(context.path_kinds->kind(tree / "app/src/Nothing"), std::filesystem::file_type::not_found);
    EXPECT_EQ(context.path_kinds->kind(tree / "app/src/Mail.php"), std::filesystem::file_type::regular);
    EXPECT_EQ(context.path_kinds->kind(tree / "app/src/Jobs"), std::filesystem::file_type::directory);
    // A path that runs on through a plain file names nothing.
    EXPECT_EQ(context.path_kinds->kind(tree / "app/src/Plain/Class.php"), std::filesystem::file_type::not_found);
    // A name that no folder listing needs to hold; it must still be told as the folder it leads
    // to.
    EXPECT_EQ(context.path_kinds->kind(tree / "app/src/Models/.."), std::filesystem::file_type::directory);
    // Paths written out as text: a doubled separator, a trailing one.
    const std::string src = (tree / "app/src").native();
    EXPECT_EQ(context.path_kinds->kind(std::string_view(src + "//Mail.php")), std::filesystem::file_type::regular);
    EXPECT_EQ(context.path_kinds->kind(std::string_view(src + "/Jobs/")), std::filesystem::file_type::directory);
    // The trailing separator asks for a folder. Plain is a file, so the path names nothing, while
    // the link to Jobs passes just above.
    EXPECT_EQ(context.path_kinds->kind(std::string_view(src + "/Plain/")), std::filesystem::file_type::not_found);
    // A folder too long to open holds nothing that can be opened.
    std::string deep = src;
    // Adds about 10900 bytes, well past the 4096 that Linux takes for one path, so the folder
    // cannot be opened. The answer has to be not_found and not an error.
    for (int i = 0; i < 2000; ++i) deep += "/M" + std::to_string(i);
    EXPECT_EQ(context.path_kinds->kind(std::string_view(deep + "/User.php")), std::filesystem::file_type::not_found);
}

}  // namespace
}  // namespace quillmesh::scanner::php
