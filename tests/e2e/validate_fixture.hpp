#pragma once

// The Cargo workspace of the validate, validate-rules and check-circles tests, written
// into a temporary folder, and helpers to run the commands on it.
//
// Four crates under three layers (domain: Core, storage: Adapters, api: Apps; billing
// has no layer). Findings: billing's modules use each other (four violations, a tangle
// of three modules), domain::book and domain::order use each other (a tangle the
// Core -> Core rule allows), and storage uses api while api uses storage (a violation
// and a tangle between packages).

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/process.hpp"

namespace qm_e2e {

inline void write_crate(const TempDir& dir, const std::string& name) {
    dir.write("crates/" + name + "/Cargo.toml", "[package]\nname = \"" + name + "\"\nversion = \"0.1.0\"\n");
}

inline const std::string kShopRules =
    "layers:\n"
    "  - name: Core\n"
    "    workspace_paths: [[domain]]\n"
    "  - name: Adapters\n"
    "    workspace_paths: [[storage]]\n"
    "  - name: Apps\n"
    "    workspace_paths: [[api]]\n"
    "rules:\n"
    "  - from: { layer: Apps }\n"
    "    to: { layer: Core }\n"
    "  - from: { layer: Apps }\n"
    "    to: { layer: Adapters }\n"
    "  - from: { layer: Adapters }\n"
    "    to: { layer: Core }\n"
    "  - from: { layer: Core }\n"
    "    to: { layer: Core }\n";

// The crates alone, without a configuration file.
inline void write_shop_sources(const TempDir& dir) {
    dir.write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
    for (const char* name : {"domain", "storage", "api", "billing"}) write_crate(dir, name);
    dir.write("crates/domain/src/lib.rs", "pub mod book;\npub mod order;\n");
    dir.write("crates/domain/src/book.rs", "use crate::order::Order;\n\npub struct Book;\n");
    dir.write("crates/domain/src/order.rs", "use crate::book::Book;\n\npub struct Order;\n");
    dir.write("crates/storage/src/lib.rs", "pub mod repo;\n");
    dir.write("crates/storage/src/repo.rs",
              "use domain::book::Book;\nuse api::handlers::{\n    Handler,\n};\n\npub struct Repo;\n");
    dir.write("crates/api/src/lib.rs", "pub mod handlers;\n");
    dir.write("crates/api/src/handlers.rs",
              "use storage::repo::Repo;\nuse domain::order::Order;\n\npub struct Handler;\n");
    dir.write("crates/billing/src/lib.rs", "pub mod a;\npub mod b;\npub mod c;\n");
    dir.write("crates/billing/src/a.rs", "use crate::b::B;\n\npub struct A;\n");
    dir.write("crates/billing/src/b.rs", "use crate::c::C;\n\npub struct B;\n");
    dir.write("crates/billing/src/c.rs", "use crate::a::A;\nuse crate::b::B;\n\npub struct C;\n");
}

inline void write_shop(const TempDir& dir) {
    write_shop_sources(dir);
    dir.write("quillmesh.yaml", kShopRules);
}

// A workspace without any finding: one crate using another under an allowing rule.
inline void write_clean(const TempDir& dir) {
    dir.write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
    write_crate(dir, "domain");
    write_crate(dir, "api");
    dir.write("crates/domain/src/lib.rs", "pub mod book;\n");
    dir.write("crates/domain/src/book.rs", "pub struct Book;\n");
    dir.write("crates/api/src/lib.rs", "pub mod handlers;\n");
    dir.write("crates/api/src/handlers.rs", "use domain::book::Book;\n");
    dir.write("quillmesh.yaml",
              "layers:\n  - name: Core\n    workspace_paths: [[domain]]\n  - name: Apps\n"
              "    workspace_paths: [[api]]\nrules:\n  - from: { layer: Apps }\n    to: { layer: Core }\n");
}

// Runs git in `dir` with a fixed identity and no signing; a failing command fails the test.
inline void git(const TempDir& dir, const std::string& args) {
    const std::string command = "git -C '" + dir.path().string() +
                                "' -c user.name=qm -c user.email=qm@example.invalid -c commit.gpgsign=false " + args +
                                " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Runs in `dir` with colours off.
inline RunResult run_in(const TempDir& dir, const std::vector<std::string>& args) {
    return run_quillmesh(
        args, RunOptions().in(dir.path()).with_env("NO_COLOR", "1").with_env("CLICOLOR_FORCE", std::nullopt));
}

// Elapsed times ("12.34ms": digits, a point, two digits and a unit: s, ms, micro-s, ns)
// replaced by "<t>", and the summary's duration row (whose padding follows the time's
// width) by a fixed line. Scanned by hand: <regex> costs every test file that includes
// this header seconds of compile time.
inline std::string without_times(const std::string& text) {
    const auto digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    // The length of a time starting with the digits text[start, end), or 0.
    const auto time_length = [&](std::size_t start, std::size_t end) -> std::size_t {
        if (end >= text.size() || text[end] != '.' || !digit(end + 1) || !digit(end + 2)) return 0;
        const std::string_view unit_start = std::string_view(text).substr(end + 3);
        for (const std::string_view unit : {"s", "ms", "\xC2\xB5s", "ns"}) {
            if (unit_start.starts_with(unit)) return end + 3 + unit.size() - start;
        }
        return 0;
    };
    std::string timed;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i;
        while (digit(end)) ++end;
        if (end == i) {
            timed += text[i++];
        } else if (const std::size_t length = time_length(i, end); length > 0) {
            timed += "<t>";
            i += length;
        } else {
            timed.append(text, i, end - i);
            i = end;
        }
    }

    const std::string_view row_start = "\xE2\x94\x82  Total duration ";
    const std::string_view row_end = "<t>  \xE2\x94\x82";
    std::string out;
    for (std::size_t i = 0; i < timed.size();) {
        const std::size_t found = timed.find(row_start, i);
        if (found == std::string::npos) {
            out.append(timed, i);
            break;
        }
        std::size_t after = found + row_start.size();
        while (after < timed.size() && timed[after] == ' ') ++after;
        out.append(timed, i, found - i);
        if (std::string_view(timed).substr(after).starts_with(row_end)) {
            out += "| Total duration <t> |";
            i = after + row_end.size();
        } else {
            out.append(timed, found, after - found);
            i = after;
        }
    }
    return out;
}

// Lines of standard error at the given level ("ERROR", " WARN", " INFO").
inline std::vector<std::string> log_lines(const std::string& err, const std::string& level) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t end = err.find('\n', start);
        if (end == std::string::npos) end = err.size();
        const std::string line = err.substr(start, end - start);
        if (line.starts_with(level + " ")) out.push_back(line.substr(level.size() + 1));
        start = end + 1;
    }
    return out;
}

}  // namespace qm_e2e
