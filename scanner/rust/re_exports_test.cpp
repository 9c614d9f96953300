/*
 * Checks re-exports from both ends: reading `pub use` declarations out of Rust sources into maps,
 * and rewriting paths through maps filled by hand. The reading tests write small crates into
 * temporary directories or hand source text straight to the reader, then look entries up by
 * package, file module and exported name. The rewriting tests touch no files, so a failure there
 * points at the path rules alone. The group test joins both ends: it reads two spellings of the
 * same declarations, compares the entries, then compares the references extracted through the
 * resulting maps. Tests share no state.
 */
#include "scanner/rust/re_exports.hpp"

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

#include "scanner/rust/rust_paths.hpp"
#include "scanner/rust/rust_syntax.hpp"
#include "scanner/rust/source_text.hpp"
#include "scanner/rust/use_paths.hpp"
#include "scanner/temp_tree_test_support.hpp"

namespace quillmesh::scanner::rust {
namespace {

namespace fs = std::filesystem;

// Turns a failed lookup into the text "none", so a missing entry shows up as an ordinary mismatch
// and the null pointer is never followed.
std::string value_or_none(const ReExportValue* v) { return v != nullptr ? v->text() : "none"; }

// The tree root serves as package directory, exclusion root and scan root at once; the last is
// passed in canonical form because linked files are judged by where they resolve. No crate names
// are given, so an unknown first segment such as `tool` stays inside the package.
PackageReExports build(const testing::TempTree& tree, std::string_view package, const ScanConfig& config = {}) {
    return build_package_re_exports(package, tree.root(), config, tree.root(), canonical_or_normal(tree.root()));
}

// Only files that may hold a `pub use` are parsed for the maps: the quick look must
// never miss one, whatever stands between `pub` and `use`.
TEST(ReExports, MayHoldPubUse) {
    // The true cases vary what separates the two words: space, newline and tab, form feed, block
    // comment, line comment. The false ones break a word boundary or put something else between
    // the words. In "pub\x0cuse" the hex escape ends at `u` only because `u` is no hex digit; a
    // following letter from a to f would be swallowed by it.
    const struct {
        std::string_view text;
        bool expected;
    } cases[] = {
        {"pub use a::B;", true},
        {"fn f() {}\npub use a::B;", true},
        {"pub\n\tuse a::B;", true},
        {"pub /* why */ use a::B;", true},
        {"pub// why\nuse a::B;", true},
        {"pub\x0cuse a::B;", true},
        {"pub use", true},
        {"use a::B;", false},
        {"pub(crate) use a::B;", false},
        {"pub fn f() {}", false},
        {"public use", false},
        {"xpub use a::B;", false},
        {"pubuse a::B;", false},
        {"pub user", false},
        {"pub usex", false},
        {"", false},
        {"pub", false},
    };
    for (const auto& c : cases) EXPECT_EQ(may_hold_pub_use(c.text), c.expected) << c.text;
}

TEST(ReExports, PackageMapsFromPubUse) {
    testing::TempTree tree;
    // `Hidden` and `Private` are here to be ignored, since neither declaration is a plain `pub
    // use`. The rest cover a bare module, `crate`, `self`, a lone name and globs at the root and
    // in an inline module.
    tree.write("src/lib.rs",
               "pub use inner::Thing;\n"
               "pub use crate::util::slugify;\n"
               "pub(crate) use inner::Hidden;\n"
               "use inner::Private;\n"
               "pub use inner::*;\n"
               "pub mod api { pub use crate::modern::*; }\n"
               "pub use tool;\n"
               "pub use self::nested::Deep;\n"
               "pub use crate::Rooted;\n");
    // The key keeps only the last module, engine::b, while `super` climbs from the full
    // engine::a::b.
    tree.write("src/a/b.rs", "pub use crate::c::D;\npub use super::x::Y;\npub use super::super::z::W;\n");
    tree.write("src/main.rs", "pub use tool;\n");
    tree.write("src/broken.rs", "pub use x::Broken;\nfn (");
    // A file the parser gives up on is read from its text alone, and gives what its
    // tree gives, but for the globs of inline modules (api).
    PackageReExports alone;
    // The four files have different key modules (lib, b, main, broken), so no entry replaces
    // another and the order of this list does not matter.
    for (const char* file : {"src/lib.rs", "src/a/b.rs", "src/main.rs", "src/broken.rs"}) {
        const std::string text = read_text_file(tree / file).value();
        // A default ParsedRust carries no parse result, which forces the reading from text. The
        // result is a temporary, so the overload of `add_to` for rvalues runs here; the group test
        // uses the const one.
        read_file_re_exports("engine", tree / "src", tree / file, text, ParsedRust{}, {}).add_to(alone);
    }
    const PackageReExports from_tree = build(tree, "engine");
    for (const bool text_alone : {false, true}) {
        const PackageReExports& maps = text_alone ? alone : from_tree;
        // Both rounds run the same expectations, so without this trace a failure would not tell
        // which maps it came from.
        SCOPED_TRACE(text_alone ? "text alone" : "tree");

        EXPECT_EQ(value_or_none(maps.items.find("engine::lib", "Thing")), "engine::inner");
        // `slugify` could be an item or a module, so it is entered twice: the item map holds the
        // module it is taken from, the module map the whole path including the name.
        EXPECT_EQ(value_or_none(maps.items.find("engine::lib", "slugify")), "engine::util");
        EXPECT_EQ(value_or_none(maps.modules.find("engine::lib", "slugify")), "engine::util::slugify");
        EXPECT_EQ(value_or_none(maps.items.find("engine::lib", "Hidden")), "none");
        EXPECT_EQ(value_or_none(maps.items.find("engine::lib", "Private")), "none");
        // The glob gives the inline module's name `api` the path it re-exports. This is the one
        // expectation where the two ways of reading differ.
        EXPECT_EQ(value_or_none(maps.modules.find("engine::lib", "api")), text_alone ? "none" : "engine::modern");
        EXPECT_EQ(value_or_none(maps.items.find("engine::lib", "tool")), "engine::tool");
        // The same declaration `pub use tool;` gives engine::tool in lib.rs but engine::main::tool
        // here: a source of a single name is placed below the key's module unless that module is
        // lib.
        EXPECT_EQ(value_or_none(maps.items.find("engine::main", "tool")), "engine::main::tool");
        EXPECT_EQ(value_or_none(maps.items.find("engine::b", "D")), "engine::c");
        // Entries are filed under the file that writes the declaration, not under the module its
        // source names.
        EXPECT_EQ(value_or_none(maps.items.find("engine::x", "Broken")), "none");
        // Only the region in error is lost: the declaration before it still counts.
        EXPECT_EQ(value_or_none(maps.items.find("engine::broken", "Broken")), "engine::broken::x");

        // self and super name the module the file really is: src/a/b.rs is engine::a::b.
        EXPECT_EQ(value_or_none(maps.items.find("engine::lib", "Deep")), "engine::nested");
        // From engine::a::b, one `super` gives engine::a, and `x` follows. For `W` two of them
        // reach engine, which gives engine::z.
        EXPECT_EQ(value_or_none(maps.items.find("engine::b", "Y")), "engine::a::x");
        EXPECT_EQ(value_or_none(maps.items.find("engine::b", "W")), "engine::z");
        // Once the item name is taken off, only `crate` is left, and that stands for the package
        // name alone.
        EXPECT_EQ(value_or_none(maps.items.find("engine::lib", "Rooted")), "engine");
    }
}

TEST(ReExports, SourcesNamingAnotherCrateResolveToThatCrate) {
    testing::TempTree tree;
    tree.write("src/lib.rs",
               "mod local;\n"
               "pub use other::Z;\n"
               "pub use other_dep::x::T;\n"
               "pub use serde::de;\n"
               "pub use local::L;\n"
               "pub use ::other::W;\n"
               "pub use unknown::U;\n");
    // "other-dep" is spelled with a hyphen as in a manifest, while the source has to write
    // other_dep; the two must match, and the value keeps the source's spelling. "local" is listed
    // only so that `mod local;` has a crate to shadow.
    const std::unordered_set<std::string> crates{"other", "other-dep", "serde", "local"};
    const PackageReExports maps =
        build_package_re_exports("p", tree.root(), ScanConfig{}, tree.root(), canonical_or_normal(tree.root()), crates);
    const std::vector<std::pair<const char*, const char*>> items = {
        {"Z", "other"},
        {"T", "other_dep::x"},
        {"de", "serde"},
        {"W", "other"},
        // A module the file declares shadows a crate of its name; an unknown head
        // stays a module of the package.
        {"L", "p::local"},
        {"U", "p::unknown"}};
    for (const auto& [name, expected] : items) {
        EXPECT_EQ(value_or_none(maps.items.find("p::lib", name)), expected) << name;
    }
    EXPECT_EQ(value_or_none(maps.modules.find("p::lib", "de")), "serde::de");
}

TEST(ReExports, ResolveSourceModulePath) {
    // `module` is the two-segment key path and `file_module` the real one. They differ for nested
    // files, and the rows show which of the two a source is resolved against.
    struct C {
        const char* source;
        const char* module;
        const char* file_module;
        const char* expected;
    };
    // `super` takes one segment off the file module: from p::a::b::c, two of them leave p::a, so
    // `x` becomes p::a::x. Longer sources without a keyword start at the package, and one already
    // starting with p is not prefixed again. A lone name uses the key's module instead, hence
    // p::b::tool and not p::a::b::tool.
    const std::vector<C> cases = {
        {"crate::util", "p::lib", "p", "p::util"},
        {"crate", "p::lib", "p", "p"},
        {"super::x", "p::a", "p::a", "p::x"},
        {"super::x", "p::b", "p::a::b", "p::a::x"},
        {"super::super::x", "p::c", "p::a::b::c", "p::a::x"},
        {"super::super::super::super::x", "p::c", "p::a::c", "p::x"},  // never above the crate root
        {"self::inner", "p::lib", "p", "p::inner"},
        {"self::inner", "p::b", "p::a::b", "p::a::b::inner"},
        {"self", "p::b", "p::a::b", "p::a::b"},
        {"inner::deep", "p::b", "p::a::b", "p::inner::deep"},
        {"p::inner", "p::b", "p::a::b", "p::inner"},
        {"tool", "p::lib", "p", "p::tool"},
        {"tool", "p::main", "p", "p::main::tool"},
        {"tool", "p::b", "p::a::b", "p::b::tool"},
    };
    for (const C& c : cases) {
        EXPECT_EQ(resolve_source_module_path(c.source, "p", c.module, c.file_module), c.expected) << c.source;
    }
}

TEST(ReExports, ResolveModuleReExports) {
    ReExportMap modules;
    modules.insert("engine::lib", "slugify", "engine::util::slugify");
    // Keys carry the package name with its hyphen. A path written my_pkg::tcp must still find the
    // entry, and the result takes the hyphenated spelling from the value.
    modules.insert("my-pkg::lib", "tcp", "my-pkg::net::tcp");
    // A decoy: this key belongs to a module other than the crate root, so engine::b::x below must
    // come back unchanged.
    modules.insert("engine::b", "x", "engine::nope");
    // The first two segments are looked up as `slugify` under engine::lib, the value takes their
    // place, and the remaining ::x is appended.
    EXPECT_EQ(resolve_module_re_exports("engine::slugify::x", "app", modules), "engine::util::slugify::x");
    EXPECT_EQ(resolve_module_re_exports("engine::slugify", "app", modules), "engine::util::slugify");
    EXPECT_EQ(resolve_module_re_exports("my_pkg::tcp::Stream", "app", modules), "my-pkg::net::tcp::Stream");
    EXPECT_EQ(resolve_module_re_exports("engine", "app", modules), "engine");
    EXPECT_EQ(resolve_module_re_exports("engine::b::x", "app", modules), "engine::b::x");  // crate roots only
    EXPECT_EQ(resolve_module_re_exports("app::slugify", "app", modules), "app::slugify");
}

TEST(ReExports, ResolveReExport) {
    ReExportMap items;
    items.insert("engine::lib", "Thing", "engine::inner");
    items.insert("engine::b", "D", "engine::c");
    items.insert("my-pkg::lib", "Conn", "my-pkg::net");
    // A prefix that is just a package name is looked up under its lib module, so engine::Thing
    // finds the engine::lib entry.
    EXPECT_EQ(resolve_re_export("engine::Thing", "app", "app::x", items), "engine::inner::Thing");
    EXPECT_EQ(resolve_re_export("engine::b::D", "app", "app::x", items), "engine::c::D");
    // Keys have two-segment module paths, so the prefix engine::a::b matches nothing; it is not
    // shortened to engine::b, although that key holds a `D`.
    EXPECT_EQ(resolve_re_export("engine::a::b::D", "app", "app::x", items), "engine::a::b::D");
    // Without a prefix the path is left alone, even in the crate root that has an entry for the
    // name.
    EXPECT_EQ(resolve_re_export("Thing", "engine", "engine::lib", items), "Thing");
    // In a crate root, any prefix reaches the crate-root entries of the own package.
    EXPECT_EQ(resolve_re_export("foo::Thing", "engine", "engine::lib", items), "engine::inner::Thing");
    EXPECT_EQ(resolve_re_export("foo::Thing", "engine", "engine::a", items), "foo::Thing");
    // Must run before the insert further down. It shows that a module without an entry does not
    // fall back to the crate root's `Conn`; once my-pkg::x has its own, the same path is
    // rewritten.
    EXPECT_EQ(resolve_re_export("my_pkg::x::Conn", "app", "app::x", items), "my_pkg::x::Conn");
    EXPECT_EQ(resolve_re_export("my_pkg::Conn", "app", "app::x", items), "my-pkg::net::Conn");
    items.insert("my-pkg::x", "Conn", "my-pkg::y");
    EXPECT_EQ(resolve_re_export("my_pkg::x::Conn", "app", "app::x", items), "my-pkg::y::Conn");
}

// A `pub use` group gives what its members written out one declaration each give:
// the same entries, in the same order, and the same references, both for the file
// itself and for a crate using the names it re-exports.
TEST(ReExports, GroupsGiveWhatTheirMembersWrittenOneByOneGive) {
    struct Case {
        const char* name;
        const char* file;  // below src/
        std::string grouped;
        std::string one_by_one;
    };
    const std::string long_path = "crate::alpha::beta::gamma::delta::epsilon";
    // Groups nested level inside level, an item and a module at every level, with
    // a group beside them.
    const auto nested = [](const char* name, const char* file, const std::string& start) {
        std::string grouped = "pub use " + start + "::{";
        std::string one_by_one;
        std::string at = start;
        // `at` is the path of the innermost open group. After the first round the group reads A0,
        // f0, m0::{ and `at` has grown from crate::x to crate::x::m0, so the next single
        // declarations begin there.
        for (int i = 0; i < 30; ++i) {
            const std::string n = std::to_string(i);
            grouped += "A" + n + ", f" + n + ", m" + n + "::{";
            one_by_one += "pub use " + at + "::A" + n + "; pub use " + at + "::f" + n + "; ";
            at += "::m" + n;
        }
        // The 30 braces close the m levels and lead back to the outermost group, which is why `n`
        // hangs directly below `start` in the single declarations.
        grouped += "Z" + std::string(30, '}') + ", n::{E, o::{F}}};";
        one_by_one += "pub use " + at + "::Z; pub use " + start + "::n::E; pub use " + start + "::n::o::F;";
        return Case{name, file, grouped, one_by_one};
    };
    // A group's members cannot simply share one resolved path. In tool::{A, b::C} from a/b.rs, `A`
    // has the lone source `tool`, giving p::b::tool, while `b::C` has tool::b, giving p::tool::b.
    // Likewise a member starting with `super` inside super::{...} climbs one level more.
    const std::vector<Case> cases = {
        nested("nested at every level", "lib.rs", "crate::x"),
        nested("nested at every level from super", "a/b.rs", "super::x"),
        nested("nested at every level from one name", "a/b.rs", "tool"),
        {"crate start, trailing comma", "lib.rs", "pub use crate::x::{A, b, C,};",
         "pub use crate::x::A; pub use crate::x::b; pub use crate::x::C;"},
        {"long path", "lib.rs", "pub use " + long_path + "::{A, b, c::D};",
         "pub use " + long_path + "::A; pub use " + long_path + "::b; pub use " + long_path + "::c::D;"},
        {"nested groups", "lib.rs", "pub use crate::x::{y::{A, z::{b, C}}, d::E, F};",
         "pub use crate::x::y::A; pub use crate::x::y::z::b; pub use crate::x::y::z::C; pub use crate::x::d::E; "
         "pub use crate::x::F;"},
        {"self", "lib.rs", "pub use crate::x::{self, A};", "pub use crate::x::self; pub use crate::x::A;"},
        {"renames", "lib.rs", "pub use crate::x::{A as Z, b as c, d::E as F};",
         "pub use crate::x::A as Z; pub use crate::x::b as c; pub use crate::x::d::E as F;"},
        {"globs", "lib.rs", "pub use crate::x::{*, A, y::*, b};",
         "pub use crate::x::*; pub use crate::x::A; pub use crate::x::y::*; pub use crate::x::b;"},
        {"super", "a/b.rs", "pub use super::{A, super::B, c::D, super::e::{F, g}};",
         "pub use super::A; pub use super::super::B; pub use super::c::D; pub use super::super::e::F; "
         "pub use super::super::e::g;"},
        {"super then a module", "a/b.rs", "pub use super::x::{A, super::B, c};",
         "pub use super::x::A; pub use super::x::super::B; pub use super::x::c;"},
        {"self start", "a/b.rs", "pub use self::inner::{A, deep::B, c};",
         "pub use self::inner::A; pub use self::inner::deep::B; pub use self::inner::c;"},
        {"one name before the group", "a/b.rs", "pub use tool::{A, b::C, d};",
         "pub use tool::A; pub use tool::b::C; pub use tool::d;"},
        {"package start", "lib.rs", "pub use p::{A, m::B};", "pub use p::A; pub use p::m::B;"},
        {"other crates", "lib.rs", "pub use other::{Z, de::T, sub::{w, V}}; pub use ::other_dep::{x::T2, Y};",
         "pub use other::Z; pub use other::de::T; pub use other::sub::w; pub use other::sub::V; "
         "pub use ::other_dep::x::T2; pub use ::other_dep::Y;"},
        {"a crate naming itself", "lib.rs", "pub use other::{other, A};", "pub use other::other; pub use other::A;"},
        {"a declared module shadows a crate", "lib.rs", "mod other; pub use other::{A, b::C};",
         "mod other; pub use other::A; pub use other::b::C;"},
        {"a group without a path", "lib.rs", "pub use {crate::x::A, other::B};",
         "pub use crate::x::A; pub use other::B;"},
    };
    const std::unordered_set<std::string> crates{"other", "other-dep"};
    // The text is passed in directly, so these paths only serve to derive module names.
    const fs::path source_dir = "/ws/p/src";
    // Compares whole texts, so entries are equal however head and tail divide them; a group may
    // share a head where single declarations do not. Order is kept and counts.
    const auto entries = [](const FileReExports& e) {
        std::vector<std::string> out;
        for (const auto& [name, value] : e.items)
            out.push_back("item " + e.module_path + " " + name + " " + value.text());
        for (const auto& [name, value] : e.modules) {
            out.push_back("module " + e.module_path + " " + name + " " + value.text());
        }
        return out;
    };
    const NameSet packages{"p", "app"};
    const NameSet dependencies{"other", "other-dep"};
    // Flattens references to comparable lines. The "~" keeps an absent module path apart from an
    // empty one.
    const auto references = [&](std::string_view source, std::string_view current_path, std::string_view package,
                                const PackageReExports& maps) {
        const UseExtractionContext context{"/ws/file.rs", current_path, package,     packages,
                                           dependencies,  maps.items,   maps.modules};
        std::vector<std::string> out;
        for (const auto& r : extract_use_statements_with_re_exports(source, context)) {
            out.push_back(r.package + "|" + r.module_path.value_or("~") + "|" + r.item);
        }
        return out;
    };
    for (const Case& c : cases) {
        const fs::path file = source_dir / c.file;
        // The real module of the file, p::a::b, not its key p::b.
        const std::string current_path = std::string(c.file) == "lib.rs" ? "p::lib" : "p::a::b";
        // `parsed` dies when the lambda returns; the entries outlive it because they own their
        // strings.
        const auto read = [&](const std::string& text) {
            const ParsedRust parsed = parse_rust(text);
            return read_file_re_exports("p", source_dir, file, text, parsed, crates);
        };
        const FileReExports grouped = read(c.grouped);
        const FileReExports one_by_one = read(c.one_by_one);
        // Two empty lists would compare equal, so a case that reads nothing must fail here.
        EXPECT_FALSE(one_by_one.items.empty()) << c.name;
        EXPECT_EQ(entries(grouped), entries(one_by_one)) << c.name;
        PackageReExports grouped_maps;
        grouped.add_to(grouped_maps);
        PackageReExports one_by_one_maps;
        // The const overload leaves the entries in place; they are still needed below to write the
        // using crate's source.
        one_by_one.add_to(one_by_one_maps);
        // The file's own declarations, resolved through its own entries.
        EXPECT_EQ(references(c.grouped, current_path, "p", grouped_maps),
                  references(c.one_by_one, current_path, "p", one_by_one_maps))
            << c.name;
        // A crate using every name re-exported, and every module through its name in a
        // group's path.
        const std::string module = std::string(c.file) == "lib.rs" ? "p" : "p::b";
        std::string user = "use " + module + "::{";
        // Both maps are asked for the names of the single declarations, so a name lost from the
        // group shows up as a difference.
        for (const auto& [name, value] : one_by_one.items) user += name + ", ";
        user += "};\n";
        for (const auto& [name, value] : one_by_one.modules)
            user += "use " + module + "::" + name + "::inner::{Thing, Other};\n";
        const auto seen = references(user, "app::lib", "app", grouped_maps);
        EXPECT_EQ(seen, references(user, "app::lib", "app", one_by_one_maps)) << c.name;
        // Guards the comparison above: if the maps had no effect on these references, it would
        // hold for wrong maps too.
        EXPECT_NE(seen, references(user, "app::lib", "app", PackageReExports{})) << c.name;
    }
}

TEST(ReExports, LinkedFilesOutsideTheRootAreNotRead) {
    // A separate tree, so that the links made below resolve outside the scan root.
    testing::TempTree outside;
    outside.write("evil.rs", "pub use secret::Thing;\n");
    testing::TempTree tree;
    tree.write("src/lib.rs", "pub use inner::Own;\n");
    tree.symlink((outside / "evil.rs").native(), "src/evil.rs");
    // The same file is reachable a second way, through a linked folder, so both kinds of link are
    // covered.
    tree.symlink(outside.root().native(), "src/linked");
    const PackageReExports maps = build(tree, "engine");
    EXPECT_NE(maps.items.find("engine::lib", "Own"), nullptr);
    EXPECT_EQ(maps.items.find("engine::evil", "Thing"), nullptr);
    // Also catches an outside entry filed under some other key than the one looked up above.
    EXPECT_EQ(maps.items.size(), 1u);
}

}  // namespace
}  // namespace quillmesh::scanner::rust
