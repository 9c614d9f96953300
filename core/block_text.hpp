// A long text written in blocks that stay where they are. Growing a std::string
// clears its new room and moves what is written to it, so a text of tens of megabytes
// touches its memory about three times; here every byte is written once, in place,
// and the blocks go to their reader as they are.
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
#define QUILLMESH_BLOCK_TEXT_MAPS 1
#endif

namespace quillmesh::core {

class BlockText {
public:
    BlockText() = default;
    BlockText(BlockText&& other) noexcept
        : blocks_(std::move(other.blocks_)),
          next_(std::exchange(other.next_, nullptr)),
          end_(std::exchange(other.end_, nullptr)),
          written_(std::exchange(other.written_, 0)),
          mapping_(std::exchange(other.mapping_, false)) {
        other.blocks_.clear();
    }
    BlockText& operator=(BlockText&& other) noexcept {
        if (this == &other) return *this;
        release();
        blocks_ = std::move(other.blocks_);
        other.blocks_.clear();
        next_ = std::exchange(other.next_, nullptr);
        end_ = std::exchange(other.end_, nullptr);
        written_ = std::exchange(other.written_, 0);
        mapping_ = std::exchange(other.mapping_, false);
        return *this;
    }
    BlockText(const BlockText&) = delete;
    BlockText& operator=(const BlockText&) = delete;
    ~BlockText() { release(); }

    // Most writes are a few bytes into a block with room for them: that case stays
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
        if (next_ == end_) next_block();
        *next_++ = c;
    }
    void put(std::size_t count, char c) {
        while (count > 0) {
            if (next_ == end_) next_block();
            const std::size_t run = std::min(count, static_cast<std::size_t>(end_ - next_));
            std::memset(next_, c, run);
            next_ += run;
            count -= run;
        }
    }

    std::size_t size() const {
        std::size_t total = 0;
        for (const std::string_view block : blocks()) total += block.size();
        return total;
    }
    // The text's blocks in order, none of them empty.
    std::vector<std::string_view> blocks() const {
        std::vector<std::string_view> views;
        views.reserve(blocks_.size());
        for (std::size_t i = 0; i < blocks_.size(); ++i) {
            const std::size_t used =
                i + 1 == blocks_.size() ? static_cast<std::size_t>(next_ - blocks_[i].data) : blocks_[i].used;
            if (used > 0) views.emplace_back(blocks_[i].data, used);
        }
        return views;
    }
    std::string str() const {
        std::string text;
        text.reserve(size());
        for (const std::string_view block : blocks()) text.append(block);
        return text;
    }

private:
    // A small text stays in a small block. The largest stays below the size the
    // allocator maps afresh from the system: blocks from the heap reuse the memory the
    // scan freed before, where fresh mappings would fault in every page once more.
    static constexpr std::size_t kFirstBlock = 16 << 10;
    static constexpr std::size_t kLargestBlock = 64 << 10;
    // Once the heap has no freed memory left to give, a text beyond this size goes on
    // in blocks mapped afresh and marked for huge pages: tens of megabytes of output
    // would otherwise be faulted in one small page at a time, at a cost per page that
    // outweighs writing it. Smaller texts never map memory of their own.
    static constexpr std::size_t kMappingFrom = 4 << 20;
    static constexpr std::size_t kMappedBlock = 2 << 20;  // one huge page

    struct Block {
        char* data = nullptr;
        std::size_t capacity = 0;
        std::size_t used = 0;  // up to `next_` in the last block
        bool mapped = false;   // from map_block, else from the heap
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

    // A text longer than the room left: what fits, then further blocks.
    [[gnu::noinline]] void put_across(std::string_view text) {
        while (text.size() > static_cast<std::size_t>(end_ - next_)) {
            const auto room = static_cast<std::size_t>(end_ - next_);
            if (room > 0) {
                std::memcpy(next_, text.data(), room);
                next_ += room;
                text.remove_prefix(room);
            }
            next_block();
        }
        if (text.empty()) return;
        std::memcpy(next_, text.data(), text.size());
        next_ += text.size();
    }

    [[gnu::noinline]] void next_block() {
        std::size_t capacity = kFirstBlock;
        if (!blocks_.empty()) {
            Block& last = blocks_.back();
            last.used = static_cast<std::size_t>(next_ - last.data);
            written_ += last.used;
            capacity = std::min(kLargestBlock, 2 * last.capacity);
        }
        // Room in the list first, so that a block once taken is always kept.
        if (blocks_.size() == blocks_.capacity()) blocks_.reserve(std::max<std::size_t>(16, 2 * blocks_.size()));
        Block block;
        if (mapping_) block = map_block();
        if (block.data == nullptr) block = heap_block(capacity);
        blocks_.push_back(block);
        next_ = block.data;
        end_ = next_ + block.capacity;
    }

    // Not value-initialised: the room is written before it is read. A block that made
    // the heap grow shows it has no freed memory left: past kMappingFrom, the blocks
    // after it are mapped.
    Block heap_block(std::size_t capacity) {
#ifdef QUILLMESH_BLOCK_TEXT_MAPS
        const void* top = written_ >= kMappingFrom ? sbrk(0) : nullptr;
#endif
        Block block{new char[capacity], capacity, 0, false};
#ifdef QUILLMESH_BLOCK_TEXT_MAPS
        if (top != nullptr && sbrk(0) != top) mapping_ = true;
#endif
        return block;
    }

    // A block of one huge page, aligned to it; none (a null block) when the system
    // gives no mapping, and the text goes on in the heap.
    static Block map_block() {
#ifdef QUILLMESH_BLOCK_TEXT_MAPS
        // Mapped one huge page larger, then trimmed to a huge page's boundary.
        const std::size_t size = 2 * kMappedBlock;
        void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return {};
        char* const start = static_cast<char*>(mapped);
        const auto address = reinterpret_cast<std::uintptr_t>(start);
        char* const aligned = start + ((kMappedBlock - address % kMappedBlock) % kMappedBlock);
        if (aligned > start) munmap(start, static_cast<std::size_t>(aligned - start));
        if (aligned + kMappedBlock < start + size) {
            munmap(aligned + kMappedBlock, static_cast<std::size_t>(start + size - (aligned + kMappedBlock)));
        }
        // Only advice: without huge pages the block is faulted in as any other memory.
        (void)madvise(aligned, kMappedBlock, MADV_HUGEPAGE);
        return Block{aligned, kMappedBlock, 0, true};
#else
        return {};
#endif
    }

    void release() noexcept {
        for (const Block& block : blocks_) {
#ifdef QUILLMESH_BLOCK_TEXT_MAPS
            if (block.mapped) {
                munmap(block.data, block.capacity);
                continue;
            }
#endif
            delete[] block.data;
        }
        blocks_.clear();
        next_ = end_ = nullptr;
        written_ = 0;
        mapping_ = false;
    }

    std::vector<Block> blocks_;
    char* next_ = nullptr;     // where the next byte goes, in the last block
    char* end_ = nullptr;      // the end of the last block
    std::size_t written_ = 0;  // in the blocks before the last
    bool mapping_ = false;     // whether further blocks are mapped
};

}  // namespace quillmesh::core
