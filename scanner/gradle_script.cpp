/*
 * Scans Gradle script text character by character and brings what it declares into a common form.
 * strip_script_comments blanks the comments first, and read_settings_includes and
 * read_root_project_name then work on that copy. The comment and include scans step over literals
 * with read_string, so quoted text is taken neither for a comment nor for a call. The other
 * functions sort configuration names, rewrite project paths and coordinates, and drop repeated
 * declarations.
 */
#include "scanner/gradle_script.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_set>
#include <utility>

#include <re2/re2.h>

namespace quillmesh::scanner {

namespace {

// '$' counts as part of a name, so "$include" is one longer word and not a call of include.
bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// Leaves out '\n' on purpose: a command-form include may go on to the next line only after a
// comma, and the scan relies on telling the two apart.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f'; }
bool is_space(char c) { return is_blank(c) || c == '\n'; }

// The end (one past the closing quote) of the string literal starting at `start`,
// and its content. An unterminated literal ends at the end of the text (triple
// quoted) or of its line.
std::pair<std::size_t, std::string_view> read_string(std::string_view text, std::size_t start) {
    const char quote = text[start];
    // `start` has to be the index of a quote. Near the end of the text substr returns fewer than
    // three characters, which simply fails the comparison. For """a""" at 0 the closing quotes are
    // at 4, so the end is 7 and the content "a".
    if (text.substr(start, 3) == std::string(3, quote)) {
        const std::size_t close = text.find(std::string(3, quote), start + 3);
        if (close == std::string_view::npos) return {text.size(), text.substr(start + 3)};
        return {close + 3, text.substr(start + 3, close - start - 3)};
    }
    std::size_t i = start + 1;
    while (i < text.size() && text[i] != quote && text[i] != '\n') {
        // A backslash takes the next character with it, so \" does not close the literal. It steps
        // by one before a line break, which must still end the loop, and at the end of the text,
        // so `i` cannot run past it.
        i += text[i] == '\\' && i + 1 < text.size() && text[i + 1] != '\n' ? 2 : 1;
    }
    const std::string_view content = text.substr(start + 1, i - start - 1);
    // An unterminated literal ends on the line break without consuming it. Escapes in the content
    // stay as written.
    return {i < text.size() && text[i] == quote ? i + 1 : i, content};
}

bool is_quote(char c) { return c == '"' || c == '\''; }

}  // namespace

DependencyScope DependencyScope::parse(std::string_view name) {
    static const std::pair<std::string_view, Kind> kNamed[] = {
        {"implementation", Kind::Implementation},
        {"api", Kind::Api},
        {"compileOnly", Kind::CompileOnly},
        {"runtimeOnly", Kind::RuntimeOnly},
        {"testImplementation", Kind::TestImplementation},
        {"compile", Kind::Compile},
        {"testCompile", Kind::TestCompile},
    };
    for (const auto& [text, kind] : kNamed) {
        // Named kinds leave `other` empty, so two scopes of the same kind compare equal.
        if (name == text) return DependencyScope{kind, {}};
    }
    return DependencyScope{Kind::Other, std::string(name)};
}

bool DependencyScope::is_test() const {
    if (kind == Kind::TestImplementation || kind == Kind::TestCompile) return true;
    // Names outside the table are judged by their spelling: "testRuntimeOnly" matches "test" and
    // "androidTestImplementation" matches "Test".
    return kind == Kind::Other && (other.find("test") != std::string::npos || other.find("Test") != std::string::npos);
}

std::string strip_script_comments(std::string_view text) {
    // The scan reads `text` and writes blanks to the same index of this copy, so both keep the
    // same length and one index serves for both.
    std::string out(text);
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (is_quote(c)) {
            i = read_string(text, i).first;
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') out[i++] = ' ';
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t close = text.find("*/", i + 2);
            const std::size_t end = close == std::string_view::npos ? text.size() : close + 2;
            for (; i < end; ++i) {
                if (out[i] != '\n') out[i] = ' ';
            }
            continue;
        }
        ++i;
    }
    return out;
}

std::vector<GradleModule> read_settings_includes(std::string_view raw) {
    // `text` and every view taken below point into this string, so it has to live until the
    // function returns. The modules get their own copies.
    const std::string stripped = strip_script_comments(raw);
    const std::string_view text = stripped;
    std::vector<GradleModule> out;
    // The flat flag is part of the key: the same path under include and includeFlat names two
    // different directories.
    std::set<std::pair<std::string, bool>> taken;
    const auto take = [&](std::string_view value, bool flat) {
        if (value.find('$') != std::string_view::npos) return;
        while (!value.empty() && value.front() == ':') value.remove_prefix(1);
        if (value.empty()) return;
        if (taken.emplace(std::string(value), flat).second) out.push_back(GradleModule{std::string(value), flat});
    };

    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (is_quote(c)) {
            i = read_string(text, i).first;
            continue;
        }
        // A word starts only where no identifier character or '.' stands before it, so neither
        // "settings.include" nor the tail of a longer name is read as a call.
        if (!is_identifier_char(c) || (i > 0 && (is_identifier_char(text[i - 1]) || text[i - 1] == '.'))) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && is_identifier_char(text[end])) ++end;
        const std::string_view word = text.substr(i, end - i);
        i = end;
        // The whole word is compared, so "includeBuild" does not count as "include".
        if (word != "include" && word != "includeFlat") continue;
        const bool flat = word == "includeFlat";
        while (i < text.size() && is_blank(text[i])) ++i;
        if (i < text.size() && text[i] == '(') {
            // Every string inside the parentheses, also those of nested calls
            // such as listOf(...), over as many lines as the call spans.
            int depth = 0;
            while (i < text.size()) {
                // Literals are handled before parentheses are counted, so a ')' inside a string
                // cannot end the call. For include(listOf(":a")) the depth goes 1, 2, 1, 0, and
                // the scan stops after the second ')'.
                if (is_quote(text[i])) {
                    const auto [next, content] = read_string(text, i);
                    take(content, flat);
                    i = next;
                    continue;
                }
                if (text[i] == '(') ++depth;
                if (text[i] == ')' && --depth == 0) {
                    ++i;
                    break;
                }
                ++i;
            }
            continue;
        }
        // Groovy command form: include ':a', ':b', continued on the next line after a comma.
        while (i < text.size() && is_quote(text[i])) {
            const auto [next, content] = read_string(text, i);
            take(content, flat);
            i = next;
            while (i < text.size() && is_blank(text[i])) ++i;
            // Without a comma the command is over. After one, line breaks are skipped too, and a
            // comment in between is already blank.
            if (i >= text.size() || text[i] != ',') break;
            ++i;
            while (i < text.size() && is_space(text[i])) ++i;
        }
    }
    return out;
}

std::string read_root_project_name(std::string_view text) {
    // Compiled once, on the first call. The name needs at least one character, so an empty one
    // does not match and the result stays empty.
    static const RE2 kName(R"re(rootProject\.name\s*=\s*["']([^"']+)["'])re");
    const std::string stripped = strip_script_comments(text);
    std::string name;
    if (RE2::PartialMatch(stripped, kName, &name)) return name;
    return {};
}

// Test configurations are accepted here as well; telling them apart is left to
// DependencyScope::is_test. "compile" and "testCompile" are not in the list, although
// DependencyScope::parse knows them.
bool is_current_dependency_configuration(std::string_view name) {
    static constexpr std::array<std::string_view, 10> kNames = {"implementation",        "api",
                                                                "compileOnly",           "runtimeOnly",
                                                                "testImplementation",    "testCompileOnly",
                                                                "testRuntimeOnly",       "debugImplementation",
                                                                "releaseImplementation", "androidTestImplementation"};
    for (std::string_view known : kNames) {
        if (known == name) return true;
    }
    return false;
}

// Leading colons go first, so ":libs:core" becomes "libs/core" rather than "/libs/core", and ":"
// alone becomes empty.
std::string gradle_project_path(std::string_view written) {
    while (!written.empty() && written.front() == ':') written.remove_prefix(1);
    std::string out(written);
    for (char& c : out) {
        if (c == ':') c = '/';
    }
    return out;
}

std::string gradle_coordinates(std::string_view written) {
    const std::size_t first = written.find(':');
    // In "g:a:1.0" the colons are at 1 and 3, which leaves "g:a". Without a colon, npos + 1 wraps
    // to 0, the second search also finds nothing, and the whole text is returned.
    const std::size_t second = written.find(':', first + 1);
    return std::string(written.substr(0, second));
}

void remove_repeated_declarations(std::vector<GradleDeclaration>& declarations) {
    // One hash lookup per declaration: build scripts with tens of thousands of
    // declarations are read in linear time.
    std::unordered_set<std::string> seen;
    seen.reserve(declarations.size());
    std::vector<GradleDeclaration> kept;
    kept.reserve(declarations.size());
    for (GradleDeclaration& declaration : declarations) {
        // Two kind digits of one character each, then the configuration name, a zero character and
        // the dependency text. The separator keeps "ab" + "c" apart from "a" + "bc".
        std::string key;
        key.reserve(declaration.scope.other.size() + declaration.dependency.text.size() + 3);
        key += static_cast<char>('0' + static_cast<int>(declaration.scope.kind));
        key += static_cast<char>('0' + static_cast<int>(declaration.dependency.kind));
        key += declaration.scope.other;
        key += '\0';
        key += declaration.dependency.text;
        // The key holds copies, so the declaration can be moved out once the key proves new.
        if (seen.insert(std::move(key)).second) kept.push_back(std::move(declaration));
    }
    declarations = std::move(kept);
}

}  // namespace quillmesh::scanner
