/*
 * Works out a memory budget as a fraction of what the process may use, capped at a given size.
 */
#include "scanner/in_effect.hpp"

#include <algorithm>
#include <cstdint>

#include "scanner/process_limits.hpp"

namespace quillmesh::scanner {

std::size_t memory_share(std::size_t divisor, std::size_t most) {
    const std::uint64_t usable = usable_memory();
    if (usable == 0) return most / 4;
    // Compared in 64 bits; the result never exceeds `most`, so the cast loses nothing.
    return static_cast<std::size_t>(std::min<std::uint64_t>(most, usable / divisor));
}

}  // namespace quillmesh::scanner
