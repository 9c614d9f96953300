/*
 * Finds likely mistakes in a configuration that still reads without error, and ties each one to a
 * line and column in its text. The configuration is first read from the parsed tree, which also
 * collects the unknown keys; each rule set is then checked on the values read. Those values carry
 * no positions, so a check describes the way to the offending value as a list of steps and walks
 * the tree again along it. The same walk gives later callers the places of workspace paths, so the
 * tree is kept beside the configuration.
 */
#include "core/config_check.hpp"

#include <map>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "core/json_reader.hpp"

namespace quillmesh::core {

namespace {

// One step from a value to a value inside it: a record's key (with the key's position
// among the record's fields, for the JSON form that writes a record as an array) or a
// list position.
struct Step {
    // Empty for a list position. In a key step, `index` is the field's position instead, used when
    // the record turns out to be an array.
    std::string key;
    std::size_t index = 0;
    bool is_key = true;
};

Step key(std::string name, std::size_t field) { return Step{std::move(name), field, true}; }
Step item(std::size_t index) { return Step{{}, index, false}; }

// The node at the end of `steps`, or the deepest one that could be reached: a place
// that the text does not hold exactly (an alias, say) still gets a place near it.
const TextNode* node_at(const TextDocument& document, const std::vector<Step>& steps) {
    // A key step is matched by name in an object and by `index` in an array, so `key("to", 1)`
    // finds the member `to` or the second item. A list step in an object, an index past the end or
    // a scalar node ends the walk at the last node reached. The result is never null and points
    // into `document`.
    const TextNode* node = &document.root;
    for (const Step& step : steps) {
        const TextNode* next = nullptr;
        if (node->kind == TextNode::Kind::Object && step.is_key) {
            // The last member of a name is the one a map keeps.
            for (const TextMember& member : node->members)
                if (member.key.is_scalar() && member.key.text == step.key) next = &member.value;
        } else if (node->kind == TextNode::Kind::Array && step.index < node->items.size()) {
            next = &node->items[step.index];
        }
        if (next == nullptr) break;
        node = next;
    }
    return node;
}

std::pair<std::size_t, std::size_t> position_of(const TextDocument& document, const TextNode& node) {
    // YAML nodes carry a line and column counted from zero, while notes count from one. Other
    // nodes carry only an offset, which the table of line starts turns into a place.
    if (document.format == TextFormat::Yaml) return {node.line + 1, node.column + 1};
    return line_and_column(document.line_starts, node.begin + 1);
}

// Steps to a scope's own records: none for the top level, workspaces.<name> for a section.
std::vector<Step> scope_steps(const RuleScope& scope) {
    if (!scope.section) return {};
    return {key("workspaces", 5), key(*scope.section, 0)};
}

std::string place_in(const RuleScope& scope, std::string_view rest) {
    return scope.place.empty() ? std::string(rest) : fmt::format("{}.{}", scope.place, rest);
}

ConfigNote note_at(const TextDocument& document, const std::vector<Step>& steps, std::string message, bool refused) {
    const auto [line, column] = position_of(document, *node_at(document, steps));
    return ConfigNote{line, column, std::move(message), refused};
}

std::string hint(const std::optional<std::string>& nearest) {
    // Starts with its own separator, so callers can append it unconditionally: without a near name
    // it adds nothing.
    return nearest ? fmt::format("; did you mean `{}`?", *nearest) : std::string();
}

// Rules naming no layer of their scope, and layers repeating a name of their scope.
void check_scope(const RuleScope& scope, const TextDocument& document, std::vector<ConfigNote>& notes) {
    const std::vector<Step> base = scope_steps(scope);
    // The keys view the names inside the scope's layers, which must stay unchanged during the
    // check. `names` takes each name once, in declared order, as the candidates for a suggestion.
    std::map<std::string_view, std::size_t> first_of_name;
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < scope.layers->size(); ++i) {
        const std::string& name = (*scope.layers)[i].name;
        // `emplace` leaves an existing entry alone, so the index stays that of the first layer.
        // With layers A, B, A the third is not inserted, and the note says that `layers[2]`
        // repeats the name of `layers[0]`.
        const auto [first, inserted] = first_of_name.emplace(name, i);
        if (inserted) {
            names.push_back(name);
            continue;
        }
        std::vector<Step> steps = base;
        steps.insert(steps.end(), {key("layers", 0), item(i), key("name", 0)});
        notes.push_back(note_at(document, steps,
                                fmt::format("{} repeats the layer name `{}` of {}: rules only ever see the first "
                                            "layer of a name",
                                            place_in(scope, fmt::format("layers[{}]", i)), name,
                                            place_in(scope, fmt::format("layers[{}]", first->second))),
                                false));
    }
    for (std::size_t r = 0; r < scope.rules->size(); ++r) {
        const DependencyRule& rule = (*scope.rules)[r];
        // The number beside each side is its field position in a rule written as an array: `from`
        // is item 0, `to` is item 1. Each side is checked by itself, so one rule can yield two
        // notes.
        for (const auto& [side, selector, field] :
             {std::tuple{"from", &rule.from, std::size_t{0}}, std::tuple{"to", &rule.to, std::size_t{1}}}) {
            // A selector without a layer has no name to look up. The lookup sees this scope's
            // layers alone, so a section's rule naming a top-level layer is noted too.
            if (!selector->layer || first_of_name.count(*selector->layer) != 0) continue;
            std::vector<Step> steps = base;
            steps.insert(steps.end(), {key("rules", 1), item(r), key(side, field), key("layer", 0)});
            notes.push_back(
                note_at(document, steps,
                        fmt::format("{}.{} names the layer `{}`, which is not declared{}, so the rule allows nothing{}",
                                    place_in(scope, fmt::format("rules[{}]", r)), side, *selector->layer,
                                    scope.section ? fmt::format(" in {}", scope.place) : std::string(),
                                    hint(nearest_name(*selector->layer, names))),
                        true));
        }
    }
}

}  // namespace

std::string ConfigNote::located(std::string_view source) const {
    // Lines count from one, so zero is free to mean that no place is known.
    if (line == 0) return fmt::format("{}: {}", source, message);
    return fmt::format("{}:{}:{}: {}", source, line, column, message);
}

Result<CheckedConfig> read_checked_config(TextDocument document) {
    CheckedConfig out;
    std::vector<UnknownKey> unknown;
    {
        // Unknown keys go to the list and do not fail the read; any other error returns here,
        // before a note is made. The block ends the context's life before `document` is moved away
        // below.
        ReadContext cx(document);
        cx.collect_unknown_keys(&unknown);
        Status status = read_value(cx, document.root, out.config);
        if (!status) return status.error();
    }
    for (UnknownKey& found : unknown) {
        std::string message = fmt::format("unknown key `{}`", found.key);
        if (!found.record.empty()) message += fmt::format(" in {}", found.record);
        message += " is not read";
        message += hint(found.nearest);
        out.notes.push_back(ConfigNote{found.line, found.column, std::move(message), true});
    }
    // Has to run before the move below, since the checks look up their places in `document`. Notes
    // come grouped, unknown keys first and then scope by scope, so their line numbers need not
    // ascend.
    for (const RuleScope& scope : rule_scopes(out.config)) check_scope(scope, document, out.notes);
    out.document = std::move(document);
    return out;
}

Result<CheckedConfig> checked_config_from_json(std::string_view text) {
    Result<TextDocument> document = parse_json(text);
    if (!document) return document.error();
    return read_checked_config(std::move(*document));
}

std::vector<RuleScope> rule_scopes(const ConfigFile& config) {
    std::vector<RuleScope> scopes;
    // The scopes point at the vectors inside `config` and copy none of them. `config` must outlive
    // the scopes and stay where it is: after moving a configuration, call this again on the new
    // object.
    scopes.push_back(RuleScope{std::nullopt, std::string(), &config.layers, &config.rules});
    for (const auto& [name, section] : config.workspaces)
        scopes.push_back(RuleScope{name, fmt::format("workspaces.{}", name), &section.layers, &section.rules});
    return scopes;
}

std::vector<WrittenPath> written_paths(const RuleScope& scope, const TextDocument& document) {
    std::vector<WrittenPath> out;
    const std::vector<Step> base = scope_steps(scope);
    // `steps` and `place` start at the scope, and the prefix is added here. For the first path of
    // the second layer in section `rust`, the walk goes through `workspaces`, `rust`, `layers`,
    // item 1, `workspace_paths`, item 0, and the place reads
    // `workspaces.rust.layers[1].workspace_paths[0]`. The stored pointer refers to the
    // configuration's own path, so the result must not outlive it.
    const auto add = [&](const WorkspacePath& path, std::vector<Step> steps, std::string place, std::string owner) {
        std::vector<Step> full = base;
        full.insert(full.end(), steps.begin(), steps.end());
        const auto [line, column] = position_of(document, *node_at(document, full));
        out.push_back(WrittenPath{&path, place_in(scope, place), std::move(owner), line, column});
    };
    for (std::size_t i = 0; i < scope.layers->size(); ++i) {
        const Layer& layer = (*scope.layers)[i];
        for (std::size_t p = 0; p < layer.workspace_paths.size(); ++p) {
            add(layer.workspace_paths[p], {key("layers", 0), item(i), key("workspace_paths", 2), item(p)},
                fmt::format("layers[{}].workspace_paths[{}]", i, p),
                scope.section ? fmt::format("layer `{}` in {}", layer.name, scope.place)
                              : fmt::format("layer `{}`", layer.name));
        }
    }
    for (std::size_t r = 0; r < scope.rules->size(); ++r) {
        const DependencyRule& rule = (*scope.rules)[r];
        for (const auto& [side, selector, field] :
             {std::tuple{"from", &rule.from, std::size_t{0}}, std::tuple{"to", &rule.to, std::size_t{1}}}) {
            // A selector that names no path is skipped, so a rule gives zero, one or two entries,
            // `from` before `to`.
            if (!selector->workspace_path) continue;
            add(*selector->workspace_path, {key("rules", 1), item(r), key(side, field), key("workspace_path", 1)},
                fmt::format("rules[{}].{}.workspace_path", r, side), place_in(scope, fmt::format("rules[{}]", r)));
        }
    }
    return out;
}

}  // namespace quillmesh::core
