#pragma once

// Process-wide helpers that a long run puts in effect for every scan it makes (the
// caches of a history run), without handing them through every scanner's options.

#include <atomic>
#include <cstddef>

namespace quillmesh::scanner {

// Makes one `T` the one in effect while the scope lives; the one before comes back
// when it ends.
template <typename T>
class InEffect {
public:
    explicit InEffect(T& value) : previous_(slot().exchange(&value)) {}
    ~InEffect() { slot().store(previous_); }
    InEffect(const InEffect&) = delete;
    InEffect& operator=(const InEffect&) = delete;

    // The `T` in effect, or null.
    static T* current() { return slot().load(std::memory_order_acquire); }

private:
    static std::atomic<T*>& slot() {
        static std::atomic<T*> value{nullptr};
        return value;
    }
    T* previous_;
};

// A share of the memory this process may use (the machine's, at most its control
// group's limit and its address-space limit, scanner/process_limits.hpp): `1/divisor`
// of it, at most `most` bytes (a quarter of `most` when nothing says).
std::size_t memory_share(std::size_t divisor, std::size_t most);

}  // namespace quillmesh::scanner
