/*
 * Finds dependency declarations by matching text rather than parsing the script. Comments are
 * stripped first, then four expressions sweep the whole text one after another, and a match counts
 * only when its leading word is a known configuration. Repeats are removed last, across the
 * results of all four sweeps.
 */
#include "scanner/java/gradle_parser.hpp"

#include <array>
#include <string>

#include <re2/re2.h>

namespace quillmesh::scanner::java {

bool is_dependency_scope(std::string_view name) {
    // Groovy scripts of older Gradle still declare with these.
    static constexpr std::array<std::string_view, 4> kOlderScopes = {"compile", "testCompile", "runtime", "provided"};
    if (is_current_dependency_configuration(name)) return true;
    for (std::string_view scope : kOlderScopes) {
        if (scope == name) return true;
    }
    return false;
}

std::vector<GradleDeclaration> parse_build_gradle(std::string_view raw) {
    // A project path may name a nested project (':libs:core') and may be given by
    // name (path: ':core', path = ":core") in both notations.
    static const RE2 kGroovyProject(R"re((\w+)\s+project\s*\(\s*(?:path\s*[:=]\s*)?['"]([^'"]+)['"]\s*\))re");
    // Both coordinate forms need at least one character on each side of a colon, so ':core' is not
    // taken for coordinates while 'g:a:1' is.
    static const RE2 kGroovyCoordinates(R"re((\w+)\s+['"]([^'"]+:[^'"]+)['"])re");
    static const RE2 kCallCoordinates(R"re((\w+)\s*\(\s*["']([^"']+:[^"']+)["']\s*\))re");
    static const RE2 kCallProject(R"re((\w+)\s*\(\s*project\s*\(\s*(?:path\s*[:=]\s*)?["']([^"']+)["']\s*\)\s*\))re");
    struct Pass {
        const RE2* expression;
        GradleDependency::Kind kind;
    };
    const Pass passes[] = {{&kGroovyProject, GradleDependency::Kind::Project},
                           {&kGroovyCoordinates, GradleDependency::Kind::External},
                           {&kCallCoordinates, GradleDependency::Kind::External},
                           {&kCallProject, GradleDependency::Kind::Project}};

    const std::string text = strip_script_comments(raw);
    std::vector<GradleDeclaration> out;
    for (const Pass& pass : passes) {
        re2::StringPiece input(text);
        std::string scope;
        std::string target;
        // Each match moves `input` past itself, so the sweep goes on behind it and ends when
        // nothing more matches. A rejected word therefore skips its match without stopping the
        // sweep.
        while (RE2::FindAndConsume(&input, *pass.expression, &scope, &target)) {
            if (!is_dependency_scope(scope)) continue;
            std::string dependency =
                pass.kind == GradleDependency::Kind::Project ? gradle_project_path(target) : gradle_coordinates(target);
            // An empty project path names no module, so the declaration is dropped.
            if (pass.kind == GradleDependency::Kind::Project && dependency.empty()) continue;
            out.push_back(
                GradleDeclaration{DependencyScope::parse(scope), GradleDependency{pass.kind, std::move(dependency)}});
        }
    }
    remove_repeated_declarations(out);
    return out;
}

}  // namespace quillmesh::scanner::java
