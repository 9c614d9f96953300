#include "scanner/import_map.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quillmesh::scanner {
namespace {

std::vector<std::string> describe(const ImportMap& map) {
    std::vector<std::string> out;
    for (const ImportMap::Entry* entry : map.in_source_order()) {
        std::string places;
        for (const ImportOccurrence& place : map.occurrences(*entry)) {
            places += " " + std::to_string(place.line) + ":" + std::string(place.statement);
        }
        out.push_back(std::string(entry->target) + "#" + std::to_string(entry->count) + places);
    }
    return out;
}

// Thousands of targets, each written twice, from a buffer the caller overwrites after
// every call: the map holds its own texts, finds every repeat however large its
// table has grown, and keeps each target's places in the order they were added.
TEST(ImportMap, HoldsItsTextsAndFindsEveryRepeat) {
    constexpr int kTargets = 3000;
    ImportMap map;
    std::string buffer;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kTargets; ++i) {
            buffer = "example.org/m/p" + std::to_string(i) + "|import \"example.org/m/p" + std::to_string(i) + "\"";
            const std::size_t bar = buffer.find('|');
            map.add(std::string_view(buffer).substr(0, bar), static_cast<std::uint64_t>(round * kTargets + i + 1),
                    std::string_view(buffer).substr(bar + 1));
            buffer.assign(buffer.size(), '#');
        }
    }
    // One statement longer than a block of the map's texts.
    const std::string long_statement(100 * 1024, 'x');
    map.add("example.org/m/p7", 9000, long_statement);

    ASSERT_EQ(map.size(), static_cast<std::size_t>(kTargets));
    EXPECT_TRUE(map.contains("example.org/m/p2999"));
    EXPECT_FALSE(map.contains("example.org/m/p3000"));
    EXPECT_FALSE(map.contains("example.org/m/p"));
    const std::vector<std::string> described = describe(map);
    EXPECT_EQ(described[0], "example.org/m/p0#2 1:import \"example.org/m/p0\" 3001:import \"example.org/m/p0\"");
    EXPECT_EQ(described[2999],
              "example.org/m/p2999#2 3000:import \"example.org/m/p2999\" 6000:import \"example.org/m/p2999\"");
    EXPECT_EQ(described[7], "example.org/m/p7#3 8:import \"example.org/m/p7\" 3008:import \"example.org/m/p7\" 9000:" +
                                long_statement);

    // Moved, the map's views still read its texts; the map moved from starts empty.
    ImportMap moved(std::move(map));
    EXPECT_EQ(describe(moved), described);
    map = ImportMap();
    map.add("example.org/other", 1, "import \"example.org/other\"");
    EXPECT_EQ(describe(map), std::vector<std::string>{"example.org/other#1 1:import \"example.org/other\""});
    EXPECT_EQ(describe(moved), described);
}

// Entries come in source order whatever order they were added in (the line reader's
// additions come after the tree's), ties in the order added; merging adds only the
// targets the map lacks, with the places the filter keeps.
TEST(ImportMap, SourceOrderAndMergingMissingTargets) {
    ImportMap tree;
    tree.add("b", 5, "import b");
    tree.add("a", 9, "import a");
    ImportMap lines;
    lines.add("a", 9, "import a (lines)");
    lines.add("c", 2, "import c");
    lines.add("c", 7, "import c again");
    lines.add("d", 5, "import d");
    lines.add("e", 3, "skipped");
    tree.merge_missing(lines, [](const ImportOccurrence& place) { return place.statement != "skipped"; });
    EXPECT_EQ(describe(tree), (std::vector<std::string>{"c#2 2:import c 7:import c again", "b#1 5:import b",
                                                        "d#1 5:import d", "a#1 9:import a"}));
}

}  // namespace
}  // namespace quillmesh::scanner
