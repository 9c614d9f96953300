#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "config_io/read.hpp"
#include "config_io/write.hpp"
#include "repository_io/read.hpp"

namespace quillmesh::config_io {
namespace {

namespace fs = std::filesystem;

class ConfigFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("qm-config-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    void write(const fs::path& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

TEST(ConfigFormatTest, FromPathAndFromStr) {
    struct {
        const char* path;
        std::optional<ConfigFormat> expected;
    } paths[] = {
        {"a/quillmesh.yaml", ConfigFormat::Yaml},
        {"x.yml", ConfigFormat::Yaml},
        {"x.json", ConfigFormat::Json},
        {"config.YAML", std::nullopt},
        {"x.Json", std::nullopt},
        {"x", std::nullopt},
        {".yaml", std::nullopt},
        {"x.txt", std::nullopt},
        {"x.yaml.bak", std::nullopt},
    };
    for (const auto& c : paths) EXPECT_EQ(config_format_from_path(c.path), c.expected) << c.path;

    for (const char* name : {"yaml", "YAML", "YmL", "yml"})
        EXPECT_EQ(config_format_from_str(name).value(), ConfigFormat::Yaml);
    for (const char* name : {"json", "Json", "JSON"})
        EXPECT_EQ(config_format_from_str(name).value(), ConfigFormat::Json);
    for (const char* name : {"ini", " yaml", "toml", ""}) {
        Result<ConfigFormat> format = config_format_from_str(name);
        ASSERT_FALSE(format.ok()) << name;
        EXPECT_EQ(format.message(), std::string("Unknown format: '") + name + "'. Use 'yaml' or 'json'");
    }
}

TEST_F(ConfigFilesTest, SearchOrderAndMissingFile) {
    EXPECT_EQ(find_config_file(dir_), std::nullopt);
    Result<std::optional<ConfigFile>> none = load_config(dir_);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());

    write(dir_ / "quillmesh.json", R"({"ignore_paths":["json"]})");
    write(dir_ / "quillmesh.yml", "ignore_paths: [yml]\n");
    EXPECT_EQ(load_config(dir_)->value().ignore_paths, std::vector<std::string>{"yml"});
    write(dir_ / "quillmesh.yaml", "ignore_paths: [yaml]\n");
    EXPECT_EQ(load_config(dir_)->value().ignore_paths, std::vector<std::string>{"yaml"});
}

TEST_F(ConfigFilesTest, DirectoryNamedLikeTheFileIsFoundAndFails) {
    fs::create_directory(dir_ / "quillmesh.yaml");
    write(dir_ / "quillmesh.json", "{}");
    EXPECT_EQ(find_config_file(dir_), dir_ / "quillmesh.yaml");
    Result<std::optional<ConfigFile>> config = load_config(dir_);
    ASSERT_FALSE(config.ok());
    EXPECT_EQ(config.message(), (dir_ / "quillmesh.yaml").string() + ": Is a directory");
}

TEST_F(ConfigFilesTest, DanglingLinkIsNotAConfiguration) {
    fs::create_symlink(dir_ / "missing.yaml", dir_ / "quillmesh.yaml");
    write(dir_ / "quillmesh.json", R"({"ignore_paths":["json"]})");
    EXPECT_EQ(find_config_file(dir_), dir_ / "quillmesh.json");
}

TEST_F(ConfigFilesTest, LoadErrors) {
    Result<ConfigFile> missing = load_config_from_file(dir_ / "nope.yaml");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.message(), "Config file not found: " + (dir_ / "nope.yaml").string());

    write(dir_ / "conf.toml", "");
    write(dir_ / "conf", "");
    Result<ConfigFile> toml = load_config_from_file(dir_ / "conf.toml");
    EXPECT_EQ(toml.message(), "Unknown config format: 'toml'. Use .yaml or .json");
    Result<ConfigFile> bare = load_config_from_file(dir_ / "conf");
    EXPECT_EQ(bare.message(), "Unknown config format: 'none'. Use .yaml or .json");

    write(dir_ / "bad.yaml", "ignore_paths: [\"\xff\"]\n");
    EXPECT_EQ(load_config_from_file(dir_ / "bad.yaml").message(),
              (dir_ / "bad.yaml").string() + ": stream did not contain valid UTF-8");

    // The extension alone picks the reader.
    write(dir_ / "quillmesh.json", "ignore_paths: [a]\n");
    EXPECT_EQ(load_config(dir_).message(), (dir_ / "quillmesh.json").string() + ": expected value at line 1 column 1");

    // A tab in the indentation is named as such, wherever the reader stops for it.
    for (const char* text : {"layers:\n\t- name: A\n", "layers:\n  - name: A\n\tworkspace_paths: []\n"}) {
        write(dir_ / "tabs.yaml", text);
        const std::string message = load_config_from_file(dir_ / "tabs.yaml").message();
        EXPECT_TRUE(message.starts_with((dir_ / "tabs.yaml").string() +
                                        ": YAML does not allow tabs for indentation; indent with spaces at line "))
            << message;
    }
    // A tab after the indentation is no indentation.
    write(dir_ / "spaced.yaml", "layers:\n  - name:\tA\n");
    EXPECT_TRUE(load_config_from_file(dir_ / "spaced.yaml").ok());

    write(dir_ / "empty.yaml", "");
    write(dir_ / "comments.yaml", "# nothing here\n");
    EXPECT_EQ(load_config_from_file(dir_ / "empty.yaml").value(), ConfigFile{});
    EXPECT_EQ(load_config_from_file(dir_ / "comments.yaml").value(), ConfigFile{});
}

ConfigFile sample() {
    ConfigFile config;
    config.layers = {core::Layer{"ui", "screens", {{"app", "ui"}}}};
    config.rules = {
        core::DependencyRule{{"ui", std::nullopt}, {std::nullopt, std::vector<std::string>{"core"}}, std::nullopt}};
    config.ignore_paths = {"target"};
    config.workspaces["rust"].layout = core::EditorLayout{};
    return config;
}

TEST_F(ConfigFilesTest, SaveAndLoadBothFormats) {
    ConfigFile config = sample();
    for (const char* name : {"quillmesh.json", "quillmesh.yaml", "other.yml"}) {
        ASSERT_TRUE(save_config(config, dir_ / name).ok()) << name;
        EXPECT_EQ(load_config_from_file(dir_ / name).value(), config) << name;
    }
    std::string json = read(dir_ / "quillmesh.json");
    EXPECT_EQ(json.substr(0, 16), "{\n  \"layers\": [\n");
    EXPECT_EQ(json.back(), '}');
    EXPECT_EQ(read(dir_ / "quillmesh.yaml").back(), '\n');
    // Whole-file replacement leaves no temporary files behind.
    EXPECT_EQ(listing(), (std::vector<std::string>{"other.yml", "quillmesh.json", "quillmesh.yaml"}));
}

TEST_F(ConfigFilesTest, SaveRefusesUnknownExtensionsAndWritesNothing) {
    Status txt = save_config(sample(), dir_ / "conf.txt");
    EXPECT_EQ(txt.message(), "Unknown config format: 'txt'. Use .yaml or .json");
    Status bare = save_config(sample(), dir_ / "conf");
    EXPECT_EQ(bare.message(), "Unknown config format: 'none'. Use .yaml or .json");
    EXPECT_TRUE(listing().empty());
}

TEST_F(ConfigFilesTest, SaveToPathChoosesTheTarget) {
    write(dir_ / "quillmesh.yaml", "ignore_paths: [kept]\n");
    Result<fs::path> json = save_config_to_path(sample(), dir_, ConfigFormat::Json);
    ASSERT_TRUE(json.ok()) << json.message();
    EXPECT_EQ(*json, dir_ / "quillmesh.json");
    EXPECT_EQ(load_config(dir_)->value().ignore_paths, std::vector<std::string>{"kept"});

    // A file path is written in the given format whatever its extension says.
    Result<fs::path> odd = save_config_to_path(sample(), dir_ / "conf.yaml", ConfigFormat::Json);
    ASSERT_TRUE(odd.ok());
    EXPECT_EQ(read(dir_ / "conf.yaml").front(), '{');

    Result<fs::path> nested = save_config_to_path(sample(), dir_ / "no" / "such" / "conf.yaml", ConfigFormat::Yaml);
    ASSERT_FALSE(nested.ok());
    EXPECT_EQ(nested.message(), "No such file or directory");
    EXPECT_FALSE(fs::exists(dir_ / "no"));
}

TEST_F(ConfigFilesTest, CreateDefaultConfigOverwritesOnlyTheYamlFile) {
    write(dir_ / "quillmesh.yaml", "layers: [{name: old}]\n");
    write(dir_ / "quillmesh.json", R"({"ignore_paths":["x"]})");
    Result<fs::path> path = create_default_config(dir_);
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(*path, dir_ / "quillmesh.yaml");
    EXPECT_EQ(read(dir_ / "quillmesh.yaml"), "{}\n");
    EXPECT_EQ(read(dir_ / "quillmesh.json"), R"({"ignore_paths":["x"]})");
    EXPECT_EQ(load_config(dir_)->value(), ConfigFile{});
}

TEST_F(ConfigFilesTest, ReplacingAFileKeepsItsMode) {
    write(dir_ / "quillmesh.yaml", "{}\n");
    fs::permissions(dir_ / "quillmesh.yaml", fs::perms(0640));
    ASSERT_TRUE(save_config(sample(), dir_ / "quillmesh.yaml").ok());
    EXPECT_EQ(load_config(dir_)->value(), sample());
    EXPECT_EQ(fs::status(dir_ / "quillmesh.yaml").permissions(), fs::perms(0640));
}

TEST_F(ConfigFilesTest, NothingIsWrittenThroughALink) {
    // A link in a repository must not make write-config replace a file elsewhere.
    const fs::path outside = fs::temp_directory_path() / ("qm-outside-" + std::to_string(::getpid()) + ".yaml");
    write(outside, "export PATH=/usr/bin\n");
    fs::create_directory(dir_ / "shared");
    write(dir_ / "shared" / "arch.yaml", "{}\n");
    const std::pair<const char*, fs::path> links[] = {
        {"inside", dir_ / "shared" / "arch.yaml"},
        {"outside", outside},
        {"dangling", dir_ / "missing.yaml"},
    };
    for (const auto& [name, target] : links) {
        fs::remove(dir_ / "quillmesh.yaml");
        fs::create_symlink(target, dir_ / "quillmesh.yaml");
        const std::string expected =
            (dir_ / "quillmesh.yaml").string() + " is a symbolic link; the configuration is not written through it";
        EXPECT_EQ(save_config(sample(), dir_ / "quillmesh.yaml").message(), expected) << name;
        EXPECT_EQ(save_config_to_path(sample(), dir_, ConfigFormat::Yaml).message(), expected) << name;
        EXPECT_EQ(create_default_config(dir_).message(), expected) << name;
        EXPECT_TRUE(fs::is_symlink(dir_ / "quillmesh.yaml")) << name;
    }
    EXPECT_EQ(read(outside), "export PATH=/usr/bin\n");
    EXPECT_EQ(read(dir_ / "shared" / "arch.yaml"), "{}\n");
    EXPECT_FALSE(fs::exists(dir_ / "missing.yaml"));
    fs::remove(outside);
}

TEST_F(ConfigFilesTest, ReadsOnlyRegularFilesInsideTheWorkspaceUpToTheLimit) {
    const fs::path outside = fs::temp_directory_path() / ("qm-outside-" + std::to_string(::getpid()) + ".yaml");
    write(outside, "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    fs::create_directory(dir_ / "shared");
    write(dir_ / "shared" / "arch.yaml", "ignore_paths: [shared]\n");
    const fs::path config = dir_ / "quillmesh.yaml";
    const std::string prefix = "Config file " + config.string() + ": ";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string message;  // empty: read
    };
    const Case cases[] = {
        {"link inside", [&] { fs::create_symlink("shared/arch.yaml", config); }, ""},
        {"link outside", [&] { fs::create_symlink(outside, config); },
         prefix + "a symbolic link leads outside the workspace, so it is not read"},
        // Must not wait for a writer.
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0); },
         prefix + "not a regular file, so it is not read"},
        // Must not read until memory runs out.
        {"/dev/zero", [&] { fs::create_symlink("/dev/zero", config); },
         prefix + "not a regular file, so it is not read"},
        {"too large",
         [&] {
             write(config, "ignore_paths: [big]\n");
             fs::resize_file(config, repository_io::kMaxRepositoryFileBytes + 1);
         },
         prefix + "larger than 16 MiB, so it is not read"},
    };
    for (const Case& c : cases) {
        fs::remove(config);
        c.make();
        Result<std::optional<ConfigFile>> loaded = load_config(dir_);
        if (c.message.empty()) {
            ASSERT_TRUE(loaded.ok()) << c.name << ": " << loaded.message();
            EXPECT_EQ(loaded->value().ignore_paths, std::vector<std::string>{"shared"}) << c.name;
        } else {
            ASSERT_FALSE(loaded.ok()) << c.name;
            EXPECT_EQ(loaded.message(), c.message) << c.name;
        }
    }
    fs::remove(outside);
}

TEST_F(ConfigFilesTest, FailedWriteLeavesTheOldFile) {
    // A directory in the target's place cannot be replaced; the old content of the
    // folder stays as it was and no temporary file is left over.
    fs::create_directory(dir_ / "quillmesh.json");
    write(dir_ / "quillmesh.json" / "inside", "x");
    Status status = save_config(sample(), dir_ / "quillmesh.json");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.message(), "Is a directory");
    EXPECT_EQ(listing(), std::vector<std::string>{"quillmesh.json"});
    EXPECT_EQ(read(dir_ / "quillmesh.json" / "inside"), "x");
}

}  // namespace
}  // namespace quillmesh::config_io
