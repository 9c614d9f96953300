/*
 * Builds source locations, renders them and rule violations as text, and converts both to and from
 * structured records. The `with_` setters chain to fill in a location one part at a time. The JSON
 * writers leave out absent optional parts, and the `read_value` overloads use the same key names,
 * so a key renamed on one side must be renamed on the other.
 */
#include "core/validation/violation.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/workspace_reader.hpp"

namespace quillmesh::core {

ViolationLocation ViolationLocation::with_package(std::string text) && {
    package = std::move(text);
    // `*this` is an lvalue even in an rvalue-qualified method, so without the move the whole
    // location would be copied. Returning by value keeps a chain on a temporary from yielding a
    // dangling reference.
    return std::move(*this);
}
ViolationLocation ViolationLocation::with_module(std::string text) && {
    module = std::move(text);
    return std::move(*this);
}
ViolationLocation ViolationLocation::with_file(std::string text) && {
    file_path = std::move(text);
    return std::move(*this);
}
ViolationLocation ViolationLocation::with_item(std::string text) && {
    item = std::move(text);
    return std::move(*this);
}
ViolationLocation ViolationLocation::with_package(std::string text) const& {
    // The copy is a temporary, so this call selects the rvalue overload rather than recursing, and
    // the original location stays unchanged.
    return ViolationLocation(*this).with_package(std::move(text));
}
ViolationLocation ViolationLocation::with_module(std::string text) const& {
    return ViolationLocation(*this).with_module(std::move(text));
}
ViolationLocation ViolationLocation::with_file(std::string text) const& {
    return ViolationLocation(*this).with_file(std::move(text));
}
ViolationLocation ViolationLocation::with_item(std::string text) const& {
    return ViolationLocation(*this).with_item(std::move(text));
}

// Package `core`, module `db` and item `Conn` give "core::db::Conn"; without the module it is
// "core::Conn".
std::string display(const ViolationLocation& location) {
    // Named parts win; the file and line only stand in when no part is known.
    if (location.package || location.module || location.item) {
        std::string out;
        if (location.package) out += *location.package;
        if (location.module) {
            out += "::";
            out += *location.module;
        }
        if (location.item) {
            out += "::";
            out += *location.item;
        }
        return out;
    }
    if (location.file_path) {
        std::string out = *location.file_path;
        // The line number is only used beside a file path, as in "src/a.cpp:12"; a location
        // holding just a line prints as "<unknown>".
        if (location.line) {
            out += ':';
            out += std::to_string(*location.line);
        }
        return out;
    }
    return "<unknown>";
}

std::string display(const RuleViolation& violation) {
    // The violation's own `location` is not part of this text; it appears only in the JSON form.
    return "Disallowed dependency: " + display(violation.from) + " -> " + display(violation.to);
}

nlohmann::ordered_json to_ordered_json(const ViolationLocation& location) {
    // Created as an object up front so that a location with no parts set becomes {} rather than
    // null.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    if (location.package) j["package"] = *location.package;
    if (location.module) j["module"] = *location.module;
    if (location.file_path) j["file_path"] = *location.file_path;
    if (location.line) j["line"] = *location.line;
    if (location.item) j["item"] = *location.item;
    return j;
}

nlohmann::ordered_json to_ordered_json(const RuleViolation& violation) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["from"] = to_ordered_json(violation.from);
    j["to"] = to_ordered_json(violation.to);
    if (violation.location) j["location"] = to_ordered_json(*violation.location);
    return j;
}

Status read_value(ReadContext& cx, const TextNode& node, ViolationLocation& out) {
    // Fields are read into a local that replaces `out` only after success, so a failed read leaves
    // the caller's value as it was.
    ViolationLocation read;
    Status status = read_record(cx, node, "ViolationLocation",
                                {
                                    default_field(cx, "package", read.package),
                                    default_field(cx, "module", read.module),
                                    default_field(cx, "file_path", read.file_path),
                                    default_field(cx, "line", read.line),
                                    default_field(cx, "item", read.item),
                                });
    if (!status) return status;
    out = std::move(read);
    return ok_status();
}

Status read_value(ReadContext& cx, const TextNode& node, RuleViolation& out) {
    RuleViolation read;
    Status status = read_record(cx, node, "RuleViolation",
                                {
                                    required_field(cx, "from", read.from),
                                    required_field(cx, "to", read.to),
                                    default_field(cx, "location", read.location),
                                });
    if (!status) return status;
    out = std::move(read);
    return ok_status();
}

}  // namespace quillmesh::core
