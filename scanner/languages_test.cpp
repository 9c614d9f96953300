#include "scanner/languages.hpp"

#include <gtest/gtest.h>

#include "core/ascii.hpp"

namespace quillmesh::scanner {
namespace {

bool lower_case_and_bare(std::string_view name) {
    return core::ascii_lower(name) == name && name.find_first_of("./") == std::string_view::npos;
}

// The exclusion test lower-cases a folder's name and the history lower-cases a changed
// file's extension before looking them up: a name in the table written otherwise, or
// with a dot or a slash, would never match.
TEST(LanguageDescriptions, LookedUpNamesAreLowerCaseAndBare) {
    for (const LanguageDescription& description : language_descriptions()) {
        SCOPED_TRACE(core::language_id(description.language));
        EXPECT_EQ(&describe(description.language), &description);
        for (std::string_view extension : listed(description.extensions)) {
            EXPECT_TRUE(lower_case_and_bare(extension)) << extension;
        }
        for (std::string_view folder : listed(description.excluded_folders)) {
            EXPECT_TRUE(lower_case_and_bare(folder)) << folder;
            EXPECT_TRUE(is_excluded_folder_name(folder)) << folder;
        }
    }
    EXPECT_TRUE(is_excluded_folder_name("tmp"));
    EXPECT_FALSE(is_excluded_folder_name("src"));
    EXPECT_FALSE(is_excluded_folder_name(""));
}

}  // namespace
}  // namespace quillmesh::scanner
