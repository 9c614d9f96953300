#include "scanner/pom_xml.hpp"

#include <fmt/format.h>

namespace quillmesh::scanner {

namespace {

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
        if (semi == std::string_view::npos || semi - i > 10) {
            out += text[i++];
            continue;
        }
        const std::string_view entity = text.substr(i + 1, semi - i - 1);
        if (entity == "lt") out += '<';
        else if (entity == "gt") out += '>';
        else if (entity == "amp") out += '&';
        else if (entity == "quot") out += '"';
        else if (entity == "apos") out += '\'';
        else if (!entity.empty() && entity.front() == '#' && entity.size() > 1) {
            // Numeric references of ASCII only; identifiers in a pom are ASCII.
            unsigned long code = 0;
            const bool hex = entity[1] == 'x' || entity[1] == 'X';
            for (char c : entity.substr(hex ? 2 : 1)) {
                const int digit = (c >= '0' && c <= '9') ? c - '0'
                                  : hex && (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                  : hex && (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                                  : -1;
                if (digit < 0 || code > 0x10FFFF) {
                    code = 0x110000;
                    break;
                }
                code = code * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
            }
            if (code > 0 && code < 0x80) out += static_cast<char>(code);
        } else {
            out.append(text.substr(i, semi - i + 1));
        }
        i = semi + 1;
    }
}

struct Open {
    std::string name;
    std::string text;
    PomDependency dependency;  // filled while inside a <dependency>
};

std::string_view local_name(std::string_view name) {
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace

Result<PomFile> parse_pom(std::string_view text) {
    PomFile pom;
    std::vector<Open> stack;
    std::size_t i = 0;
    const auto skip_to = [&](std::string_view close, std::string_view what) -> Status {
        const std::size_t end = text.find(close, i);
        if (end == std::string_view::npos) return Status::failure(fmt::format("unterminated {}", what));
        i = end + close.size();
        return ok_status();
    };
    // The path of open element names, as "project/dependencies/dependency".
    const auto parent_is = [&](std::size_t from_top, std::string_view name) {
        return stack.size() > from_top && stack[stack.size() - 1 - from_top].name == name;
    };

    while (i < text.size()) {
        if (text[i] != '<') {
            const std::size_t next = text.find('<', i);
            const std::size_t end = next == std::string_view::npos ? text.size() : next;
            if (!stack.empty()) append_text(stack.back().text, text.substr(i, end - i));
            i = end;
            continue;
        }
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<!--")) {
            Status s = skip_to("-->", "comment");
            if (!s.ok()) return s.error();
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            const std::size_t end = text.find("]]>", i + 9);
            if (end == std::string_view::npos) return Result<PomFile>::failure("unterminated CDATA section");
            if (!stack.empty()) stack.back().text.append(text.substr(i + 9, end - i - 9));
            i = end + 3;
            continue;
        }
        if (rest.starts_with("<?")) {
            Status s = skip_to("?>", "processing instruction");
            if (!s.ok()) return s.error();
            continue;
        }
        if (rest.starts_with("<!")) {
            Status s = skip_to(">", "declaration");
            if (!s.ok()) return s.error();
            continue;
        }
        // A tag: find its end outside quoted attribute values.
        std::size_t end = i + 1;
        char quote = 0;
        while (end < text.size() && (quote != 0 || text[end] != '>')) {
            if (quote != 0 && text[end] == quote) quote = 0;
            else if (quote == 0 && (text[end] == '"' || text[end] == '\'')) quote = text[end];
            ++end;
        }
        if (end >= text.size()) return Result<PomFile>::failure("unterminated tag");
        std::string_view tag = text.substr(i + 1, end - i - 1);
        i = end + 1;
        if (tag.starts_with("/")) {
            const std::string name = trim(tag.substr(1));
            if (stack.empty() || stack.back().name != local_name(name)) {
                return Result<PomFile>::failure(fmt::format("unexpected closing tag </{}>", name));
            }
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
                if (!closed.dependency.group_id.empty() && !closed.dependency.artifact_id.empty()) {
                    pom.dependencies.push_back(std::move(closed.dependency));
                }
            }
            continue;
        }
        const bool self_closing = tag.ends_with("/");
        if (self_closing) tag.remove_suffix(1);
        std::size_t name_end = 0;
        while (name_end < tag.size() && !is_space(tag[name_end])) ++name_end;
        if (self_closing) continue;
        if (stack.size() >= kMaxDepth) {
            return Result<PomFile>::failure(fmt::format("elements nested deeper than {} levels", kMaxDepth));
        }
        stack.push_back(Open{std::string(local_name(tag.substr(0, name_end))), {}, {}});
    }
    if (!stack.empty()) return Result<PomFile>::failure(fmt::format("element <{}> is not closed", stack.back().name));
    return pom;
}

}  // namespace quillmesh::scanner
