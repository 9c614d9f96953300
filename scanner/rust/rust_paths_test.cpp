/*
 * Checks the text shortcuts for normal and relative paths against the standard library's lexical
 * results.
 */
#include "scanner/rust/rust_paths.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace quillmesh::scanner::rust {
namespace {

// The short ways must give what the library gives, plain paths or not.
TEST(RustPaths, NormalAndRelativeTextsMatchTheLibrary) {
    // Only the first two pairs and the \xFF one are cut as text. The rest reach the library for
    // the relative text: a path that is not plain, equal paths, a shared prefix without a '/'
    // after it, or a file elsewhere.
    const std::pair<const char*, const char*> cases[] = {
        {"/ws/src/a/b.rs", "/ws/src"}, {"ws/src/a.rs", "ws/src"},    {"/ws/src/a.rs", "/ws/src/"},
        {"/ws/src/./a.rs", "/ws/src"}, {"/ws/src//a.rs", "/ws/src"}, {"/ws/lib/../src/a.rs", "/ws/src"},
        {"/ws/srcx/a.rs", "/ws/src"},  {"/ws/src", "/ws/src"},       {"/ws/other/a.rs", "/ws/src"},
        {"./src/m/m.rs", "./src"},     {"src/a.rs", "/abs/src"},     {"/ws/src/\xFF.rs", "/ws/src"},
    };
    for (const auto& [file, dir] : cases) {
        const std::filesystem::path f(file);
        const std::filesystem::path d(dir);
        EXPECT_EQ(normal_text(f), f.lexically_normal().native()) << file;
        EXPECT_EQ(relative_text(f, d), path_display(f.lexically_relative(d))) << file << " below " << dir;
    }
}

}  // namespace
}  // namespace quillmesh::scanner::rust
