#include "scanner/detection.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "scanner/contract.hpp"
#include "scanner/log.hpp"
#include "scanner/paths.hpp"

namespace quillmesh::scanner {

namespace fs = std::filesystem;
using core::Language;

std::string ScannerFactoryError::message() const {
    switch (kind_) {
        case Kind::UnsupportedWorkspace: return fmt::format("No supported language detected in workspace: {}", root_);
        case Kind::AmbiguousWorkspace: {
            std::string names;
            for (Language language : languages_) {
                if (!names.empty()) names += ", ";
                names += core::language_display_name(language);
            }
            return fmt::format("Multiple languages detected in workspace: {}", names);
        }
        case Kind::IoError: return fmt::format("I/O error during detection: {}", source_);
    }
    return {};
}

ScannerFactoryError ScannerFactoryError::unsupported_workspace(std::string root) {
    ScannerFactoryError error;
    error.kind_ = Kind::UnsupportedWorkspace;
    error.root_ = std::move(root);
    return error;
}

ScannerFactoryError ScannerFactoryError::ambiguous_workspace(std::vector<Language> languages) {
    ScannerFactoryError error;
    error.kind_ = Kind::AmbiguousWorkspace;
    error.languages_ = std::move(languages);
    return error;
}

ScannerFactoryError ScannerFactoryError::io_error(std::string source) {
    ScannerFactoryError error;
    error.kind_ = Kind::IoError;
    error.source_ = std::move(source);
    return error;
}

bool path_exists(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return !ec && status.type() != fs::file_type::not_found;
}

std::optional<std::string> file_extension(const fs::path& name) {
    const std::string file = name.filename().native();
    if (file == "..") {
        return std::nullopt;
    }
    const std::size_t dot = file.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return std::nullopt;
    }
    return file.substr(dot + 1);
}

namespace {

bool any_exists(const fs::path& dir, std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view name) { return path_exists(dir / name); });
}

// Whether an immediate subdirectory of `dir` satisfies `test`.
template <typename Test>
bool any_subdirectory(const fs::path& dir, Test test) {
    for (const fs::path& sub : sorted_subdirectories(dir)) {
        if (test(sub)) {
            return true;
        }
    }
    return false;
}

// Any entry counts, whatever its type: only its name is tested.
bool has_entry_with_extension(const fs::path& dir, std::initializer_list<std::string_view> extensions) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::optional<std::string> extension = file_extension(it->path());
        if (extension && std::find(extensions.begin(), extensions.end(), *extension) != extensions.end()) {
            return true;
        }
    }
    return false;
}

std::string io_text(const fs::path& path, const std::error_code& ec) {
    return fmt::format("{}: {}", path_display(path), ec.message());
}

// Gradle or Maven build file present, and the source folder either in the
// directory or in one immediate subdirectory (a multi-module build).
Result<bool> has_jvm_indicators(const fs::path& dir, const fs::path& source_dir) {
    if (!any_exists(dir, {"settings.gradle.kts", "settings.gradle", "build.gradle.kts", "build.gradle", "gradlew",
                          "pom.xml"})) {
        return false;
    }
    if (path_exists(dir / source_dir)) {
        return true;
    }
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        return Result<bool>::failure(io_text(dir, ec));
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            return Result<bool>::failure(io_text(dir, ec));
        }
        if (path_exists(it->path() / source_dir)) {
            return true;
        }
    }
    if (ec) {
        return Result<bool>::failure(io_text(dir, ec));
    }
    return false;
}

std::string_view detected_line(Language language) {
    switch (language) {
        case Language::Rust: return "Rust language detected";
        case Language::JavaScript: return "JavaScript/TypeScript language detected";
        case Language::Php: return "PHP language detected";
        case Language::Python: return "Python language detected";
        case Language::Kotlin: return "Kotlin language detected";
        case Language::Java: return "Java language detected";
        case Language::Go: return "Go language detected";
        case Language::CSharp: return "C# language detected";
        case Language::Dart: return "Dart language detected";
    }
    return "";
}

Result<bool> is_detected(const fs::path& dir, Language language) {
    switch (language) {
        case Language::Rust: return any_exists(dir, {"Cargo.toml", "Cargo.lock"});
        case Language::JavaScript:
            return any_exists(dir, {"package.json", "yarn.lock", "package-lock.json", "pnpm-lock.yaml"});
        case Language::Php: return any_exists(dir, {"composer.json", "composer.lock"});
        case Language::Python: return has_python_indicators(dir);
        case Language::Kotlin: return has_kotlin_indicators(dir);
        case Language::Java: return has_java_indicators(dir);
        case Language::Go: return has_go_indicators(dir);
        case Language::CSharp: return has_csharp_indicators(dir);
        case Language::Dart: return has_dart_indicators(dir);
    }
    return false;
}

std::string language_list(const std::vector<Language>& languages) {
    std::string out = "[";
    for (std::size_t i = 0; i < languages.size(); ++i) {
        if (i > 0) out += ", ";
        out += core::language_variant_name(languages[i]);
    }
    return out + "]";
}

}  // namespace

bool has_python_indicators(const fs::path& dir) {
    return any_exists(dir, {"pyproject.toml", "setup.py", "setup.cfg", "requirements.txt", "Pipfile"}) ||
           any_subdirectory(dir, [](const fs::path& sub) { return path_exists(sub / "__init__.py"); });
}

Result<bool> has_kotlin_indicators(const fs::path& dir) { return has_jvm_indicators(dir, "src/main/kotlin"); }

Result<bool> has_java_indicators(const fs::path& dir) { return has_jvm_indicators(dir, "src/main/java"); }

bool has_go_indicators(const fs::path& dir) {
    return any_exists(dir, {"go.mod", "go.work"}) ||
           any_subdirectory(dir, [](const fs::path& sub) { return path_exists(sub / "go.mod"); });
}

bool has_csharp_indicators(const fs::path& dir) {
    return has_entry_with_extension(dir, {"sln", "slnx", "csproj"}) ||
           any_subdirectory(dir, [](const fs::path& sub) { return has_entry_with_extension(sub, {"csproj"}); });
}

bool has_dart_indicators(const fs::path& dir) {
    if (path_exists(dir / "pubspec.yaml")) {
        return true;
    }
    return any_subdirectory(dir, [](const fs::path& sub) {
        return path_exists(sub / "pubspec.yaml") ||
               any_subdirectory(sub, [](const fs::path& deeper) { return path_exists(deeper / "pubspec.yaml"); });
    });
}

Result<std::vector<Language>> detect_root_languages(const fs::path& dir) {
    log_debug("Detecting languages in workspace: {}", path_display(dir));
    std::vector<Language> found;
    for (Language language : core::kAllLanguages) {
        Result<bool> detected = is_detected(dir, language);
        if (!detected.ok()) {
            return ScannerFactoryError::io_error(detected.message()).to_error();
        }
        if (*detected) {
            log_debug("{}", detected_line(language));
            found.push_back(language);
        }
    }
    return found;
}

Status detect_nested_languages(const fs::path& dir, const fs::path& root, std::vector<Language>& languages) {
    // Detection applies the fixed exclusion rules only: an ignored folder still
    // tells which languages the repository holds.
    return walk_tree(dir, root, std::nullopt, /*directories_only=*/true,
                     [&](const DirectoryEntry& entry) -> Result<WalkStep> {
                         Result<std::vector<Language>> here = detect_root_languages(entry.path);
                         if (!here.ok()) {
                             return here.error();
                         }
                         if (here->empty()) {
                             return WalkStep::Descend;
                         }
                         for (Language language : *here) {
                             if (std::find(languages.begin(), languages.end(), language) == languages.end()) {
                                 languages.push_back(language);
                             }
                         }
                         return WalkStep::Skip;
                     });
}

Result<std::vector<Language>> detect_available_languages(const fs::path& root) {
    Result<std::vector<Language>> languages = detect_root_languages(root);
    if (!languages.ok()) {
        return languages;
    }
    Status nested = detect_nested_languages(root, root, *languages);
    if (!nested.ok()) {
        return nested.error();
    }
    if (languages->empty()) {
        log_debug("No supported languages detected");
    } else {
        log_info("Detected languages: {}", language_list(*languages));
    }
    return languages;
}

Result<bool> has_scannable_root(const fs::path& dir, Language language) {
    switch (language) {
        case Language::Rust: return path_exists(dir / "Cargo.toml");
        case Language::JavaScript: return path_exists(dir / "package.json");
        case Language::Php: return path_exists(dir / "composer.json");
        default: return is_detected(dir, language);
    }
}

void walk_for_workspace_roots(const fs::path& dir, const fs::path& root, Language language,
                              const std::optional<std::vector<std::string>>& ignore_paths,
                              std::vector<fs::path>& roots) {
    Status walked = walk_tree(dir, root, ignore_paths, /*directories_only=*/true,
                              [&](const DirectoryEntry& entry) -> Result<WalkStep> {
                                  Result<bool> scannable = has_scannable_root(entry.path, language);
                                  // A directory whose test failed is simply no root.
                                  if (scannable.ok() && *scannable) {
                                      roots.push_back(entry.path);
                                      return WalkStep::Skip;
                                  }
                                  return WalkStep::Descend;
                              });
    (void)walked;  // the visitor never fails
}

}  // namespace quillmesh::scanner
