#pragma once

// The `--format` option: parsed once, where the command line is read, into the form a
// handler renders its report in. The text stays as typed, since an unknown name is
// reported with it, and only after the analysis has run: a failing analysis is
// reported instead, and the line shows under -q as well.
//
// A report command renders its report with one function per report,
// `std::string render(const Report&, Format)`, and prints it with `print_report`.

#include <cstdint>
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/core.h>

#include "apps/cli/arg_parser.hpp"
#include "apps/cli/console.hpp"

namespace quillmesh::cli {

// The forms the commands know. The report commands take Markdown and JSON; `scan`
// writes JSON and lays it out with indentation for JsonPretty.
enum class Format : std::uint8_t { Markdown, Json, JsonPretty };

class FormatOption {
public:
    // The names are matched byte for byte: "JSON" is no format.
    FormatOption(std::string_view text);  // NOLINT(google-explicit-constructor): the option's text is its value
    FormatOption(const char* text) : FormatOption(std::string_view(text)) {}
    FormatOption(const std::string& text) : FormatOption(std::string_view(text)) {}

    const std::string& text() const { return text_; }
    // Absent for a name no command knows.
    std::optional<Format> format() const { return format_; }
    // Markdown or JSON: the forms of the report commands.
    std::optional<Format> report_format() const;

    friend bool operator==(const FormatOption& option, std::string_view text) { return option.text_ == text; }
    friend std::ostream& operator<<(std::ostream& out, const FormatOption& option) { return out << option.text_; }

private:
    std::string text_;
    std::optional<Format> format_;
};

// The `--format` entries of the option tables.
inline constexpr std::string_view kFormatMarkdownJson = "output format: \"markdown\" (default) or \"json\"";
inline constexpr std::string_view kPrettyOverrides = "print colorized human-readable output (overrides --format)";
inline constexpr std::string_view kFormatWhenNotPretty =
    "output format when --pretty is not set: \"markdown\" (default) or \"json\"";

// "Unknown format: '{}'. Expected 'markdown' or 'json'.\n" on standard error, the name
// escaped for the terminal.
void report_unknown_format(const FormatOption& option);

// Prints a report command's report in the chosen form: `render(format)` gives the
// text; JSON is followed by one line feed, Markdown is printed as rendered. Returns
// `status`, or 2 when the format is unknown (reported by `report_unknown_format`),
// when the JSON writer fails ("{json_failure}: {error}" on standard error) or when
// standard output does not take the report.
template <class Render>
int print_report(const FormatOption& option, std::string_view json_failure, int status, Render&& render);

// `print_report` for a form already chosen: Markdown (any form but JSON) as rendered,
// JSON with its line feed.
template <class Render>
int print_rendered(Format format, std::string_view json_failure, int status, Render&& render);

// Standard output after a report: `status`, or 2 when it did not take all of it. A
// lost report is a failure even where findings would have given 1.
int status_after_output(int status);

template <class Render>
int print_rendered(Format format, std::string_view json_failure, int status, Render&& render) {
    if (format != Format::Json) {
        write_stdout(render(format));
        return status_after_output(status);
    }
    std::string text;
    try {
        text = render(format);
    } catch (const std::exception& e) {
        write_stderr(fmt::format("{}: {}\n", json_failure, e.what()));
        return 2;
    }
    // Two writes rather than appending the line feed: a report of many megabytes is
    // not copied once more for one byte.
    write_stdout(text);
    write_stdout("\n");
    return status_after_output(status);
}

template <class Render>
int print_report(const FormatOption& option, std::string_view json_failure, int status, Render&& render) {
    const std::optional<Format> format = option.report_format();
    if (!format) {
        report_unknown_format(option);
        return 2;
    }
    return print_rendered(*format, json_failure, status, std::forward<Render>(render));
}

}  // namespace quillmesh::cli
