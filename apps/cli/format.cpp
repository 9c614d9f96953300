#include "apps/cli/format.hpp"

#include <cstdio>

namespace quillmesh::cli {

namespace {

std::optional<Format> parse_format(std::string_view text) {
    if (text == "markdown") return Format::Markdown;
    if (text == "json") return Format::Json;
    if (text == "json-pretty") return Format::JsonPretty;
    return std::nullopt;
}

}  // namespace

FormatOption::FormatOption(std::string_view text) : text_(text), format_(parse_format(text)) {}

std::optional<Format> FormatOption::report_format() const {
    if (format_ == Format::Markdown || format_ == Format::Json) return format_;
    return std::nullopt;
}

void report_unknown_format(const FormatOption& option) {
    write_stderr(
        fmt::format("Unknown format: '{}'. Expected 'markdown' or 'json'.\n", escape_control_chars(option.text())));
}

int status_after_output(int status) {
    // Flushing here lets a failure show before the status is chosen; the front end
    // reports the failure itself when it finishes standard output.
    std::fflush(stdout);
    return std::ferror(stdout) ? 2 : status;
}

}  // namespace quillmesh::cli
