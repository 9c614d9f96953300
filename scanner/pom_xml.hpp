#pragma once

// The few things the scanners need from a Maven `pom.xml`, read with a small
// bounded XML reader of our own: comments, CDATA sections, processing
// instructions and the document type are understood, so a commented-out module
// or dependency is not read. A file that is not well-formed is read as far as it
// can be, and the first fault is named, so one broken pom never loses a scan.

#include <string>
#include <string_view>
#include <vector>

namespace quillmesh::scanner {

struct PomDependency {
    std::string group_id;
    std::string artifact_id;
};

struct PomFile {
    std::string artifact_id;                  // the project's own, never its parent's; may be empty
    std::vector<std::string> modules;         // <modules><module>, profiles included, in text order
    std::vector<PomDependency> dependencies;  // <project><dependencies><dependency> with both ids
    // The first fault of a file that is not well-formed ("unexpected closing tag
    // </x>"); empty for a well-formed file. A closing tag that matches an element
    // further out closes the ones between; a stray one is passed over; an
    // unterminated comment or tag, or nesting deeper than 128 levels, ends the
    // reading there. What was read up to then is kept.
    std::string problem;
};

PomFile parse_pom(std::string_view text);

}  // namespace quillmesh::scanner
