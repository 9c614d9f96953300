#include "config_io/types.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_text.hpp"

namespace quillmesh::config_io {
namespace {

using core::DependencyRule;
using core::DependencySelector;
using core::EditorLayout;
using core::Layer;
using core::NodeLayout;
using core::SavedView;

// What a text reads as: its JSON form written back, or the error message.
std::string read_json_text(const std::string& text) {
    Result<ConfigFile> config = config_from_json(text);
    if (!config) return "error: " + config.message();
    return core::dump_json(to_ordered_json(*config));
}

std::string read_yaml_text(const std::string& text) {
    Result<ConfigFile> config = config_from_yaml(text);
    if (!config) return "error: " + config.message();
    return core::dump_json(to_ordered_json(*config));
}

struct Case {
    std::string input;
    std::string expected;
};

TEST(ConfigSchemaTest, JsonReading) {
    const Case cases[] = {
        {"{}", "{}"},
        {" {} \n", "{}"},
        {"", "error: EOF while parsing a value at line 1 column 0"},
        {"{} {}", "error: trailing characters at line 1 column 4"},
        {R"({"layout":null})", "{}"},
        {R"({"layout":{}})", R"({"layout":{}})"},
        {R"({"ignore-paths":["a"],"ignorePaths":["b"],"Layers":[]})", "{}"},
        {R"({"workspaces":{"backend":{"ignore_paths":["x"],"workspaces":{}}}})", R"({"workspaces":{"backend":{}}})"},
        {R"({"workspaces":{"backend":{},"backend":{"layers":[{"name":"x"}]}}})",
         R"({"workspaces":{"backend":{"layers":[{"name":"x"}]}}})"},
        {R"({"workspaces":{"zeta":{},"Alpha":{},"beta":{}}})", R"({"workspaces":{"Alpha":{},"beta":{},"zeta":{}}})"},
        {R"([[], [], null, ["target"]])", R"({"ignore_paths":["target"]})"},
        {R"([[], [], null, [], [], {}, 1])", "error: trailing characters at line 1 column 28"},
        {R"({"workspaces":{"a":[[{"name":"l"}],[],null,[],"extra"]}})",
         "error: trailing characters at line 1 column 47"},
        {R"({"rules":[],"rules":[]})", "error: duplicate field `rules` at line 1 column 19"},
        {R"({"layout":null,"layout":null})", "error: duplicate field `layout` at line 1 column 23"},
        {R"({"x":1,"x":2})", "{}"},
        {R"({"ignore_paths":[1]})", "error: invalid type: integer `1`, expected a string at line 1 column 18"},
        {R"({"ignore_paths":null})", "error: invalid type: null, expected a sequence at line 1 column 20"},
        {R"({"layers":{}})", "error: invalid type: map, expected a sequence at line 1 column 10"},
        {R"({"workspaces":null})", "error: invalid type: null, expected a map at line 1 column 18"},
        {R"({"workspaces":[]})", "error: invalid type: sequence, expected a map at line 1 column 14"},
        {R"({"workspaces":{"a":5}})",
         "error: invalid type: integer `5`, expected struct WorkspaceConfig at line 1 column 20"},
        {R"(null)", "error: invalid type: null, expected struct ConfigFile at line 1 column 4"},
        {R"("x")", "error: invalid type: string \"x\", expected struct ConfigFile at line 1 column 3"},
        {R"({"layers":[{"name":"a","workspace_paths":"core::api"}]})",
         "error: invalid type: string \"core::api\", expected a sequence at line 1 column 52"},
        {R"({"unknown":[1,{"a":]}})", "error: expected value at line 1 column 20"},
        {R"({"views":[{"name":"v","config":null}]})",
         "error: invalid type: null, expected struct ViewConfig at line 1 column 35"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_json_text(c.input), c.expected) << c.input;
}

TEST(ConfigSchemaTest, JsonNestingIsBounded) {
    std::string text = "{\"x\":" + std::string(10000, '[');
    std::string result = read_json_text(text);
    EXPECT_EQ(result, "error: recursion limit exceeded at line 1 column 133");
}

TEST(ConfigSchemaTest, YamlReading) {
    const Case cases[] = {
        {"", "{}"},
        {"# only a comment\n", "{}"},
        {"---\n", "{}"},
        {"{}", "{}"},
        {"null", "error: invalid type: unit value, expected struct ConfigFile"},
        {"[1]", "error: invalid type: sequence, expected struct ConfigFile"},
        {"layout: null", "{}"},
        {"layout:", "{}"},
        {"layout: ~", "{}"},
        {"layout: {}", R"({"layout":{}})"},
        {"workspaces:\n  backend:\n", R"({"workspaces":{"backend":{}}})"},
        {"workspaces:", "{}"},
        {"ignore-paths: [a]\nignorePaths: [b]\n", "{}"},
        {"workspaces:\n  backend:\n    ignore_paths: [x]\n    workspaces: {}\n", R"({"workspaces":{"backend":{}}})"},
        {"rules: []\nrules: []\n", "error: duplicate field `rules` at line 2 column 1"},
        {"layout: ~\nlayout: ~\n", "error: duplicate field `layout` at line 2 column 1"},
        {"foo: 1\nfoo: 2\n", "{}"},
        {"ignore_paths:\n", "{}"},
        {"ignore_paths: ~\n", "error: ignore_paths: invalid type: unit value, expected a sequence at line 1 column 15"},
        {"ignore_paths: [123, true, ~, '', 1.5]\n", R"({"ignore_paths":["123","true","~","","1.5"]})"},
        {"ignore_paths:\n  - [a]\n",
         "error: ignore_paths[0]: invalid type: sequence, expected a string at line 2 column 5"},
        {"a: 1\n---\nb: 2\n", "error: deserializing from YAML containing more than one document is not supported"},
        {"layers:\n  - name: 2024\n    description: ~\n", R"({"layers":[{"name":"2024"}]})"},
        {"layers:\n  - name:\n", R"({"layers":[{"name":""}]})"},
        {"layers:\n  - core\n",
         "error: layers[0]: invalid type: string \"core\", expected struct Layer at line 2 column 5"},
        {"layers:\n  - [core]\n", "error: layers[0]: invalid type: sequence, expected struct Layer at line 2 column 5"},
        {"workspaces:\n  backend:\n    layers:\n      - description: x\n",
         "error: workspaces.backend.layers[0]: missing field `name` at line 4 column 9"},
        {"layers:\n  - name: a\n    workspace_paths:\n      - core::api\n",
         "error: layers[0].workspace_paths[0]: invalid type: string \"core::api\", expected a sequence at line 4 "
         "column 9"},
        {"rules:\n  - from:\n    to: {layer: b}\n", R"({"rules":[{"from":{},"to":{"layer":"b"}}]})"},
        {"rules:\n  - to: {}\n", "error: rules[0]: missing field `from` at line 2 column 5"},
        {"layout:\n  nodes:\n    a:\n", "error: layout.nodes.a: missing field `x` at line 4 column 1"},
        {"layout:\n  nodes:\n    a: {x: 1.5, y: 0}\n",
         "error: layout.nodes.a.x: invalid type: floating point `1.5`, expected i32 at line 3 column 12"},
        {"layout:\n  nodes:\n    a: {x: 2147483648, y: 0}\n",
         "error: layout.nodes.a.x: invalid value: integer `2147483648`, expected i32 at line 3 column 12"},
        {"layout:\n  nodes:\n    a: {x: '1', y: 0}\n",
         "error: layout.nodes.a.x: invalid type: string \"1\", expected i32 at line 3 column 12"},
        {"layout:\n  nodes:\n    a: {x: -3, y: 0x10, width: ~}\n", R"({"layout":{"nodes":{"a":{"x":-3,"y":16}}}})"},
        {"views:\n  - name: v\n    config:\n", "error: views[0].config: missing field `depth` at line 4 column 1"},
        {"views:\n  - name: v\n    config: {depth: -1}\n",
         "error: views[0].config.depth: invalid value: integer `-1`, expected u32 at line 3 column 21"},
        {"views:\n  - name: v\n    config: [1]\n",
         "error: views[0].config: invalid type: sequence, expected struct ViewConfig at line 3 column 13"},
        {"? [a]\n: 1\n", "error: invalid type: sequence, expected field identifier at line 1 column 3"},
        {"workspaces:\n  ? [a]\n  : {}\n",
         "error: workspaces: invalid type: sequence, expected a string at line 2 column 5"},
        {"workspaces:\n  123: {}\n  ~: {}\n  true:\n", R"({"workspaces":{"123":{},"true":{},"~":{}}})"},
        {"unknown:\n  deep: [1, {a: b}]\nlayers: []\n", "{}"},
        {"defs:\n  - &core\n    name: core\n    workspace_paths: [[core]]\nlayers: [*core, *core]\n",
         R"({"layers":[{"name":"core","workspace_paths":[["core"]]},{"name":"core","workspace_paths":[["core"]]}]})"},
        {"ignore_paths: [a, b\n", "error: end of sequence flow not found at line 2 column 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_yaml_text(c.input), c.expected) << c.input;
}

TEST(ConfigSchemaTest, YamlHostileInputIsAReadError) {
    // Ten levels of ten aliases each would expand to ten billion nodes.
    std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int i = 1; i < 10; ++i) {
        bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
        for (int k = 0; k < 10; ++k) bomb += (k ? ", *a" : "*a") + std::to_string(i - 1);
        bomb += "]\n";
    }
    std::string result = read_yaml_text(bomb);
    EXPECT_EQ(result.rfind("error: repetition limit exceeded at line ", 0), 0u) << result;

    for (std::string flow :
         {"layers: " + std::string(10000, '['), "layers: " + std::string(10000, '[') + std::string(10000, ']')}) {
        result = read_yaml_text(flow);
        EXPECT_EQ(result.rfind("error: recursion limit exceeded at line 1 column ", 0), 0u) << result;
    }

    std::string nested;
    for (int i = 0; i < 300; ++i) nested += std::string(static_cast<std::size_t>(i), ' ') + "a:\n";
    result = read_yaml_text(nested);
    EXPECT_EQ(result.rfind("error: recursion limit exceeded", 0), 0u) << result;

    // An alias may not carry a deep node below a point that is already deep.
    std::string deep_anchor = "x: &d " + std::string(100, '[') + std::string(100, ']') +
                              "\ny: " + std::string(100, '[') + "*d" + std::string(100, ']') + "\n";
    result = read_yaml_text(deep_anchor);
    EXPECT_EQ(result.rfind("error: recursion limit exceeded", 0), 0u) << result;
}

ConfigFile full_config() {
    ConfigFile config;
    config.layers = {
        Layer{"ui", "The \"front\" end: screens", {{"app", "ui"}, {"web"}}},
        Layer{"123", std::nullopt, {}},
        Layer{"true", "~", {{"null", "", "- x", "#hash"}}},
        Layer{"", "new\nline\tand é", {{" lead", "trail "}}},
    };
    config.rules = {
        DependencyRule{DependencySelector{"ui", std::nullopt},
                       DependencySelector{std::nullopt, std::vector<std::string>{}}, "a: b"},
        DependencyRule{DependencySelector{}, DependencySelector{"ui", std::vector<std::string>{"core", "api"}},
                       std::nullopt},
    };
    config.layout = EditorLayout{{{"ui", NodeLayout{-5, 2147483647, 220, std::nullopt}},
                                  {"null", NodeLayout{0, -2147483647 - 1, std::nullopt, 7}}}};
    config.ignore_paths = {"target", "node_modules", "yes", "0x10", "1e3", "@scope"};
    SavedView view;
    view.name = "Main view";
    view.config.depth = 3;
    view.config.selected_packages = {"a", "b"};
    view.config.deselected_nodes = std::vector<core::NodePath>{};
    view.config.min_loc = 0;
    view.config.max_loc = 4294967295u;
    view.config.show_only_circular_deps = true;
    view.config.dependency_config = core::DependencyGraphConfig{true, false, true, false};
    view.config.expanded_nodes = std::vector<core::NodePath>{{"ws:rust"}, {"a", "b"}};
    config.views = {view};
    WorkspaceConfig backend;
    backend.layers = {Layer{"domain", std::nullopt, {{"core"}}}};
    backend.layout = EditorLayout{};
    backend.views = {view};
    config.workspaces = {{"backend", backend}, {"Alpha", WorkspaceConfig{}}, {"~", WorkspaceConfig{}}};
    return config;
}

TEST(ConfigSchemaTest, FullConfigurationRoundTripsThroughBothFormats) {
    ConfigFile config = full_config();

    std::string json = config_to_json(config);
    Result<ConfigFile> from_json = config_from_json(json);
    ASSERT_TRUE(from_json.ok()) << from_json.message() << "\n" << json;
    EXPECT_EQ(*from_json, config);

    Result<std::string> yaml = config_to_yaml(config);
    ASSERT_TRUE(yaml.ok()) << yaml.message();
    Result<ConfigFile> from_yaml = config_from_yaml(*yaml);
    ASSERT_TRUE(from_yaml.ok()) << from_yaml.message() << "\n" << *yaml;
    EXPECT_EQ(*from_yaml, config) << *yaml;

    EXPECT_EQ(json.back(), '}');
    EXPECT_EQ(yaml->back(), '\n');
}

TEST(ConfigSchemaTest, DefaultConfigurationForms) {
    EXPECT_EQ(config_to_json(ConfigFile{}), "{}");
    Result<std::string> yaml = config_to_yaml(ConfigFile{});
    ASSERT_TRUE(yaml.ok());
    EXPECT_EQ(*yaml, "{}\n");
    EXPECT_EQ(*config_from_yaml("{}\n"), ConfigFile{});

    ConfigFile with_empty_layout;
    with_empty_layout.layout = EditorLayout{};
    EXPECT_EQ(config_to_json(with_empty_layout), "{\n  \"layout\": {}\n}");
    EXPECT_EQ(*config_to_yaml(with_empty_layout), "layout: {}\n");
}

TEST(ConfigSchemaTest, ValueTreeHasAlphabeticalKeys) {
    ConfigFile config;
    config.workspaces["b"] = WorkspaceConfig{};
    config.views = {SavedView{}};
    config.ignore_paths = {"x"};
    config.layout = EditorLayout{};
    config.rules = {DependencyRule{}};
    config.layers = {Layer{"l", std::nullopt, {}}};
    EXPECT_EQ(core::dump_json(to_json_value(config)).substr(0, 30), R"({"ignore_paths":["x"],"layers")");
    std::string ordered = core::dump_json(to_ordered_json(config));
    EXPECT_LT(ordered.find("\"layers\""), ordered.find("\"rules\""));
    EXPECT_LT(ordered.find("\"rules\""), ordered.find("\"layout\""));
    EXPECT_LT(ordered.find("\"layout\""), ordered.find("\"ignore_paths\""));
    EXPECT_LT(ordered.find("\"views\""), ordered.find("\"workspaces\""));
}

TEST(ConfigQueriesTest, RuleSetsAndViews) {
    ConfigFile config;
    config.layers = {Layer{"A", std::nullopt, {}}};
    config.rules = {DependencyRule{DependencySelector{"A", std::nullopt}, {}, std::nullopt}};
    config.layout = EditorLayout{{{"A", NodeLayout{1, 2, std::nullopt, std::nullopt}}}};
    WorkspaceConfig b;
    b.layers = {Layer{"C", std::nullopt, {}}};
    b.layout = EditorLayout{};
    WorkspaceConfig a;
    a.layers = {Layer{"B", std::nullopt, {}}, Layer{"A", std::nullopt, {}}};
    a.rules = {DependencyRule{DependencySelector{"B", std::nullopt}, {}, "from a"}};
    a.views = {SavedView{"v", {}}};
    config.workspaces = {{"b", b}, {"a", a}, {"rust", WorkspaceConfig{}}};

    auto names = [](const core::RuleConfig& rules) {
        std::string out;
        for (const Layer& layer : rules.layers) out += layer.name;
        return out;
    };
    core::RuleConfig merged = config.merged_rule_config();
    EXPECT_EQ(names(merged), "ABAC");
    ASSERT_EQ(merged.rules.size(), 2u);
    EXPECT_EQ(merged.rules[1].description, "from a");
    EXPECT_EQ(merged.layout, config.layout);

    EXPECT_EQ(names(config.rule_config()), "A");
    EXPECT_EQ(names(config.rule_config_for("a")), "BA");
    EXPECT_EQ(config.rule_config_for("b").layout, EditorLayout{});
    EXPECT_EQ(config.rule_config_for("Rust"), core::RuleConfig{});
    EXPECT_EQ(config.rule_config_for("rust"), core::RuleConfig{});
    EXPECT_EQ(ConfigFile{}.rule_config_for("rust"), core::RuleConfig{});

    EXPECT_EQ(config.views_for("a").size(), 1u);
    EXPECT_TRUE(config.views_for("A").empty());
    ConfigFile top_views;
    top_views.views = {SavedView{}};
    EXPECT_TRUE(top_views.views_for("rust").empty());

    // Sections count only through their own layers or rules, never the top level's.
    EXPECT_TRUE(config.sections_declare_rules());
    ConfigFile top_only = config;
    WorkspaceConfig views_only;
    views_only.views = {SavedView{"v", {}}};
    top_only.workspaces = {{"a", views_only}, {"rust", WorkspaceConfig{}}};
    EXPECT_FALSE(top_only.sections_declare_rules());
    EXPECT_FALSE(ConfigFile{}.sections_declare_rules());
    ConfigFile section_rule;
    WorkspaceConfig rules_only;
    rules_only.rules = a.rules;
    section_rule.workspaces = {{"x", rules_only}};
    EXPECT_TRUE(section_rule.sections_declare_rules());
}

TEST(ConfigQueriesTest, MergeIgnorePaths) {
    using List = std::vector<std::string>;
    ConfigFile with_paths;
    with_paths.ignore_paths = {"y", "x", "y"};
    struct {
        std::optional<List> command_line;
        std::optional<ConfigFile> config;
        std::optional<List> expected;
    } cases[] = {
        {List{"x", "x"}, with_paths, List{"x", "x", "y"}},
        {std::nullopt, std::nullopt, std::nullopt},
        {List{}, ConfigFile{}, std::nullopt},
        {List{}, std::nullopt, std::nullopt},
        {std::nullopt, with_paths, List{"y", "x"}},
        {List{"Y", "x/"}, with_paths, List{"Y", "x/", "y", "x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(merge_ignore_paths(c.command_line, c.config), c.expected);
}

}  // namespace
}  // namespace quillmesh::config_io
