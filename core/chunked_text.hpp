// A long text written in chunks that stay where they are. Growing a std::string
// clears its new room and moves what is written to it, so a text of tens of megabytes
// touches its memory about three times; here every byte is written once, in place,
// and the chunks go to their reader as they are.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__linux__) && defined(__GLIBC__)
#include <sys/mman.h>
#include <unistd.h>
#define QUILLMESH_CHUNKED_TEXT_MAPS 1
#endif

namespace quillmesh::core {

class ChunkedText {
public:
    ChunkedText() = default;
    ChunkedText(ChunkedText&& other) noexcept
        : chunks_(std::move(other.chunks_)),
          next_(std::exchange(other.next_, nullptr)),
          end_(std::exchange(other.end_, nullptr)),
          written_(std::exchange(other.written_, 0)),
          mapping_(std::exchange(other.mapping_, false)) {
        other.chunks_.clear();
    }
    ChunkedText& operator=(ChunkedText&& other) noexcept {
        if (this == &other) return *this;
        release();
        chunks_ = std::move(other.chunks_);
        other.chunks_.clear();
        next_ = std::exchange(other.next_, nullptr);
        end_ = std::exchange(other.end_, nullptr);
        written_ = std::exchange(other.written_, 0);
        mapping_ = std::exchange(other.mapping_, false);
        return *this;
    }
    ChunkedText(const ChunkedText&) = delete;
    ChunkedText& operator=(const ChunkedText&) = delete;
    ~ChunkedText() { release(); }

    // Most writes are a few bytes into a chunk with room for them: that case stays
    // small enough to be inlined at each call, the rest goes out of line.
    [[gnu::always_inline]] void put(std::string_view text) {
        const std::size_t size = text.size();
        if (size <= static_cast<std::size_t>(end_ - next_)) {
            copy(next_, text.data(), size);
            next_ += size;
            return;
        }
        put_across(text);
    }
    void put(char c) {
        if (next_ == end_) next_chunk();
        *next_++ = c;
    }
    void put(std::size_t count, char c) {
        while (count > 0) {
            if (next_ == end_) next_chunk();
            const std::size_t run = std::min(count, static_cast<std::size_t>(end_ - next_));
            std::memset(next_, c, run);
            next_ += run;
            count -= run;
        }
    }

    std::size_t size() const {
        std::size_t total = 0;
        for (const std::string_view chunk : chunks()) total += chunk.size();
        return total;
    }
    // The text's chunks in order, none of them empty.
    std::vector<std::string_view> chunks() const {
        std::vector<std::string_view> views;
        views.reserve(chunks_.size());
        for (std::size_t i = 0; i < chunks_.size(); ++i) {
            const std::size_t used =
                i + 1 == chunks_.size() ? static_cast<std::size_t>(next_ - chunks_[i].data) : chunks_[i].used;
            if (used > 0) views.emplace_back(chunks_[i].data, used);
        }
        return views;
    }
    std::string str() const {
        std::string text;
        text.reserve(size());
        for (const std::string_view chunk : chunks()) text.append(chunk);
        return text;
    }

private:
    // A small text stays in a small chunk. The largest stays below the size the
    // allocator maps afresh from the system: chunks from the heap reuse the memory the
    // scan freed before, where fresh mappings would fault in every page once more.
    static constexpr std::size_t kFirstChunk = 16 << 10;
    static constexpr std::size_t kLargestChunk = 64 << 10;
    // Once the heap has no freed memory left to give, a text beyond this size goes on
    // in chunks mapped afresh and marked for huge pages: tens of megabytes of output
    // would otherwise be faulted in one small page at a time, at a cost per page that
    // outweighs writing it. Smaller texts never map memory of their own.
    static constexpr std::size_t kMappingFrom = 4 << 20;
    static constexpr std::size_t kMappedChunk = 2 << 20;  // one huge page

    struct Chunk {
        char* data = nullptr;
        std::size_t capacity = 0;
        std::size_t used = 0;  // up to `next_` in the last chunk
        bool mapped = false;   // from map_chunk, else from the heap
    };

    // The first and the last word of `size` bytes (one to two words), which overlap
    // when the size is not two words.
    template <typename Word>
    static void copy_ends(char* to, const char* from, std::size_t size) {
        Word head = 0;
        Word tail = 0;
        std::memcpy(&head, from, sizeof head);
        std::memcpy(&tail, from + size - sizeof tail, sizeof tail);
        std::memcpy(to, &head, sizeof head);
        std::memcpy(to + size - sizeof tail, &tail, sizeof tail);
    }

    // Up to sixteen bytes by two loads and stores that may overlap, with no call:
    // the texts of a JSON document are mostly that short.
    static void copy(char* to, const char* from, std::size_t size) {
        if (size >= 8 && size <= 16) {
            copy_ends<std::uint64_t>(to, from, size);
        } else if (size >= 4 && size < 8) {
            copy_ends<std::uint32_t>(to, from, size);
        } else if (size < 4) {
            for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
        } else {
            std::memcpy(to, from, size);
        }
    }

    // A text longer than the room left: what fits, then further chunks.
    [[gnu::noinline]] void put_across(std::string_view text) {
        while (text.size() > static_cast<std::size_t>(end_ - next_)) {
            const auto room = static_cast<std::size_t>(end_ - next_);
            if (room > 0) {
                std::memcpy(next_, text.data(), room);
                next_ += room;
                text.remove_prefix(room);
            }
            next_chunk();
        }
        if (text.empty()) return;
        std::memcpy(next_, text.data(), text.size());
        next_ += text.size();
    }

    [[gnu::noinline]] void next_chunk() {
        std::size_t capacity = kFirstChunk;
        if (!chunks_.empty()) {
            Chunk& last = chunks_.back();
            last.used = static_cast<std::size_t>(next_ - last.data);
            written_ += last.used;
            capacity = std::min(kLargestChunk, 2 * last.capacity);
        }
        // Room in the list first, so that a chunk once taken is always kept.
        if (chunks_.size() == chunks_.capacity()) chunks_.reserve(std::max<std::size_t>(16, 2 * chunks_.size()));
        Chunk chunk;
        if (mapping_) chunk = map_chunk();
        if (chunk.data == nullptr) chunk = heap_chunk(capacity);
        chunks_.push_back(chunk);
        next_ = chunk.data;
        end_ = next_ + chunk.capacity;
    }

    // Not value-initialised: the room is written before it is read. A chunk that made
    // the heap grow shows it has no freed memory left: past kMappingFrom, the chunks
    // after it are mapped.
    Chunk heap_chunk(std::size_t capacity) {
#ifdef QUILLMESH_CHUNKED_TEXT_MAPS
        const void* top = written_ >= kMappingFrom ? sbrk(0) : nullptr;
#endif
        Chunk chunk{new char[capacity], capacity, 0, false};
#ifdef QUILLMESH_CHUNKED_TEXT_MAPS
        if (top != nullptr && sbrk(0) != top) mapping_ = true;
#endif
        return chunk;
    }

    // A chunk of one huge page, aligned to it; none (a null chunk) when the system
    // gives no mapping, and the text goes on in the heap.
    static Chunk map_chunk() {
#ifdef QUILLMESH_CHUNKED_TEXT_MAPS
        // Mapped one huge page larger, then trimmed to a huge page's boundary.
        const std::size_t size = 2 * kMappedChunk;
        void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return {};
        char* const start = static_cast<char*>(mapped);
        const auto address = reinterpret_cast<std::uintptr_t>(start);
        char* const aligned = start + ((kMappedChunk - address % kMappedChunk) % kMappedChunk);
        if (aligned > start) munmap(start, static_cast<std::size_t>(aligned - start));
        if (aligned + kMappedChunk < start + size) {
            munmap(aligned + kMappedChunk, static_cast<std::size_t>(start + size - (aligned + kMappedChunk)));
        }
        // Only advice: without huge pages the chunk is faulted in as any other memory.
        (void)madvise(aligned, kMappedChunk, MADV_HUGEPAGE);
        return Chunk{aligned, kMappedChunk, 0, true};
#else
        return {};
#endif
    }

    void release() noexcept {
        for (const Chunk& chunk : chunks_) {
#ifdef QUILLMESH_CHUNKED_TEXT_MAPS
            if (chunk.mapped) {
                munmap(chunk.data, chunk.capacity);
                continue;
            }
#endif
            delete[] chunk.data;
        }
        chunks_.clear();
        next_ = end_ = nullptr;
        written_ = 0;
        mapping_ = false;
    }

    std::vector<Chunk> chunks_;
    char* next_ = nullptr;     // where the next byte goes, in the last chunk
    char* end_ = nullptr;      // the end of the last chunk
    std::size_t written_ = 0;  // in the chunks before the last
    bool mapping_ = false;     // whether further chunks are mapped
};

}  // namespace quillmesh::core
