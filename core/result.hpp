#pragma once

// Errors are values. A `Result<T>` holds either a value or an `Error` carrying a
// message; exceptions are kept for internal faults only.

#include <string>
#include <utility>
#include <variant>

namespace quillmesh {

struct Error {
    std::string message;
};

// Either a value or an error. Most of the tool carries a bare message (`Result`);
// services whose callers branch on the kind of failure carry an error type of their own.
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

template <typename T>
class [[nodiscard]] Result : public Outcome<T, Error> {
public:
    using Outcome<T, Error>::Outcome;

    static Result failure(std::string message) { return Result(Error{std::move(message)}); }

    const std::string& message() const { return this->error().message; }
};

// Result of an operation that yields nothing but may fail.
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Status(Unit{}); }

}  // namespace quillmesh
