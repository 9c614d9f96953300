#pragma once

// The error of the analysis library, which its services and the git runner return in
// an `Outcome`. The variant of an `AnalysisError` decides a command's exit status; its
// text is what the command logs.

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace quillmesh::analysis {

struct AnalysisError {
    enum class Kind : std::uint8_t {
        Config,        // the configuration file exists but cannot be read or parsed
        Scan,          // the scanner factory or git failed
        Message,       // a complete sentence, shown as it is
        ViewNotFound,  // `message` holds the requested view name
    };

    Kind kind = Kind::Message;
    std::string message;
    std::vector<std::string> available;  // ViewNotFound only: the names that do exist

    static AnalysisError config(std::string message);
    static AnalysisError scan(std::string message);
    static AnalysisError plain(std::string message);
    static AnalysisError view_not_found(std::string name, std::vector<std::string> available);

    // The text a command logs: "Failed to load configuration: {}", "Failed to scan
    // workspace: {}", the message itself, or the unknown-view sentence.
    std::string text() const;

    bool operator==(const AnalysisError&) const = default;
};

// Exit status of a command that failed with this error: 3 for a configuration failure
// and an unknown view, 2 for everything else.
int exit_code(const AnalysisError& error);

template <typename T>
using AnalysisResult = Outcome<T, AnalysisError>;

}  // namespace quillmesh::analysis
