#pragma once

// The few things the scanners need from a Maven `pom.xml`, read with a small
// bounded XML reader of our own: comments, CDATA sections, processing
// instructions and the document type are understood, so a commented-out module
// or dependency is not read; nesting deeper than a fixed bound is an error.

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quillmesh::scanner {

struct PomDependency {
    std::string group_id;
    std::string artifact_id;
};

struct PomFile {
    std::string artifact_id;               // the project's own, never its parent's; may be empty
    std::vector<std::string> modules;      // <modules><module>, profiles included, in text order
    std::vector<PomDependency> dependencies;  // <project><dependencies><dependency> with both ids
};

// Reads the text of a pom.xml. Fails on mismatched or unclosed elements and on
// nesting deeper than 128 levels.
Result<PomFile> parse_pom(std::string_view text);

}  // namespace quillmesh::scanner
