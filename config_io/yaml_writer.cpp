#include <string>

#include <yaml-cpp/emitter.h>
#include <yaml-cpp/emittermanip.h>
#include <nlohmann/json.hpp>

#include "config_io/types.hpp"
#include "repository_io/yaml_tree.hpp"

namespace quillmesh::config_io {

namespace {

// Text is quoted whenever its plain form would read back as something else (a null,
// boolean or number) or as nothing; the emitter quotes the rest where YAML needs it.
void emit_text(YAML::Emitter& out, const std::string& text) {
    if (text.empty() || repository_io::resolve_plain_scalar(text).kind != core::TextNode::Kind::String) {
        out << YAML::DoubleQuoted << text;
    } else {
        out << text;
    }
}

// The configuration's records nest a fixed few levels, so plain recursion is bounded.
void emit(YAML::Emitter& out, const nlohmann::ordered_json& value) {
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::object:
            if (value.empty()) {
                out << YAML::Flow << YAML::BeginMap << YAML::EndMap;
                return;
            }
            out << YAML::BeginMap;
            for (const auto& [key, member] : value.items()) {
                out << YAML::Key;
                emit_text(out, key);
                out << YAML::Value;
                emit(out, member);
            }
            out << YAML::EndMap;
            return;
        case nlohmann::ordered_json::value_t::array:
            if (value.empty()) {
                out << YAML::Flow << YAML::BeginSeq << YAML::EndSeq;
                return;
            }
            out << YAML::BeginSeq;
            for (const auto& item : value) emit(out, item);
            out << YAML::EndSeq;
            return;
        case nlohmann::ordered_json::value_t::string: emit_text(out, value.get_ref<const std::string&>()); return;
        case nlohmann::ordered_json::value_t::boolean: out << value.get<bool>(); return;
        case nlohmann::ordered_json::value_t::number_integer: out << value.get<std::int64_t>(); return;
        case nlohmann::ordered_json::value_t::number_unsigned: out << value.get<std::uint64_t>(); return;
        case nlohmann::ordered_json::value_t::number_float: out << value.get<double>(); return;
        default: out << YAML::Null; return;
    }
}

}  // namespace

Result<std::string> config_to_yaml(const ConfigFile& config) {
    YAML::Emitter out;
    emit(out, to_ordered_json(config));
    if (!out.good()) return Error{out.GetLastError()};
    return std::string(out.c_str()) + "\n";
}

}  // namespace quillmesh::config_io
