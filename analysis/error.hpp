#pragma once

// The error of the analysis library, and the small value-or-error holder its services
// and the git runner return. The variant of an `AnalysisError` decides a command's exit
// status; its text is what the command logs.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quillmesh::analysis {

// Either a value or an error of a type richer than a bare message (the callers branch
// on the error's kind). Same shape as `quillmesh::Result`.
template <typename T, typename E>
class [[nodiscard]] Outcome {
public:
    Outcome(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    Outcome(E error) : data_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const E& error() const& { return std::get<1>(data_); }
    E&& error() && { return std::get<1>(std::move(data_)); }

private:
    std::variant<T, E> data_;
};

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
