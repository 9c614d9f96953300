#pragma once

// What both Gradle script readers (the text reader of the Java scanner and the
// grammar reader of the Kotlin scanner) hand to the build-unit finder: dependency
// declarations and the subproject paths of a settings script.

#include <string>
#include <string_view>
#include <vector>

namespace quillmesh::scanner {

// The configuration a dependency is declared in.
struct DependencyScope {
    enum class Kind { Implementation, Api, CompileOnly, RuntimeOnly, TestImplementation, Compile, TestCompile, Other };
    Kind kind = Kind::Other;
    std::string other;  // the configuration name, only for Other

    // "implementation" -> Implementation, ..., "testCompile" -> TestCompile; any
    // other name -> Other carrying it.
    static DependencyScope parse(std::string_view name);
    // Test configurations add no unit dependency.
    bool is_test() const;

    bool operator==(const DependencyScope&) const = default;
};

struct GradleDependency {
    enum class Kind { Project, External };
    Kind kind = Kind::External;
    // Project: the subproject path with ':' turned into '/' (libs/core);
    // External: group and artifact joined by ':' (com.google.guava:guava).
    std::string text;

    bool operator==(const GradleDependency&) const = default;
};

struct GradleDeclaration {
    DependencyScope scope;
    GradleDependency dependency;

    bool operator==(const GradleDeclaration&) const = default;
};

// One subproject of a settings script: its path without leading ':' (libs:core).
// `flat` marks an includeFlat project, whose directory is a sibling of the root.
struct GradleModule {
    std::string path;
    bool flat = false;

    bool operator==(const GradleModule&) const = default;
};

// The text with every comment ("//" to the line end, "/* ... */") replaced by
// blanks, line breaks kept, so positions and line numbers stay; string literals
// (single, double and triple quoted) are kept as they are, so "http://x" is no
// comment.
std::string strip_script_comments(std::string_view text);

// The subprojects of a settings script in either notation, in order of first
// mention, without repeats: every string argument of every `include` call, with
// or without parentheses, spread over any number of lines (include(":a",\n":b"),
// include ':a', ':b'), and `includeFlat` projects. Comments are not read;
// `includeBuild` names a separate build, not a subproject; strings with
// interpolation ("$x") name nothing fixed and are skipped; ":" alone is the root.
std::vector<GradleModule> read_settings_includes(std::string_view text);

// The root project's name set in a settings script (rootProject.name = "x"),
// comments not read; empty when there is none.
std::string read_root_project_name(std::string_view text);

// Whether a name is one of the configurations of current Gradle whose declarations
// are dependencies between units or on libraries (implementation, api, ...; not
// classpath, kapt, ...). Both readers take these; the text reader adds the ones of
// older Gradle.
bool is_current_dependency_configuration(std::string_view name);

// A project path as written (":libs:core") as the dependency text "libs/core".
std::string gradle_project_path(std::string_view written);

// Group and artifact of written coordinates ("g:a:1.0" gives "g:a"): the text up
// to its second ':', all of it when there is none.
std::string gradle_coordinates(std::string_view written);

// Removes repeated declarations, keeping the first occurrence of each in place.
void remove_repeated_declarations(std::vector<GradleDeclaration>& declarations);

}  // namespace quillmesh::scanner
