#pragma once

// Template part of common.hpp.

#include <exception>
#include <string>

#include <fmt/format.h>

#include "apps/cli/console.hpp"

namespace quillmesh::cli::validation {

template <class MakeText>
bool print_json(std::string_view failure_prefix, MakeText&& make_text) {
    std::string text;
    try {
        text = make_text();
    } catch (const std::exception& e) {
        write_stderr(fmt::format("{}: {}\n", failure_prefix, e.what()));
        return false;
    }
    // Two writes rather than appending the line feed: a report of many megabytes is
    // not copied once more for one byte.
    write_stdout(text);
    write_stdout("\n");
    return true;
}

}  // namespace quillmesh::cli::validation
