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
    text += '\n';
    write_stdout(text);
    return true;
}

}  // namespace quillmesh::cli::validation
