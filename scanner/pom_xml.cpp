/*
 * Reads a pom's text in one forward pass, without building a tree. `parse_pom` moves the index `i`
 * from one piece of markup to the next and holds the open elements on a stack: character data goes
 * to the top element, and a value is judged when its element closes, by its own name and the names
 * left below it. The lambdas inside `parse_pom` share `i`, `stack` and `pom`. A fault goes into
 * `pom.problem`, after which the reader either goes on or returns what it has gathered.
 */
#include "scanner/pom_xml.hpp"

#include <fmt/format.h>

namespace quillmesh::scanner {

namespace {

// Bounds the stack of open elements, so its length does not grow with the nesting of the input.
constexpr std::size_t kMaxDepth = 128;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// Character data with the predefined entities and numeric references decoded.
void append_text(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        const std::size_t semi = text.find(';', i);
        // At most nine characters may stand between `&` and `;`. Otherwise the `&` is kept as
        // plain text and reading goes on right behind it, so "a & b" comes out unchanged.
        if (semi == std::string_view::npos || semi - i > 10) {
            out += text[i++];
            continue;
        }
        const std::string_view entity = text.substr(i + 1, semi - i - 1);
        if (entity == "lt")
            out += '<';
        else if (entity == "gt")
            out += '>';
        else if (entity == "amp")
            out += '&';
        else if (entity == "quot")
            out += '"';
        else if (entity == "apos")
            out += '\'';
        else if (!entity.empty() && entity.front() == '#' && entity.size() > 1) {
            // Numeric references of ASCII only; identifiers in a pom are ASCII.
            unsigned long code = 0;
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            // `&#65;` gives 6, then 6 * 10 + 5 = 65, an 'A'; `&#x41;` reaches the same value as 4
            // * 16 + 1.
            for (char c : entity.substr(hex ? 2 : 1)) {
                const int digit = (c >= '0' && c <= '9')          ? c - '0'
                                  : hex && (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                  : hex && (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                                  : -1;
                // Testing `code` before it is multiplied keeps it from overflowing, however many
                // digits follow. A bad digit or a value too large leaves 0x110000, which the range
                // test after the loop turns away, so such a reference adds nothing.
                if (digit < 0 || code > 0x10FFFF) {
                    code = 0x110000;
                    break;
                }
                code = code * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
            }
            if (code > 0 && code < 0x80) out += static_cast<char>(code);
        } else {
            // An unknown entity stays in the text as written, with its `&` and `;`.
            out.append(text.substr(i, semi - i + 1));
        }
        i = semi + 1;
    }
}

// An element whose end has not been reached. `text` gathers its own character data piece by piece,
// so a comment in the middle of a value does not cut it in two.
struct Open {
    std::string name;
    std::string text;
    PomDependency dependency;  // filled while inside a <dependency>
};

// Drops a namespace prefix, so `m:module` compares equal to `module`. The result is a view into
// the argument, which must outlive it.
std::string_view local_name(std::string_view name) {
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace

PomFile parse_pom(std::string_view text) {
    PomFile pom;
    std::vector<Open> stack;
    std::size_t i = 0;
    const auto note = [&](std::string problem) {
        if (pom.problem.empty()) pom.problem = std::move(problem);
    };
    // Moves past `close`; false (with the fault noted) when the text ends first.
    const auto skip_to = [&](std::string_view close, std::string_view what) {
        const std::size_t end = text.find(close, i);
        if (end == std::string_view::npos) {
            note(fmt::format("unterminated {}", what));
            return false;
        }
        i = end + close.size();
        return true;
    };
    // The path of open element names, as "project/dependencies/dependency".
    const auto parent_is = [&](std::size_t from_top, std::string_view name) {
        // Counts from the top of the stack, 0 being the innermost element. The size is tested
        // first, so the subtraction cannot wrap on a short stack.
        return stack.size() > from_top && stack[stack.size() - 1 - from_top].name == name;
    };
    // Needs a non-empty stack. The element is popped first, so `parent_is(0, ...)` looks at its
    // parent. When a dependency's `<groupId>` closes, project, dependencies and dependency remain,
    // hence the size of 3; the same tags under `dependencyManagement` sit deeper and fail that
    // test.
    const auto close_top = [&]() {
        Open closed = std::move(stack.back());
        stack.pop_back();
        const std::string value = trim(closed.text);
        // <project>/<artifactId>: the project's own id, never the parent's.
        if (closed.name == "artifactId" && stack.size() == 1 && stack[0].name == "project") {
            pom.artifact_id = value;
        } else if (closed.name == "module" && parent_is(0, "modules")) {
            if (!value.empty()) pom.modules.push_back(value);
        } else if ((closed.name == "groupId" || closed.name == "artifactId") && parent_is(0, "dependency") &&
                   parent_is(1, "dependencies") && parent_is(2, "project") && stack.size() == 3) {
            (closed.name == "groupId" ? stack.back().dependency.group_id : stack.back().dependency.artifact_id) = value;
        } else if (closed.name == "dependency" && parent_is(0, "dependencies") && parent_is(1, "project") &&
                   stack.size() == 2) {
            // Both ids were stored here when their own elements closed, before this one.
            if (!closed.dependency.group_id.empty() && !closed.dependency.artifact_id.empty()) {
                pom.dependencies.push_back(std::move(closed.dependency));
            }
        }
    };

    while (i < text.size()) {
        if (text[i] != '<') {
            const std::size_t next = text.find('<', i);
            const std::size_t end = next == std::string_view::npos ? text.size() : next;
            // Text outside the root element belongs to nothing and is dropped.
            if (!stack.empty()) append_text(stack.back().text, text.substr(i, end - i));
            i = end;
            continue;
        }
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<!--")) {
            if (!skip_to("-->", "comment")) return pom;
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            const std::size_t end = text.find("]]>", i + 9);
            if (end == std::string_view::npos) {
                note("unterminated CDATA section");
                return pom;
            }
            // CDATA content is copied without decoding, so `&amp;` stays five characters long
            // here.
            if (!stack.empty()) stack.back().text.append(text.substr(i + 9, end - i - 9));
            i = end + 3;
            continue;
        }
        if (rest.starts_with("<?")) {
            if (!skip_to("?>", "processing instruction")) return pom;
            continue;
        }
        if (rest.starts_with("<!")) {
            if (!skip_to(">", "declaration")) return pom;
            continue;
        }
        // A tag: find its end outside quoted attribute values.
        std::size_t end = i + 1;
        // Holds the quote character that is open, or 0. It keeps the `>` in `<a b="x>y">` from
        // ending the tag.
        char quote = 0;
        while (end < text.size() && (quote != 0 || text[end] != '>')) {
            if (quote != 0 && text[end] == quote)
                quote = 0;
            else if (quote == 0 && (text[end] == '"' || text[end] == '\''))
                quote = text[end];
            ++end;
        }
        if (end >= text.size()) {
            note("unterminated tag");
            return pom;
        }
        std::string_view tag = text.substr(i + 1, end - i - 1);
        i = end + 1;
        if (tag.starts_with("/")) {
            const std::string name = trim(tag.substr(1));
            const std::string_view wanted = local_name(name);
            // Becomes the position of the innermost match plus one, or 0 without a match. With
            // project and artifactId open, `</project>` gives 1, so both are closed, artifactId
            // first.
            std::size_t open = stack.size();
            while (open > 0 && stack[open - 1].name != wanted) --open;
            if (open != stack.size() || stack.empty()) note(fmt::format("unexpected closing tag </{}>", name));
            // A closing tag of an element further out closes those opened inside it
            // (a forgotten end tag); one that matches nothing open is passed over.
            if (open == 0) continue;
            while (stack.size() >= open) close_top();
            continue;
        }
        const bool self_closing = tag.ends_with("/");
        if (self_closing) tag.remove_suffix(1);
        std::size_t name_end = 0;
        while (name_end < tag.size() && !is_space(tag[name_end])) ++name_end;
        // An empty element is not pushed, so `<artifactId/>` sets no value and needs no closing
        // tag.
        if (self_closing) continue;
        if (stack.size() >= kMaxDepth) {
            note(fmt::format("elements nested deeper than {} levels", kMaxDepth));
            return pom;
        }
        stack.push_back(Open{std::string(local_name(tag.substr(0, name_end))), {}, {}});
    }
    // Elements still open here do not go through `close_top`, so their values are not recorded.
    if (!stack.empty()) note(fmt::format("element <{}> is not closed", stack.back().name));
    return pom;
}

}  // namespace quillmesh::scanner
