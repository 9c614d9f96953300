#include "apps/cli/validation/json_output.hpp"

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/workspace.hpp"

namespace quillmesh::cli::validation {

namespace {

// Appends `text`, a value printed at indent level 0, as it would print one level down
// inside an array that is itself the value of a top-level key. Strings in JSON text
// hold no raw line feed, so every line feed starts a line of the structure.
void append_indented(std::string& out, std::string_view text, std::string_view indent) {
    out += indent;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            out.append(text.substr(start));
            return;
        }
        out.append(text.substr(start, end + 1 - start));
        out += indent;
        start = end + 1;
    }
}

// `"key": [...]` at the first level of an object.
template <class Item, class ToJson>
void append_member_array(std::string& out, std::string_view key, const std::vector<Item>& items, ToJson to_json) {
    out += "  \"";
    out += key;
    out += "\": ";
    if (items.empty()) {
        out += "[]";
        return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        append_indented(out, core::dump_json(to_json(items[i]), 2), "    ");
        out += i + 1 < items.size() ? ",\n" : "\n";
    }
    out += "  ]";
}

}  // namespace

std::string validation_output_json_text(const std::vector<core::RuleViolation>& violations,
                                        const std::vector<core::CircularDependency>& circles) {
    std::string out = "{\n";
    append_member_array(out, "rule_violations", violations,
                        [](const core::RuleViolation& v) { return core::to_ordered_json(v); });
    out += ",\n";
    append_member_array(out, "circles", circles,
                        [](const core::CircularDependency& c) { return core::to_ordered_json(c); });
    out += "\n}";
    return out;
}

std::string circles_json_text(const std::vector<core::CircularDependency>& circles) {
    std::string out = "{\n";
    append_member_array(out, "circles", circles,
                        [](const core::CircularDependency& c) { return core::to_json_value(c); });
    out += "\n}";
    return out;
}

}  // namespace quillmesh::cli::validation
