/*
 * Hands an index loop to TBB, which splits it into ranges.
 */
#include "scanner/parallel.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace quillmesh::scanner {

void parallel_for_index(std::size_t count, const std::function<void(std::size_t)>& body) {
    // Grain size 1 permits splitting down to single indexes, for bodies of uneven cost.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1), [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
            body(i);
        }
    });
}

}  // namespace quillmesh::scanner
