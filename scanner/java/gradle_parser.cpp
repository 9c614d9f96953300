#include "scanner/java/gradle_parser.hpp"

#include <array>
#include <string>

#include <re2/re2.h>

namespace quillmesh::scanner::java {

namespace {

std::string project_path(std::string_view written) {
    while (!written.empty() && written.front() == ':') written.remove_prefix(1);
    std::string out(written);
    for (char& c : out) {
        if (c == ':') c = '/';
    }
    return out;
}

std::string coordinates(std::string_view written) {
    const std::size_t first = written.find(':');
    const std::size_t second = written.find(':', first + 1);
    return std::string(written.substr(0, second));
}

}  // namespace

bool is_dependency_scope(std::string_view name) {
    static constexpr std::array<std::string_view, 14> kScopes = {"implementation",
                                                                 "api",
                                                                 "compileOnly",
                                                                 "runtimeOnly",
                                                                 "testImplementation",
                                                                 "compile",
                                                                 "testCompile",
                                                                 "runtime",
                                                                 "provided",
                                                                 "testCompileOnly",
                                                                 "testRuntimeOnly",
                                                                 "debugImplementation",
                                                                 "releaseImplementation",
                                                                 "androidTestImplementation"};
    for (std::string_view scope : kScopes) {
        if (scope == name) return true;
    }
    return false;
}

std::vector<GradleDeclaration> parse_build_gradle(std::string_view raw) {
    // A project path may name a nested project (':libs:core') and may be given by
    // name (path: ':core', path = ":core") in both notations.
    static const RE2 kGroovyProject(R"re((\w+)\s+project\s*\(\s*(?:path\s*[:=]\s*)?['"]([^'"]+)['"]\s*\))re");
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
        while (RE2::FindAndConsume(&input, *pass.expression, &scope, &target)) {
            if (!is_dependency_scope(scope)) continue;
            std::string dependency =
                pass.kind == GradleDependency::Kind::Project ? project_path(target) : coordinates(target);
            if (pass.kind == GradleDependency::Kind::Project && dependency.empty()) continue;
            out.push_back(
                GradleDeclaration{DependencyScope::parse(scope), GradleDependency{pass.kind, std::move(dependency)}});
        }
    }
    remove_repeated_declarations(out);
    return out;
}

}  // namespace quillmesh::scanner::java
