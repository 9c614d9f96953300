#pragma once

// Writes a synthetic Cargo workspace for benchmarks and end-to-end timings: crates
// of module groups (mod.rs directories) with `use` edges inside and across crates,
// re-exports in every crate root, and deliberate loops between modules and between
// crates. The content depends only on the parameters, so every run writes the same
// tree.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_files.hpp"

namespace quillmesh::bench {

struct CargoWorkspaceShape {
    int crates = 200;
    int modules_per_crate = 50;  // spread over groups of 10
};

namespace detail {

inline std::string crate_name(int i) { return fmt::format("crate-{:03}", i); }
inline std::string crate_ident(int i) { return fmt::format("crate_{:03}", i); }

// Small deterministic generator: the same shape always gives the same files.
struct Lcg {
    std::uint64_t state;
    int next(int bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(bound));
    }
};

using ::quillmesh::bench::write_file;

}  // namespace detail

// Writes the workspace below `root` (created when missing). Returns the number of
// .rs files written, or -1 when a file could not be written.
inline int write_cargo_workspace(const std::filesystem::path& root, const CargoWorkspaceShape& shape) {
    using namespace detail;
    const int groups = (shape.modules_per_crate + 9) / 10;
    int files = 0;
    std::string members = "[workspace]\nresolver = \"2\"\nmembers = [\"crates/*\"]\n";
    if (!write_file(root / "Cargo.toml", members)) return -1;

    for (int c = 0; c < shape.crates; ++c) {
        Lcg rng{static_cast<std::uint64_t>(c) * 7919 + 17};
        const std::filesystem::path dir = root / "crates" / crate_name(c);
        // Each crate depends on up to three earlier crates; every tenth crate also on
        // a later one, which closes loops between crates.
        std::string manifest = fmt::format(
            "[package]\nname = \"{}\"\nversion = \"0.1.0\"\nedition = \"2021\"\n\n"
            "[dependencies]\nserde = \"1\"\n",
            crate_name(c));
        std::vector<int> deps;
        for (int k = 1; k <= 3 && c - k >= 0; ++k) deps.push_back(c - k * (1 + rng.next(3)) >= 0 ? c - k : c - 1);
        if (c % 10 == 0 && c + 1 < shape.crates) deps.push_back(c + 1);
        // A crate may be picked twice; a repeated key would make the manifest invalid TOML.
        std::sort(deps.begin(), deps.end());
        deps.erase(std::unique(deps.begin(), deps.end()), deps.end());
        for (int d : deps) manifest += fmt::format("{} = {{ path = \"../{}\" }}\n", crate_name(d), crate_name(d));
        if (!write_file(dir / "Cargo.toml", manifest)) return -1;

        std::string lib = fmt::format("//! Crate {} of the generated workspace.\n\n", c);
        for (int g = 0; g < groups; ++g) lib += fmt::format("pub mod group{};\n", g);
        lib += "\npub use group0::m0::Item0;\npub use crate::group0::m1::helper1;\n";
        if (groups > 1) lib += "pub use self::group1::m10::Item10 as Renamed;\n";
        lib += "\npub fn version() -> &'static str {\n    \"0.1.0\"\n}\n";
        if (!write_file(dir / "src/lib.rs", lib)) return -1;
        ++files;

        for (int g = 0; g < groups; ++g) {
            std::string group_mod = fmt::format("//! Group {}.\n\n", g);
            const int first = g * 10;
            const int last = std::min(shape.modules_per_crate, first + 10);
            for (int m = first; m < last; ++m) group_mod += fmt::format("pub mod m{};\n", m);
            group_mod += fmt::format("\nuse crate::group{}::m{}::Item{};\n", (g + 1) % groups, ((g + 1) % groups) * 10,
                                     ((g + 1) % groups) * 10);
            if (!write_file(dir / fmt::format("src/group{}/mod.rs", g), group_mod)) return -1;
            ++files;

            for (int m = first; m < last; ++m) {
                std::string text = fmt::format("//! Module {} of crate {}.\n\nuse std::collections::BTreeMap;\n", m, c);
                // Edges inside the crate, with a loop: m -> next module -> ... -> m.
                const int next = first + (m - first + 1) % (last - first);
                text += fmt::format("use super::m{}::Item{};\n", next, next);
                const int other_group = rng.next(groups);
                const int other = other_group * 10 + rng.next(std::min(10, shape.modules_per_crate - other_group * 10));
                text += fmt::format("use crate::group{}::m{};\n", other_group, other);
                if (!deps.empty()) {
                    const int d = deps[static_cast<std::size_t>(rng.next(static_cast<int>(deps.size())))];
                    const int dm = rng.next(shape.modules_per_crate);
                    text += fmt::format("use {}::group{}::m{}::{{Item{}, helper{}}};\n", crate_ident(d), dm / 10, dm,
                                        dm, dm);
                    text += fmt::format("use {}::Item0;\n", crate_ident(d));
                }
                text += fmt::format(
                    "\n/// An item that other modules use.\n"
                    "#[derive(Debug, Clone, Default)]\n"
                    "pub struct Item{m} {{\n"
                    "    pub values: BTreeMap<String, u64>,\n"
                    "    pub next: Option<Box<Item{next}>>,\n"
                    "}}\n\n"
                    "impl Item{m} {{\n"
                    "    pub fn new() -> Self {{\n"
                    "        Self::default()\n"
                    "    }}\n\n"
                    "    pub fn total(&self) -> u64 {{\n"
                    "        // Sum of all values.\n"
                    "        self.values.values().sum()\n"
                    "    }}\n"
                    "}}\n\n"
                    "pub fn helper{m}(input: &str) -> String {{\n"
                    "    let mut out = String::with_capacity(input.len());\n"
                    "    for ch in input.chars() {{\n"
                    "        if ch.is_alphanumeric() {{\n"
                    "            out.push(ch.to_ascii_lowercase());\n"
                    "        }} else {{\n"
                    "            out.push('-');\n"
                    "        }}\n"
                    "    }}\n"
                    "    println!(\"{{}}\", out);\n"
                    "    out\n"
                    "}}\n\n"
                    "#[cfg(test)]\n"
                    "mod tests {{\n"
                    "    use super::*;\n\n"
                    "    #[test]\n"
                    "    fn helper_lowercases() {{\n"
                    "        assert_eq!(helper{m}(\"A b\"), \"a-b\");\n"
                    "        let _ = std::mem::size_of::<Item{m}>();\n"
                    "    }}\n"
                    "}}\n",
                    fmt::arg("m", m), fmt::arg("next", next));
                if (!write_file(dir / fmt::format("src/group{}/m{}.rs", g, m), text)) return -1;
                ++files;
            }
        }
    }
    return files;
}

// Writes one package whose modules nest `depth` levels deep (src/lib.rs declares
// m, src/m.rs declares m, src/m/m.rs declares m, …), each level using the item of
// the level above it: the shape that shows any step whose cost grows with the
// square of the depth. Returns the number of .rs files written, or -1 when a file
// could not be written.
inline int write_deep_module_chain(const std::filesystem::path& root, int depth) {
    using namespace detail;
    if (!write_file(root / "Cargo.toml", "[package]\nname = \"deep\"\nversion = \"0.1.0\"\nedition = \"2021\"\n")) {
        return -1;
    }
    if (!write_file(root / "src/lib.rs", "pub mod m;\npub struct Root;\n")) return -1;
    std::filesystem::path dir = root / "src";
    for (int level = 0; level < depth; ++level) {
        std::string text = fmt::format("//! Level {}.\n\n", level);
        if (level + 1 < depth) text += "pub mod m;\n";
        text += level > 0 ? fmt::format("use super::Level{};\n", level - 1) : "use crate::Root;\n";
        text += fmt::format("\npub struct Level{} {{\n    pub value: u64,\n}}\n", level);
        if (!write_file(dir / "m.rs", text)) return -1;
        dir /= "m";
    }
    return depth + 1;
}

// One package whose src/lib.rs holds `count` inline modules, each with a `use` of
// the crate root and a struct: nested one inside the other when `nested`, else one
// after the other (a flat file of about the same size, the measure for the nested
// one). Returns the number of files written, or -1 on failure.
inline int write_inline_modules(const std::filesystem::path& root, int count, bool nested) {
    using namespace detail;
    if (!write_file(root / "Cargo.toml", "[package]\nname = \"inline\"\nversion = \"0.1.0\"\nedition = \"2021\"\n")) {
        return -1;
    }
    std::string text = "pub struct Root;\n";
    for (int level = 0; level < count; ++level) {
        text += fmt::format("pub mod m{0} {{\n    use crate::Root;\n    pub struct Level{0}(Root);\n", level);
        if (!nested) text += "}\n";
    }
    if (nested) text.append(static_cast<std::size_t>(count), '}');
    text += '\n';
    if (!write_file(root / "src/lib.rs", text)) return -1;
    return 2;
}

// A package whose src/lib.rs holds one `use` (or `pub use`) of `count` names, one
// at every level of groups nested `count` deep:
//   use crate::a::m0::{X0, m1::{X1, ... Z}};
// or, flat, `count` declarations of one name each (`use crate::a::m0::X0;` ...),
// about as many bytes. Returns the number of .rs files written, -1 on failure.
inline int write_use_groups(const std::filesystem::path& root, int count, bool nested, bool pub) {
    using namespace detail;
    if (!write_file(root / "Cargo.toml", "[package]\nname = \"nest\"\nversion = \"0.1.0\"\nedition = \"2021\"\n") ||
        !write_file(root / "src/a.rs", "pub struct Z;\n")) {
        return -1;
    }
    const std::string use = pub ? "pub use" : "use";
    std::string text = "pub mod a;\n";
    if (nested) {
        text += use + " crate::a::";
        for (int level = 0; level < count; ++level) text += fmt::format("m{0}::{{X{0}, ", level);
        text += 'Z';
        text.append(static_cast<std::size_t>(count), '}');
        text += ";\n";
    } else {
        for (int level = 0; level < count; ++level) text += fmt::format("{0} crate::a::m{1}::X{1};\n", use, level);
    }
    if (!write_file(root / "src/lib.rs", text)) return -1;
    return 2;
}

}  // namespace quillmesh::bench
