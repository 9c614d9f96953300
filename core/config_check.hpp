#pragma once

// What a configuration says that reading accepts but that is almost certainly a
// mistake: a key no record has (`layr:`, `rule:`, `ignore-paths:`), a rule whose
// layer names no layer (the rule then allows nothing), two layers of one name (rules
// only ever see the first). Reading skips or accepts all of these, as the shared
// record rules say; these notes let the commands say so, with the place in the text,
// instead of answering plausibly from a configuration the user did not mean.
//
// Pure, like the reading itself: the notes are values, the commands write them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config_file.hpp"
#include "core/json_parser.hpp"
#include "core/result.hpp"

namespace quillmesh::core {

struct ConfigNote {
    std::size_t line = 0;  // 1-based place in the text; 0 when it cannot be told
    std::size_t column = 0;
    std::string message;  // "unknown key `layr`; did you mean `layers`?"
    // A mistake that would lose what the user wrote: write-config refuses it.
    bool refused = false;

    // "<source>:<line>:<column>: <message>", or "<source>: <message>" without a place.
    std::string located(std::string_view source) const;
};

// A configuration read from its text, with the notes about it and the text's tree,
// which later notes (those that need the scanned workspace) take their places from.
struct CheckedConfig {
    ConfigFile config;
    TextDocument document;
    std::vector<ConfigNote> notes;
};

// Reads the configuration from its tree (JSON or YAML) as `read_value` does, and
// notes the unknown keys, the rules that name no layer of their rule set and the
// layers that repeat a name of their rule set. A rule set is the top level, or one
// `workspaces` section: a section's rules see only the section's layers.
Result<CheckedConfig> read_checked_config(TextDocument document);

// `read_checked_config` of JSON text: the --config value of write-config and .json files.
Result<CheckedConfig> checked_config_from_json(std::string_view text);

// One rule set of a configuration and where it is written: the top level (`section`
// absent, `place` empty) or a section ("workspaces.rust").
struct RuleScope {
    std::optional<std::string> section;
    std::string place;
    const std::vector<Layer>* layers = nullptr;
    const std::vector<DependencyRule>* rules = nullptr;
};

// The top level, then every section in name order.
std::vector<RuleScope> rule_scopes(const ConfigFile& config);

// A workspace path written in a rule set, with its place ("layers[1].workspace_paths[0]"
// or "rules[2].to.workspace_path") and whose it is ("layer `Apps`", "rules[2]").
struct WrittenPath {
    const WorkspacePath* path = nullptr;
    std::string place;
    std::string owner;
    std::size_t line = 0;
    std::size_t column = 0;
};

// Every workspace path of the scope's layers and rule selectors, in text order
// (layers first), with its place in `document`.
std::vector<WrittenPath> written_paths(const RuleScope& scope, const TextDocument& document);

}  // namespace quillmesh::core
