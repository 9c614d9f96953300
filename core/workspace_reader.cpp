/*
 * Fills the workspace model from parsed JSON nodes, with one read_value overload for each model
 * type. The record types list their keys next to the members they fill, and the two enums look
 * their text up among known names. workspace_from_json starts at the Workspace record, and a
 * failure comes back in the returned Status or Result.
 */
#include "core/workspace_reader.hpp"

#include <array>
#include <string>

namespace quillmesh::core {

Status read_value(ReadContext& cx, const TextNode& node, SourceLocation& out) {
    return read_record(cx, node, "SourceLocation",
                       {
                           required_field(cx, "file", out.file),
                           required_field(cx, "line", out.line),
                           required_field(cx, "statement", out.statement),
                       });
}

// The names come from kind_name, but the candidates are this array: a kind missing from it is
// rejected as an invalid value, so a new kind belongs here and in the message below.
Status read_value(ReadContext& cx, const TextNode& node, BuildingBlockKind& out) {
    static constexpr std::array kKinds{BuildingBlockKind::Workspace, BuildingBlockKind::Package,
                                       BuildingBlockKind::Module,    BuildingBlockKind::Directory,
                                       BuildingBlockKind::Class,     BuildingBlockKind::File};
    // A node that isn't a string is a type error, while a string such as "Crate", which matches no
    // name, ends as an invalid value. `out` is written only on a match.
    if (node.kind != TextNode::Kind::String) return cx.invalid_type(node, "enum BuildingBlockKind");
    for (BuildingBlockKind kind : kKinds) {
        if (kind_name(kind) == node.text) {
            out = kind;
            return ok_status();
        }
    }
    return cx.invalid_value(node, "one of Workspace, Package, Module, Directory, Class, File");
}

Status read_value(ReadContext& cx, const TextNode& node, Language& out) {
    if (node.kind != TextNode::Kind::String) return cx.invalid_type(node, "enum Language");
    // The match is exact and runs over kAllLanguages; "cobol" matches none and falls through to
    // the error.
    for (Language language : kAllLanguages) {
        if (language_id(language) == node.text) {
            out = language;
            return ok_status();
        }
    }
    return cx.invalid_value(node, "a language id");
}

// The writers give an external reference a null module_path and no location key, so neither can be
// required here.
Status read_value(ReadContext& cx, const TextNode& node, DependencyReference& out) {
    return read_record(cx, node, "DependencyReference",
                       {
                           required_field(cx, "package", out.package),
                           default_field(cx, "module_path", out.module_path),
                           required_field(cx, "item", out.item),
                           default_field(cx, "location", out.location),
                       });
}

Status read_value(ReadContext& cx, const TextNode& node, BuildingBlock& out) {
    return read_record(cx, node, "BuildingBlock",
                       {
                           required_field(cx, "name", out.name),
                           default_field(cx, "path", out.path),
                           default_field(cx, "loc", out.loc),
                           default_field(cx, "kind", out.kind),
                           default_field(cx, "language", out.language),
                           default_field(cx, "dependencies", out.dependencies),
                           default_field(cx, "children", out.children),
                       });
}

// `{}` is therefore an error and not an empty workspace, which is written as `{"roots":[]}`.
Status read_value(ReadContext& cx, const TextNode& node, Workspace& out) {
    return read_record(cx, node, "Workspace", {required_field(cx, "roots", out.roots)});
}

Result<Workspace> workspace_from_json(std::string_view text) { return read_json<Workspace>(text); }

}  // namespace quillmesh::core
