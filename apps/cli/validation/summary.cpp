/*
 * Builds the summary box as one string and writes it in a single call. The counts come from the
 * validation result and the list of circles; render_row lays out a label and its value between
 * borders, and value_style turns a row's meaning into colours. Padding is worked out from plain
 * text before paint adds escape sequences, so the borders line up with colours on or off.
 */
#include "apps/cli/validation/summary.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

#include <fmt/format.h>

#include "apps/cli/console.hpp"
#include "apps/cli/validation/style.hpp"

namespace quillmesh::cli::validation {

namespace {

// Columns between the two borders. The rules, the title and the rows are all sized from it, so
// they change together.
constexpr std::size_t kInnerWidth = 55;

std::string repeat(std::string_view piece, std::size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

Style value_style(ValueStyle style) {
    switch (style) {
        case ValueStyle::Good: return kGreenBold;
        case ValueStyle::Bad: return kRedBold;
        case ValueStyle::Detail: return kDimmed;
        case ValueStyle::Time: return kCyan;
    }
    return kPlain;
}

ValueStyle bad_when(bool bad) { return bad ? ValueStyle::Bad : ValueStyle::Good; }

}  // namespace

std::string render_row(std::string_view label, std::string_view value, ValueStyle style) {
    // The 4 is the two spaces inside each border. "Status" and "FAILED" use 6 + 6 + 4 = 16
    // columns, which leaves 39 for padding. The test against kInnerWidth keeps the unsigned
    // subtraction from wrapping when the texts are too long.
    const std::size_t used = char_count(label) + char_count(value) + 4;
    const std::size_t padding = used < kInnerWidth ? kInnerWidth - used : 0;
    const std::string border = paint("\u2502", kDimmed);
    return fmt::format("{}  {}{}{}  {}\n", border, label, std::string(padding, ' '), paint(value, value_style(style)),
                       border);
}

std::string render_validation_summary(const core::ValidationResult& validation,
                                      const std::vector<core::CircularDependency>& circles,
                                      std::chrono::nanoseconds elapsed) {
    // A circle that names a package lies within it; one without counts as cross-package. The two
    // counts therefore add up to the total.
    const std::size_t within = static_cast<std::size_t>(
        std::count_if(circles.begin(), circles.end(), [](const auto& c) { return c.package.has_value(); }));
    const std::size_t cross = circles.size() - within;
    const bool failed = !validation.violations.empty() || !circles.empty();

    constexpr std::string_view kTitle = "Validation Summary";
    const std::size_t title_chars = char_count(kTitle);
    // The title has 18 characters, leaving 37 columns: 18 go left and the odd one goes right,
    // making 19.
    const std::size_t left = (kInnerWidth - title_chars) / 2;
    const std::size_t right = kInnerWidth - title_chars - left;
    const std::string rule = repeat("\u2500", kInnerWidth);

    std::string out = "\n";
    out += paint("\u256D" + rule + "\u256E", kDimmed) + "\n";
    out += fmt::format("{}{}{}{}{}\n", paint("\u2502", kDimmed), std::string(left, ' '),
                       paint(kTitle, Style{Colour::None, true}), std::string(right, ' '), paint("\u2502", kDimmed));
    out += paint("\u251C" + rule + "\u2524", kDimmed) + "\n";
    out += render_row("Status", failed ? "FAILED" : "PASSED", bad_when(failed));
    out += render_row("Rule violations", std::to_string(validation.violations.size()),
                      bad_when(!validation.violations.empty()));
    out += render_row("  \u21B3 dependencies checked", std::to_string(validation.dependencies_checked),
                      ValueStyle::Detail);
    out += render_row("  \u21B3 dependencies allowed", std::to_string(validation.dependencies_allowed),
                      ValueStyle::Detail);
    out += render_row("Circular dependencies", std::to_string(circles.size()), bad_when(!circles.empty()));
    out += render_row("  \u21B3 cross-package", std::to_string(cross), ValueStyle::Detail);
    out += render_row("  \u21B3 within-package", std::to_string(within), ValueStyle::Detail);
    out += render_row("Total duration", format_duration(elapsed), ValueStyle::Time);
    out += paint("\u2570" + rule + "\u256F", kDimmed) + "\n";
    out += "\n";
    return out;
}

void print_validation_summary(const core::ValidationResult& validation,
                              const std::vector<core::CircularDependency>& circles, std::chrono::nanoseconds elapsed) {
    write_stdout(render_validation_summary(validation, circles, elapsed));
}

}  // namespace quillmesh::cli::validation
