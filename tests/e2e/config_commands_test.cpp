// read-config and write-config on configuration files in temporary folders.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/validate_fixture.hpp"

namespace qm_e2e {
namespace {

// Tests run the command line tool in a fresh temporary folder and compare exit status, standard
// output and standard error with exact text or a prefix. They then look at the folder itself,
// since a refused command must leave its files as they were. Settings travel from the JSON
// argument of write-config into a file, and a later read-config in the same folder must print them
// back. The shared sample lists its keys in the order read-config prints them: the expected text
// comes from an ordered parse, so moving a key here would break those comparisons.
const std::string kLayersJson =
    R"({"layers":[{"name":"Core","workspace_paths":[["domain"]]},{"name":"Apps","description":"front",)"
    R"("workspace_paths":[["api","web"]]}],"rules":[{"from":{"layer":"Apps"},"to":{"layer":"Core"}}],)"
    R"("ignore_paths":["target"]})";

// A missing configuration is no error and prints null, which keeps it distinct from an empty one,
// printed as {}.
TEST(ReadConfig, NoConfigurationPrintsNull) {
    TempDir dir;
    const RunResult r = run_in(dir, {"read-config"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "null\n");
}

TEST(ReadConfig, UnreadableConfigurationIsStatus3) {
    TempDir dir;
    // The bracket is never closed, so the YAML cannot be parsed. Standard output must then stay
    // empty rather than say null, which would read as no configuration at all.
    dir.write("quillmesh.yaml", "layers: [\n");
    const RunResult r = run_in(dir, {"read-config"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("ERROR Failed to load configuration: ")) << r.err;
}

TEST(WriteConfig, WrittenThenReadBackInBothFormats) {
    // The upper-case JSON shows that the format name is matched without regard to case, while the
    // file extension stays lower case.
    for (const char* format : {"yaml", "JSON"}) {
        TempDir dir;
        const RunResult write = run_in(dir, {"write-config", "-f", format, "-c", kLayersJson});
        const std::string file = std::string(format) == "yaml" ? "quillmesh.yaml" : "quillmesh.json";
        EXPECT_EQ(write.status, 0) << write.err;
        EXPECT_EQ(write.out, "{\"path\":\"./" + file + "\"}\n");
        EXPECT_EQ(write.err, " INFO Saved configuration to: ./" + file + "\n");
        ASSERT_TRUE(dir.read(file));

        const RunResult read = run_in(dir, {"read-config"});
        EXPECT_EQ(read.status, 0);
        // Pretty JSON, keys in declared order, empty keys left out, one line feed.
        EXPECT_EQ(read.out, nlohmann::ordered_json::parse(kLayersJson).dump(2) + "\n") << format;
    }
}

TEST(WriteConfig, ExistingFileKeepsItsNameAndFormatUnlessFormatIsGiven) {
    TempDir dir;
    dir.write("quillmesh.yml", "ignore_paths: [old]\n");
    // With -q the INFO line about the saved file disappears, but the path on standard output
    // remains.
    RunResult r = run_in(dir, {"-q", "write-config", "--config", kLayersJson});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\"path\":\"./quillmesh.yml\"}\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(dir.path() / "quillmesh.yaml"));
    const auto yml = dir.read("quillmesh.yml");
    ASSERT_TRUE(yml);
    // The old entry must be gone because write-config replaces the whole content and does not
    // merge. The brace check below works because no string in the sample holds a brace.
    EXPECT_EQ(yml->find("old"), std::string::npos);
    EXPECT_EQ(yml->find('{'), std::string::npos) << "expected block YAML: " << *yml;

    // With -f the file goes beside, and the .yml one keeps being read.
    r = run_in(dir, {"write-config", "-f", "json", "--config", "{}"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\"path\":\"./quillmesh.json\"}\n");
    EXPECT_EQ(dir.read("quillmesh.json"), "{}");
    EXPECT_EQ(dir.read("quillmesh.yml"), yml);
    EXPECT_EQ(run_in(dir, {"read-config"}).out, nlohmann::ordered_json::parse(kLayersJson).dump(2) + "\n");
}

TEST(WriteConfig, PathThatIsNoFolderIsRefusedAndNothingIsWritten) {
    TempDir dir;
    const RunResult missing = run_in(dir, {"-p", "custom.conf", "write-config", "-c", "{}"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "ERROR The workspace path `custom.conf` does not exist\n");
    EXPECT_FALSE(fs::exists(dir.path() / "custom.conf"));

    // The same name now exists as a regular file, so the refusal gives a different reason with the
    // same status.
    dir.write("custom.conf", "keep");
    const RunResult file = run_in(dir, {"-p", "custom.conf", "write-config", "-c", "{}"});
    EXPECT_EQ(file.status, 2);
    EXPECT_EQ(file.err, "ERROR The workspace path `custom.conf` is not a folder: -p names the folder to work in\n");
    EXPECT_EQ(dir.read("custom.conf"), "keep");
}

TEST(WriteConfig, RefusalsLeaveTheExistingFileUntouched) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // Each err is a prefix of the expected output. The first case pairs a bad format with --init
    // on an existing file, and the format is what gets reported. The fourth is well-formed JSON
    // whose only layer is an empty object, so its content is refused, not its syntax.
    const std::vector<Case> cases = {
        {{"write-config", "-f", "ini", "--init"}, 3, "ERROR Unknown format: 'ini'. Use 'yaml' or 'json'\n"},
        {{"write-config"}, 3, "ERROR Either --init or --config must be provided\n"},
        {{"write-config", "-c", "{\"layers\": [}"}, 3, "ERROR Failed to parse configuration JSON: "},
        {{"write-config", "-c", "{\"layers\": [{}]}"}, 3, "ERROR Failed to parse configuration JSON: "},
        {{"write-config", "--init"},
         3,
         "ERROR Failed to create default configuration: ./quillmesh.json already exists\n"
         " WARN Tip: "},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("quillmesh.json", "{\"ignore_paths\": [\"keep\"]}");
        const RunResult r = run_in(dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
        EXPECT_EQ(dir.read("quillmesh.json"), "{\"ignore_paths\": [\"keep\"]}");
        // Catches a write that misses the existing file and lands under the default YAML name.
        EXPECT_FALSE(fs::exists(dir.path() / "quillmesh.yaml"));
    }
}

TEST(WriteConfig, InitCreatesTheEmptyConfigurationOnceOnly) {
    TempDir dir;
    // When both options are given, --init wins and the layers passed with -c are ignored, so the
    // read-back below prints {}.
    RunResult r = run_in(dir, {"write-config", "--init", "-c", kLayersJson});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "{\"path\":\"./quillmesh.yaml\"}\n");
    EXPECT_EQ(r.err, " INFO Created default configuration at: ./quillmesh.yaml\n");
    EXPECT_EQ(run_in(dir, {"read-config"}).out, "{}\n");

    // A second --init would wipe what has been written since: refused with a tip.
    dir.write("quillmesh.yaml", "ignore_paths: [kept]\n");
    r = run_in(dir, {"write-config", "--init"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(
        r.err.ends_with("\n WARN Tip: edit that file, or replace its whole content with write-config --config\n"))
        << r.err;
    EXPECT_EQ(dir.read("quillmesh.yaml"), "ignore_paths: [kept]\n");
}

TEST(WriteConfig, InitIntoAMissingFolderFailsWith2) {
    TempDir dir;
    const RunResult r = run_in(dir, {"-p", "missing/folder", "write-config", "--init"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "ERROR The workspace path `missing/folder` does not exist\n");
    // Looks for the first part of the path, so creating only the parent folder would fail too.
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

}  // namespace
}  // namespace qm_e2e
