#pragma once

// The caches a history run shares between all its scanning threads are looked up and
// filled by a dozen threads at once, for thousands of files per commit. Behind one lock
// those threads queue for each other (and a thread that fills the cache stalls every
// reader). `Shards` splits a cache into parts chosen by a hash of what is looked up,
// each with its own lock, so that threads meeting different files never wait for each
// other; `ByteBudget` keeps one memory bound for all the parts together.

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "scanner/parallel.hpp"

namespace quillmesh::scanner {

template <typename Part>
class Shards {
public:
    static constexpr std::size_t kCount = 64;

    Part& of(std::size_t hash) { return parts_[index(hash)]; }
    const Part& of(std::size_t hash) const { return parts_[index(hash)]; }

    // Calls `empty(part)` for every part at once, on the pool: a history's caches hold
    // hundreds of thousands of blocks, and freeing them on one thread is a pause at the
    // end of the run while every other core waits.
    template <typename Empty>
    void empty_all(Empty&& empty) {
        parallel_for_index(kCount, [&](std::size_t i) { empty(parts_[i]); });
    }

    auto begin() { return parts_.begin(); }
    auto end() { return parts_.end(); }
    auto begin() const { return parts_.begin(); }
    auto end() const { return parts_.end(); }

private:
    // The map inside each part uses the hash's low bits; its high ones pick the part.
    static std::size_t index(std::size_t hash) { return (hash >> 24 ^ hash >> 48) % kCount; }
    std::array<Part, kCount> parts_;
};

// Bytes held across all parts, within a limit.
class ByteBudget {
public:
    explicit ByteBudget(std::size_t limit) : limit_(limit) {}

    // Whether `bytes` would fit now (to skip making what could not be kept).
    bool fits(std::size_t bytes) const { return used() + bytes <= limit_; }
    // Takes `bytes` when they fit; false (and nothing taken) when they do not.
    bool take(std::size_t bytes) {
        std::size_t used = used_.load(std::memory_order_relaxed);
        do {
            if (used + bytes > limit_) return false;
        } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
        return true;
    }
    // Holds `bytes` whatever the limit (a value replaced by its newer version).
    void force(std::size_t bytes) { used_.fetch_add(bytes, std::memory_order_relaxed); }
    void give_back(std::size_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }
    std::size_t used() const { return used_.load(std::memory_order_relaxed); }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> used_{0};
};

// Looks a `std::string` key up by a `std::string_view`, without making a string.
struct StringKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
};

}  // namespace quillmesh::scanner
