/*
 * Errors are built by the factories with the bare detail in `message`, and wording is added only
 * when `text()` runs, while `exit_code` looks at the kind alone.
 */
#include "analysis/error.hpp"

namespace quillmesh::analysis {

AnalysisError AnalysisError::config(std::string message) { return AnalysisError{Kind::Config, std::move(message), {}}; }

AnalysisError AnalysisError::scan(std::string message) { return AnalysisError{Kind::Scan, std::move(message), {}}; }

AnalysisError AnalysisError::plain(std::string message) { return AnalysisError{Kind::Message, std::move(message), {}}; }

// `name` goes in unquoted and undecorated, since `text()` puts the quotes and the sentence around
// it.
AnalysisError AnalysisError::view_not_found(std::string name, std::vector<std::string> available) {
    return AnalysisError{Kind::ViewNotFound, std::move(name), std::move(available)};
}

std::string AnalysisError::text() const {
    switch (kind) {
        case Kind::Config: return "Failed to load configuration: " + message;
        case Kind::Scan: return "Failed to scan workspace: " + message;
        case Kind::Message: return message;
        case Kind::ViewNotFound: {
            std::string out = "No view named \"" + message + "\". Available views: ";
            // The separator goes before each name but the first, so {"a", "b"} gives "a, b".
            for (std::size_t i = 0; i < available.size(); ++i) {
                if (i > 0) out += ", ";
                out += available[i];
            }
            return out;
        }
    }
    // Reached only if `kind` holds none of the enumerators; without a `default`, compilers can
    // warn when a new kind lacks a case.
    return message;
}

int exit_code(const AnalysisError& error) {
    switch (error.kind) {
        case AnalysisError::Kind::Config:
        case AnalysisError::Kind::ViewNotFound: return 3;
        case AnalysisError::Kind::Scan:
        case AnalysisError::Kind::Message: return 2;
    }
    return 2;
}

}  // namespace quillmesh::analysis
