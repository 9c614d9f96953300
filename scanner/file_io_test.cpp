#include "scanner/file_io.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "scanner/temp_tree_test_support.hpp"

namespace quillmesh::scanner {
namespace {

TEST(ReadManifestFile, RegularFilesOnlyWithErrorsNamingThePath) {
    testing::TempTree tree;
    tree.write("a.json", std::string("{\"x\":\xff}\n", 8));
    tree.write("dir/");
    ASSERT_EQ(::mkfifo((tree / "fifo").c_str(), 0600), 0);

    Result<std::string> ok = read_manifest_file(tree / "a.json", tree.root());
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(*ok, std::string("{\"x\":\xff}\n", 8));

    const std::pair<std::string, std::string> failures[] = {
        {"missing", "missing: No such file or directory"},
        {"dir", "dir: Is a directory"},
        {"fifo", "fifo: not a regular file"},  // must not wait for a writer
    };
    for (const auto& [name, suffix] : failures) {
        Result<std::string> read = read_manifest_file(tree / name, tree.root());
        ASSERT_FALSE(read.ok()) << name;
        EXPECT_EQ(read.message(),
                  (tree / name).string().substr(0, (tree / name).string().size() - name.size()) + suffix);
    }
}

TEST(ReadTextFile, GuardsAndMessagesWithoutThePath) {
    testing::TempTree tree;
    tree.write("a.go", "package a\n");
    tree.write("latin1.go", std::string("// caf\xe9\n"));
    tree.write("binary.go", std::string("\xe9\0\n", 3));
    tree.write("dir/");
    ASSERT_EQ(::mkfifo((tree / "fifo.go").c_str(), 0600), 0);

    Result<std::string> ok = read_text_file(tree / "a.go");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(*ok, "package a\n");
    // Text in a legacy encoding is read with its ill-formed bytes replaced.
    Result<std::string> latin1 = read_text_file(tree / "latin1.go");
    ASSERT_TRUE(latin1.ok());
    EXPECT_EQ(*latin1, "// caf\uFFFD\n");
    const std::pair<std::string, std::string> failures[] = {
        {"missing.go", "No such file or directory (os error 2)"},
        {"dir", "Is a directory (os error 21)"},
        {"fifo.go", "not a regular file"},  // must not wait for a writer
        {"binary.go", "stream did not contain valid UTF-8"},
    };
    for (const auto& [name, message] : failures) {
        Result<std::string> read = read_text_file(tree / name);
        ASSERT_FALSE(read.ok()) << name;
        EXPECT_EQ(read.message(), message) << name;
    }
}

TEST(ReadManifest, OnlyInsideTheRootAndUpToTheLimit) {
    testing::TempTree outside;
    outside.write("id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    testing::TempTree tree;
    tree.write("shared/package.json", "{\"name\": \"shared\"}");
    tree.write("big/package.json", "{}");
    std::filesystem::resize_file(tree / "big/package.json", (std::size_t{16} << 20) + 1);
    std::filesystem::create_directories(tree / "a");
    std::filesystem::create_directories(tree / "b");
    std::filesystem::create_directories(tree / "c");
    std::filesystem::create_symlink("../shared/package.json", tree / "a/package.json");
    std::filesystem::create_symlink(outside / "id_ed25519", tree / "b/package.json");
    std::filesystem::create_symlink("/dev/zero", tree / "c/package.json");

    Result<std::string> inside = read_manifest_text(tree / "a/package.json", tree.root());
    ASSERT_TRUE(inside.ok()) << inside.message();
    EXPECT_EQ(*inside, "{\"name\": \"shared\"}");
    const std::pair<std::string, std::string> failures[] = {
        {"b/package.json", "a symbolic link leads outside the workspace"},
        {"c/package.json", "not a regular file"},
        {"big/package.json", "larger than 16 MiB"},
    };
    for (const auto& [name, message] : failures) {
        EXPECT_EQ(read_manifest_text(tree / name, tree.root()).message(), message) << name;
        EXPECT_EQ(read_manifest_file(tree / name, tree.root()).message(), (tree / name).string() + ": " + message)
            << name;
    }
    // Sources keep being read whatever their size.
    EXPECT_TRUE(read_text_file(tree / "big/package.json").ok());
}

}  // namespace
}  // namespace quillmesh::scanner
