/*
 * Pins down what checking a configuration's JSON text reports: notes on unknown keys, undeclared
 * layers in rules and repeated layer names, and the workspace paths with their owners, all with
 * line and column. The text goes through checked_config_from_json, which gives either an error or
 * the configuration together with its document and notes. One test renders the notes as text, the
 * next walks configuration and document together to list the paths, and the last tries
 * nearest_name and edit_distance on their own, where the limits of a suggestion show.
 */
#include "core/config_check.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quillmesh::core {
namespace {

// The notes of a JSON text, each as the commands write it, one per line; "error: ..."
// when the text does not read.
std::string notes_of(std::string_view text) {
    Result<CheckedConfig> checked = checked_config_from_json(text);
    // An error takes the place of the notes: in the last case below `layr` goes unmentioned
    // because `layers` already fails to read.
    if (!checked) return "error: " + checked.message();
    std::string out;
    for (const ConfigNote& note : checked->notes) {
        // The name is only passed in for the message; no file is opened.
        out += note.located("f.json");
        // The mark belongs to this test and makes the refused flag visible. Of the notes expected
        // below, only the repeated layer name comes without it.
        out += note.refused ? " [refused]\n" : "\n";
    }
    return out;
}

TEST(ConfigCheck, NotesWithTheirPlaces) {
    struct Case {
        const char* name;
        const char* text;
        const char* notes;
    };
    // Columns count from 1 and point at the opening quote of the key or name, so the indentation
    // inside the raw strings is part of the expected values: 13 spaces before "rules" put "Appz"
    // at column 43. A section sees only its own layers, which is why `Apps`, declared at the top
    // level, is undeclared in workspaces.rust.
    const Case cases[] = {
        {"a correct configuration has none",
         R"({"layers": [{"name": "A", "workspace_paths": [["a"]]}, {"name": "B"}],
             "rules": [{"from": {"layer": "A"}, "to": {"layer": "B"}}],
             "workspaces": {"rust": {"layers": [{"name": "C"}], "rules": [{"from": {"layer": "C"}, "to": {}}]}}})",
         ""},
        {"misspelt top-level keys, with the key meant",
         "{\"layr\": [],\n \"rule\": [],\n \"ignore-paths\": [\"x\"],\n \"Layers\": [],\n \"colour\": 1}",
         "f.json:1:2: unknown key `layr` is not read; did you mean `layers`? [refused]\n"
         "f.json:2:2: unknown key `rule` is not read; did you mean `rules`? [refused]\n"
         "f.json:3:2: unknown key `ignore-paths` is not read; did you mean `ignore_paths`? [refused]\n"
         "f.json:4:2: unknown key `Layers` is not read; did you mean `layers`? [refused]\n"
         "f.json:5:2: unknown key `colour` is not read [refused]\n"},
        {"keys of nested records name their record",
         R"({"layers": [{"name": "A", "workspace_path": [["a"]]}], "workspaces": {"go": {"ignore_paths": []}}})",
         "f.json:1:27: unknown key `workspace_path` in layers[0] is not read; did you mean `workspace_paths`? "
         "[refused]\n"
         "f.json:1:78: unknown key `ignore_paths` in workspaces.go is not read [refused]\n"},
        {"a rule naming no layer of its own rule set",
         R"({"layers": [{"name": "Apps"}, {"name": "Core"}],
             "rules": [{"from": {"layer": "Appz"}, "to": {"layer": "Core"}}],
             "workspaces": {"rust": {"rules": [{"from": {"layer": "Apps"}, "to": {"layer": "Nothing"}}]}}})",
         "f.json:2:43: rules[0].from names the layer `Appz`, which is not declared, so the rule allows nothing; "
         "did you mean `Apps`? [refused]\n"
         "f.json:3:67: workspaces.rust.rules[0].from names the layer `Apps`, which is not declared in "
         "workspaces.rust, so the rule allows nothing [refused]\n"
         "f.json:3:92: workspaces.rust.rules[0].to names the layer `Nothing`, which is not declared in "
         "workspaces.rust, so the rule allows nothing [refused]\n"},
        {"two layers of one name", R"({"layers": [{"name": "Core"}, {"name": "Apps"}, {"name": "Core"}]})",
         "f.json:1:58: layers[2] repeats the layer name `Core` of layers[0]: rules only ever see the first layer of "
         "a name\n"},
        {"records written as arrays keep their places", R"([[["A", null, [["a"]]]], [[["B"], {}]]])",
         "f.json:1:29: rules[0].from names the layer `B`, which is not declared, so the rule allows nothing "
         "[refused]\n"},
        {"an unknown key given twice is noted twice", R"({"x": 1, "x": 2})",
         "f.json:1:2: unknown key `x` is not read [refused]\nf.json:1:10: unknown key `x` is not read [refused]\n"},
        {"reading errors stay errors", R"({"layers": 1, "layr": []})",
         "error: invalid type: integer `1`, expected a sequence at line 1 column 12"},
    };
    for (const Case& c : cases) EXPECT_EQ(notes_of(c.text), c.notes) << c.name;
}

TEST(ConfigCheck, WrittenPathsWithTheirOwners) {
    Result<CheckedConfig> checked = checked_config_from_json(
        R"({"layers": [{"name": "Apps", "workspace_paths": [["api"], ["crates/web"]]}],
            "rules": [{"from": {"workspace_path": ["api"]}, "to": {"layer": "Apps"}}],
            "workspaces": {"go": {"layers": [{"name": "G", "workspace_paths": [["cmd"]]}]}}})");
    // Ends the test on an error, since the lines below dereference the result.
    ASSERT_TRUE(checked.ok()) << checked.message();
    std::vector<std::string> seen;
    for (const RuleScope& scope : rule_scopes(checked->config)) {
        for (const WrittenPath& path : written_paths(scope, checked->document)) {
            // An empty path is printed as nothing, because front() on an empty vector is
            // undefined.
            seen.push_back(fmt::format("{} {} {}:{} {}", path.place, path.owner, path.line, path.column,
                                       path.path->empty() ? "" : path.path->front()));
        }
    }
    // The column is that of the path's own bracket, not of its first string: 1:50 is the `[`
    // before "api". A rule's path is owned by the rule as a whole, while its place goes on to the
    // side and the key.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "layers[0].workspace_paths[0] layer `Apps` 1:50 api",
                        "layers[0].workspace_paths[1] layer `Apps` 1:59 crates/web",
                        "rules[0].from.workspace_path rules[0] 2:51 api",
                        "workspaces.go.layers[0].workspace_paths[0] layer `G` in workspaces.go 3:80 cmd",
                    }));
}

TEST(NearestName, OnlyCloseNamesAreOffered) {
    const std::vector<std::string_view> keys{"layers", "rules", "layout", "ignore_paths", "views", "workspaces"};
    // `layers` is two insertions away and `layout` three edits, so the nearer key wins.
    EXPECT_EQ(nearest_name("layr", keys), "layers");
    EXPECT_EQ(nearest_name("rulse", keys), "rules");
    // Letter case must not count, as byte for byte these names differ in all twelve positions.
    EXPECT_EQ(nearest_name("IGNORE-PATHS", keys), "ignore_paths");
    EXPECT_EQ(nearest_name("workspace", keys), "workspaces");
    EXPECT_EQ(nearest_name("colour", keys), std::nullopt);
    // The distance allowed shrinks with the name: one edit is too many for a single letter, and
    // two are for `foo`, though `layr` is accepted at two.
    EXPECT_EQ(nearest_name("x", {"y", "to"}), std::nullopt);
    EXPECT_EQ(nearest_name("foo", {"to"}), std::nullopt);
    EXPECT_EQ(nearest_name("layers", keys), std::nullopt);  // the name itself is not a suggestion
    EXPECT_EQ(edit_distance("kitten", "sitting", 5), 3u);
    // Swapping two neighbours is one edit; with single-letter edits alone it would be two.
    EXPECT_EQ(edit_distance("ab", "ba", 5), 1u);
    // Beyond the limit the result is the limit plus one, not the real distance, which the lengths
    // 5 and 18 alone put at 13 or more.
    EXPECT_EQ(edit_distance("short", "a much longer text", 3), 4u);
}

}  // namespace
}  // namespace quillmesh::core
