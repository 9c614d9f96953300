#include "scanner/in_effect.hpp"

#include <unistd.h>

#include <algorithm>

namespace quillmesh::scanner {

std::size_t memory_share(std::size_t divisor, std::size_t most) {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return most / 4;
    return std::min(most, static_cast<std::size_t>(pages) / divisor * static_cast<std::size_t>(page_size));
}

}  // namespace quillmesh::scanner
