#pragma once

// Data-parallel helpers of the language scanners, on oneTBB's process-wide
// work-stealing pool. Calls may nest (packages in parallel, files in parallel
// inside each package): a waiting thread takes other work instead of blocking.
// Never hold a lock across a call, since the waiting thread may run another task
// that wants the same lock.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace quillmesh::scanner {

// Calls `body(i)` for every i in [0, count) on the pool and returns when all are done;
// an exception thrown by `body` reaches the caller. Out of line, so that the TBB
// headers (seconds of compile time) stay out of every file that scans in parallel.
void parallel_for_index(std::size_t count, const std::function<void(std::size_t)>& body);

// The indexes of `count` files (`path_of(i)` names file i), the largest first, files
// of one size (or whose size cannot be read) in their order. Files go to the pool in
// this order: a large file started last keeps every other thread waiting for it; and
// the thread that starts the loop takes its first item, whose memory grows in large
// steps, where a worker's grows by a system call for every page: thousands for the
// tree of one generated file.
template <typename PathOf>
std::vector<std::size_t> largest_files_first(std::size_t count, PathOf&& path_of) {
    std::vector<std::uintmax_t> sizes(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(path_of(i), error);
        if (!error) sizes[i] = size;
    }
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    return order;
}

// Applies `fn` to every item in parallel and returns the results in input order,
// whatever order the work finished in. `fn` must be safe to call concurrently.
// An exception thrown by `fn` (an internal fault) reaches the caller.
template <typename T, typename Fn>
auto parallel_map(const std::vector<T>& items, Fn&& fn) -> std::vector<std::invoke_result_t<Fn&, const T&>> {
    using R = std::invoke_result_t<Fn&, const T&>;
    std::vector<R> out;
    out.reserve(items.size());
    if (items.size() <= 1) {
        for (const T& item : items) {
            out.push_back(fn(item));
        }
        return out;
    }
    // optional<> so results need no default constructor (Result<T> has none).
    std::vector<std::optional<R>> slots(items.size());
    parallel_for_index(items.size(), [&](std::size_t i) { slots[i].emplace(fn(items[i])); });
    for (std::optional<R>& slot : slots) {
        out.push_back(std::move(*slot));
    }
    return out;
}

// parallel_map with the items started in `order` (every index once, e.g. from
// largest_files_first). Results come back in input order.
template <typename T, typename Fn>
auto parallel_map_in_order(const std::vector<T>& items, const std::vector<std::size_t>& order, Fn&& fn)
    -> std::vector<std::invoke_result_t<Fn&, const T&>> {
    using R = std::invoke_result_t<Fn&, const T&>;
    std::vector<std::optional<R>> slots(items.size());
    parallel_for_index(order.size(), [&](std::size_t k) { slots[order[k]].emplace(fn(items[order[k]])); });
    std::vector<R> out;
    out.reserve(items.size());
    for (std::optional<R>& slot : slots) {
        out.push_back(std::move(*slot));
    }
    return out;
}

// parallel_map over files, the largest started first (see largest_files_first).
// `path_of(item)` gives an item's file. Results come back in input order.
template <typename T, typename PathOf, typename Fn>
auto parallel_map_largest_first(const std::vector<T>& items, PathOf&& path_of, Fn&& fn)
    -> std::vector<std::invoke_result_t<Fn&, const T&>> {
    if (items.size() <= 1) return parallel_map(items, std::forward<Fn>(fn));
    const std::vector<std::size_t> order = largest_files_first(
        items.size(), [&](std::size_t i) -> const std::filesystem::path& { return path_of(items[i]); });
    return parallel_map_in_order(items, order, std::forward<Fn>(fn));
}

// Like parallel_map for a function that can fail: every item runs, and the result
// is either all values in input order or the first failure in input order, so the
// message reported does not depend on thread timing.
template <typename T, typename Fn>
auto parallel_try_map(const std::vector<T>& items, Fn&& fn)
    -> Result<std::vector<std::remove_cvref_t<decltype(std::declval<std::invoke_result_t<Fn&, const T&>>().value())>>> {
    using V = std::remove_cvref_t<decltype(std::declval<std::invoke_result_t<Fn&, const T&>>().value())>;
    auto results = parallel_map(items, std::forward<Fn>(fn));
    std::vector<V> values;
    values.reserve(results.size());
    for (auto& result : results) {
        if (!result.ok()) {
            return Result<std::vector<V>>(result.error());
        }
        values.push_back(std::move(result).value());
    }
    return values;
}

}  // namespace quillmesh::scanner
