// Sources that are not UTF-8: a file in a legacy encoding (a Latin-1 byte in a
// comment) is still code its tools build, and a loop through it must not pass a gate
// unseen; bytes that are no text at all are left out, and never without a word.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/validate_fixture.hpp"

namespace qm_e2e {
namespace {

// A two-file loop in one language: the first file (`first`) imports the second and
// the second imports it back. `comment` opens a comment line in the first file.
struct EncodingLoop {
    const char* language;
    std::vector<std::pair<std::string, std::string>> files;  // the manifest and other files
    std::string first;
    std::string comment;
    std::string first_body;
    std::string second;
    std::string second_body;
};

std::vector<EncodingLoop> encoding_loops() {
    return {
        {"rust",
         {{"Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\n"}, {"src/lib.rs", "mod a;\nmod b;\n"}},
         "src/a.rs",
         "//",
         "use crate::b::B;\npub struct A;\n",
         "src/b.rs",
         "use crate::a::A;\npub struct B;\n"},
        {"javascript",
         {{"package.json", "{\"name\":\"app\"}"}},
         "src/a.js",
         "//",
         "import { B } from \"./b\";\nexport const A = 1;\n",
         "src/b.js",
         "import { A } from \"./a\";\nexport const B = 1;\n"},
        {"python",
         {{"pyproject.toml", "[project]\nname = \"app\"\n"}, {"app/__init__.py", ""}},
         "app/a.py",
         "#",
         "from app.b import B\nA = 1\n",
         "app/b.py",
         "from app.a import A\nB = 1\n"},
        {"php",
         {{"composer.json", R"({"name":"acme/app","autoload":{"psr-4":{"App\\":"src/"}}})"}},
         "src/A.php",
         "<?php //",
         "\nnamespace App;\nuse App\\B;\nclass A {}\n",
         "src/B.php",
         "<?php\nnamespace App;\nuse App\\A;\nclass B {}\n"},
        {"kotlin",
         {{"build.gradle.kts", "plugins { kotlin(\"jvm\") }\n"}},
         "src/main/kotlin/com/acme/a/A.kt",
         "//",
         "package com.acme.a\nimport com.acme.b.B\nclass A\n",
         "src/main/kotlin/com/acme/b/B.kt",
         "package com.acme.b\nimport com.acme.a.A\nclass B\n"},
        {"java",
         {{"pom.xml", "<project><artifactId>app</artifactId></project>\n"}},
         "src/main/java/com/acme/a/A.java",
         "//",
         "package com.acme.a;\nimport com.acme.b.B;\nclass A {}\n",
         "src/main/java/com/acme/b/B.java",
         "package com.acme.b;\nimport com.acme.a.A;\nclass B {}\n"},
        {"go",
         {{"go.mod", "module example.org/app\n"}},
         "a/a.go",
         "//",
         "package a\nimport \"example.org/app/b\"\n",
         "b/b.go",
         "package b\nimport \"example.org/app/a\"\n"},
        {"csharp",
         {{"app.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\"></Project>\n"}},
         "A.cs",
         "//",
         "using Acme.B;\nnamespace Acme.A { class A {} }\n",
         "B.cs",
         "using Acme.A;\nnamespace Acme.B { class B {} }\n"},
        {"dart",
         {{"pubspec.yaml", "name: app\n"}},
         "lib/a.dart",
         "//",
         "import 'package:app/b.dart';\n",
         "lib/b.dart",
         "import 'package:app/a.dart';\n"},
    };
}

void write_encoding_loop(const TempDir& dir, const EncodingLoop& loop, const std::string& comment_text) {
    for (const auto& [file, text] : loop.files) dir.write(file, text);
    dir.write(loop.first, loop.comment + " " + comment_text + "\n" + loop.first_body);
    dir.write(loop.second, loop.second_body);
}

// A Latin-1 byte in a comment hides no import in any language: the loop is found as
// in the same file written in UTF-8, and the gate fails on it.
TEST(SourceEncoding, ALegacyEncodedFileKeepsItsImportsInEveryLanguage) {
    for (const EncodingLoop& loop : encoding_loops()) {
        TempDir dir;
        write_encoding_loop(dir, loop, "caf\xc3\xa9");
        const RunResult clean = run_in(dir, {"check-circles", "--ci"});
        write_encoding_loop(dir, loop, "caf\xe9");
        const RunResult legacy = run_in(dir, {"check-circles", "--ci"});
        EXPECT_EQ(clean.status, 1) << loop.language << clean.err;
        EXPECT_EQ(legacy.status, 1) << loop.language << legacy.err;
        EXPECT_EQ(legacy.out, clean.out) << loop.language;
        EXPECT_EQ(legacy.err.find(" WARN "), std::string::npos) << loop.language << legacy.err;
    }
}

// Bytes that are no text (a NUL among bytes that are not UTF-8) are left out, and each
// such file is named in a WARN with why, in every language; a control character of its
// name reaches the console escaped.
TEST(SourceEncoding, AFileThatIsNoTextIsNamedInAWarningWithWhy) {
    for (const EncodingLoop& loop : encoding_loops()) {
        TempDir dir;
        write_encoding_loop(dir, loop, std::string("caf\xe9\0", 5));
        // The same bytes under a name holding an escape sequence, beside the first file.
        const std::string first = loop.first;
        const std::size_t slash = first.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : first.substr(0, slash + 1);
        const std::string extension = first.substr(first.rfind('.'));
        dir.write(folder + "x\x1b[31m" + extension, std::string("\xe9\0", 2));
        const RunResult r = run_in(dir, {"check-circles", "--ci"});
        EXPECT_EQ(r.status, 0) << loop.language << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << loop.language << r.err;
        std::size_t named = 0;
        std::size_t escaped = 0;
        for (std::size_t at = r.err.find(" WARN "); at != std::string::npos; at = r.err.find(" WARN ", at + 1)) {
            const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
            if (line.find("stream did not contain valid UTF-8") == std::string::npos) continue;
            if (line.find(loop.first) != std::string::npos) ++named;
            // Quoted paths write the escape as Rust's debug form does, the others as the
            // console does.
            for (const char* form : {"x\\x1b[31m", "x\\u{1b}[31m"}) {
                if (line.find(form + extension) != std::string::npos) ++escaped;
            }
        }
        EXPECT_EQ(named, 1u) << loop.language << r.err;
        EXPECT_EQ(escaped, 1u) << loop.language << r.err;
    }
}

// A JavaScript file whose name is not UTF-8 is read like every other source, as the
// other languages read theirs: its imports count, and its name is shown replaced.
TEST(SourceEncoding, AJavaScriptFileNamedInALegacyEncodingIsRead) {
    TempDir dir;
    dir.write("package.json", "{\"name\":\"app\"}");
    dir.write("src/b.js", "export const B = 1;\n");
    dir.write("src/caf\xe9.js", "import { B } from \"./b\";\n");
    const RunResult r = run_in(dir, {"scan"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json scan = nlohmann::json::parse(r.out);
    std::vector<std::string> names;
    for (const nlohmann::json& module : scan.at("roots").at(0).at("children")) {
        names.push_back(module.at("name").get<std::string>());
        if (module.at("name") == "caf\xef\xbf\xbd") {
            EXPECT_EQ(module.at("dependencies").size(), 1u) << module;
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"b", "caf\xef\xbf\xbd"}));
}

}  // namespace
}  // namespace qm_e2e
