#include "scanner/file_cache.hpp"

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/file_io.hpp"
#include "scanner/temp_tree_test_support.hpp"
#include "scanner/walk.hpp"

namespace quillmesh::scanner {
namespace {

struct stat status_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

timespec after(const timespec& time, long seconds, long nanoseconds = 0) {
    timespec later = time;
    later.tv_sec += seconds;
    later.tv_nsec += nanoseconds;
    if (later.tv_nsec >= 1'000'000'000) {
        later.tv_nsec -= 1'000'000'000;
        ++later.tv_sec;
    }
    return later;
}

// A file is answered from the cache only while its status is the one it was read with,
// and only when it had settled before it was looked at: a rewrite within the same tick
// of the file system's clock would otherwise go unseen.
TEST(FileCache, KeepsSettledFilesUnderTheirStatus) {
    testing::TempTree tree;
    tree.write("a.rs", "pub fn a() {}\n");
    const struct stat info = status_of(tree / "a.rs");
    struct stat whole_seconds = info;
    whole_seconds.st_mtim.tv_nsec = 0;
    whole_seconds.st_ctim.tv_nsec = 0;
    struct stat other_size = info;
    other_size.st_size += 1;
    struct stat other_change = info;
    other_change.st_ctim = after(info.st_ctim, 0, 1);

    struct Case {
        const char* name;
        struct stat kept;
        timespec looked_at;
        struct stat looked_up;
        bool found;
    };
    const Case cases[] = {
        {"settled, same status", info, after(info.st_ctim, 1), info, true},
        {"settled, another size", info, after(info.st_ctim, 1), other_size, false},
        {"settled, changed since", info, after(info.st_ctim, 1), other_change, false},
        {"looked at within the tick it changed in", info, after(info.st_ctim, 0, 1'000'000), info, false},
        {"whole-second times, one second later", whole_seconds, after(whole_seconds.st_ctim, 1), whole_seconds, false},
        {"whole-second times, settled", whole_seconds, after(whole_seconds.st_ctim, 5), whole_seconds, true},
    };
    for (const Case& c : cases) {
        FileCache cache(1 << 20);
        cache.keep("/x/a.rs", c.kept, c.looked_at, "text");
        EXPECT_EQ(cache.find("/x/a.rs", c.looked_up).has_value(), c.found) << c.name;
        EXPECT_FALSE(cache.find("/x/b.rs", c.looked_up).has_value()) << c.name;
    }

    // The budget bounds what is held; a path held already takes its newer content.
    FileCache small(600);
    const timespec settled = after(info.st_ctim, 1);
    small.keep("/x/a.rs", info, settled, std::string(200, 'a'));
    small.keep("/x/b.rs", info, settled, std::string(200, 'b'));
    EXPECT_EQ(small.find("/x/a.rs", info), std::string(200, 'a'));
    EXPECT_FALSE(small.find("/x/b.rs", info).has_value());
    small.keep("/x/a.rs", other_size, settled, "new");
    EXPECT_EQ(small.find("/x/a.rs", other_size), std::string("new"));
}

// Through the reading helpers: a file rewritten in place right after it was read (same
// inode, same size, the same tick of the clock) is read again, not answered from memory.
TEST(FileCache, ReadingHelpersSeeAFileRewrittenInTheSameTick) {
    testing::TempTree tree;
    FileCache cache(1 << 20);
    const FileCacheScope scope(cache);
    for (const char* text : {"use a::x;\n", "use b::x;\n", "use c::x;\n"}) {
        {
            std::ofstream out(tree / "m.rs", std::ios::binary | std::ios::trunc);
            out << text;
        }
        const Result<std::string> read = read_text_file(tree / "m.rs");
        ASSERT_TRUE(read.ok()) << read.message();
        EXPECT_EQ(*read, text);
    }
    EXPECT_EQ(active_file_cache(), &cache);
}

std::vector<std::string> names_and_kinds(const std::vector<DirectoryEntry>& entries) {
    std::vector<std::string> out;
    for (const DirectoryEntry& entry : entries) {
        out.push_back(entry.path.filename().string() + (entry.is_directory ? "/" : ""));
    }
    return out;
}

// A folder's listing is held under its status: a listing is answered from memory only
// while nothing was added to or removed from the folder, and a folder holding a link is
// listed afresh every time (what the link leads to can change while its folder does not).
TEST(ListingCache, ListingsFollowTheFolderAndItsLinks) {
    testing::TempTree tree;
    tree.write("src/a.rs", "");
    tree.write("linked/x.rs", "");
    tree.write("targets/t", "");
    std::filesystem::create_symlink(tree / "targets/t", tree / "linked/to_t");
    // Changes within a tick of the clock are never kept: let the folders settle.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    ListingCache cache(ListingCache::default_budget());
    const ListingCacheScope scope(cache);

    using Names = std::vector<std::string>;
    EXPECT_EQ(names_and_kinds(sorted_entries(tree / "src")), Names({"a.rs"}));
    EXPECT_EQ(names_and_kinds(sorted_entries(tree / "src")), Names({"a.rs"}));
    struct stat before = status_of(tree / "src");
    EXPECT_NE(cache.find((tree / "src").native(), before), nullptr);
    tree.write("src/b.rs", "");
    tree.write("src/sub/c.rs", "");
    EXPECT_EQ(names_and_kinds(sorted_entries(tree / "src")), Names({"a.rs", "b.rs", "sub/"}));
    EXPECT_EQ(sorted_subdirectories(tree / "src").size(), 1u);

    EXPECT_EQ(names_and_kinds(sorted_entries(tree / "linked")), Names({"to_t", "x.rs"}));
    std::filesystem::remove(tree / "targets/t");
    std::filesystem::create_directory(tree / "targets/t");
    EXPECT_EQ(names_and_kinds(sorted_entries(tree / "linked")), Names({"to_t/", "x.rs"}));
    EXPECT_EQ(cache.find((tree / "linked").native(), status_of(tree / "linked")), nullptr);
}

}  // namespace
}  // namespace quillmesh::scanner
