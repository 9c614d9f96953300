/*
 * Checks the page writer against real files: what ends up in the page, where it lands, which URL
 * comes back, and what must be left alone when writing is refused. Most tests build a small JSON
 * value, hand it with a miniature template to write_page, and read the result from a temporary
 * tree of their own. Error messages are compared whole, including the operating system's reason
 * text, so a change of wording shows up here. Two tests depend on the rights of the user running
 * them and skip themselves when those do not fit.
 */
#include "apps/cli/html_view.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "scanner/temp_tree_test_support.hpp"

namespace quillmesh::cli {
namespace {

namespace fs = std::filesystem;
using scanner::testing::TempTree;

// The frame of the real page in small: the slot inside the data element, a second
// slot and markup "</" that must stay as they are.
constexpr std::string_view kTemplate =
    "<!doctype html><html lang=\"en\"><head><title>t</title>"
    "<script id=\"qm-data\" type=\"application/json\">__QM_DATA__</script>"
    "<script type=\"module\">const s = \"__QM_DATA__\";</script><style></style></head>"
    "<body><div id=\"app\"></div></body></html>";
// Has to match the opening tag in kTemplate character for character, because data_element finds
// the start of the content by searching for it.
constexpr std::string_view kDataOpen = "<script id=\"qm-data\" type=\"application/json\">";

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The data element's content as a browser sees it: up to the first "</script".
std::string data_element(const std::string& page) {
    // Expects a page made from kTemplate, where the opening tag is present.
    const std::size_t start = page.find(kDataOpen) + kDataOpen.size();
    // The search for the end begins at the content, so an unescaped closing tag inside the data
    // would cut the JSON short and the caller's comparison would fail.
    return page.substr(start, page.find("</script", start) - start);
}

// Runs a test body in another working directory and comes back.
class InDirectory {
public:
    // The old directory is read in the initializer, before the body changes it.
    explicit InDirectory(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
    // Also runs when a failed ASSERT returns early from the test, so later tests in the process
    // start from the usual directory.
    ~InDirectory() { fs::current_path(previous_); }

private:
    // An absolute path, as current_path returns it, so going back works from wherever the test has
    // moved to.
    fs::path previous_;
};

// The block name is the one part that varies. For "x" the value is
// {"config":null,"workspace":{"roots":[{"kind":"Package","loc":null,"name":"x"}]}}.
nlohmann::json scan_data(std::string block_name) {
    nlohmann::json data;
    // The JSON library reads a list of pairs that each start with a string as an object and other
    // lists as arrays. The extra pair of braces therefore makes "roots" an array holding one
    // object.
    data["workspace"] = {{"roots", {{{"name", std::move(block_name)}, {"kind", "Package"}, {"loc", nullptr}}}}};
    // Added after "workspace" although it sorts before it, which gives the key order check in the
    // first test something to prove.
    data["config"] = nullptr;
    return data;
}

TEST(PageData, EveryAngleBracketIsEscapedAndTheDataReadsBack) {
    // Three angle brackets open here: a closing script tag, a comment start and an ordinary tag.
    const nlohmann::json data = scan_data("a</script><!--b<c>");
    const std::string text = page_data_text(data);
    EXPECT_EQ(text.find('<'), std::string::npos) << text;
    // Only the opening bracket is rewritten; ">" and "/" stay as they are. The doubled backslash
    // in the literal stands for one backslash in the text.
    EXPECT_NE(text.find("a\\u003c/script>\\u003c!--b\\u003cc>"), std::string::npos) << text;
    // The escape is ordinary JSON, so a parser turns it back into the bracket and the value
    // compares equal.
    EXPECT_EQ(nlohmann::json::parse(text), data);
    // Compact, and sorted at every depth whatever order the value was built in.
    EXPECT_EQ(text.rfind("{\"config\":null,\"workspace\":{\"roots\":[{\"kind\":\"Package\",\"loc\":null,", 0), 0u)
        << text;
}

TEST(PageData, TheFirstSlotTakesTheDataAndTheRestOfTheTemplateStays) {
    TempTree dir;
    // Were this name written unescaped, the data element would end inside it and the parse below
    // would fail.
    const nlohmann::json data = scan_data("</script><script>alert(1)</script>");
    Result<std::string> url = write_page(data, dir.root().string(), std::nullopt, "scan.html", kTemplate);
    ASSERT_TRUE(url) << url.message();
    const std::string page = read_file(dir / ".quillmesh/scan.html");
    EXPECT_EQ(nlohmann::json::parse(data_element(page)), data);
    std::string expected(kTemplate);
    // Only the first slot is replaced in the expected text. The comparison of the whole page then
    // fails if the second slot, inside the module script, is filled as well.
    expected.replace(expected.find(kPageDataSlot), kPageDataSlot.size(), page_data_text(data));
    EXPECT_EQ(page, expected);
}

TEST(PageData, EveryCharacterBeyondAsciiIsEscapedAndReadsBack) {
    // Two-, three- and four-byte UTF-8 (the last as a surrogate pair), in a key too.
    nlohmann::json data = scan_data("caf\u00e9 \u4e2d \U0001F600 \u00ff");
    data["\u00e9"] = "x";
    const std::string text = page_data_text(data);
    // Where char is signed, a byte such as 0xC3 is negative and would pass as less than 0x80
    // without the cast.
    for (char c : text) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << text;
    // U+1F600 lies above U+FFFF, so JSON needs two escapes: 0x1F600 - 0x10000 = 0xF600, whose
    // upper ten bits 0x3D give d83d and whose lower ten bits 0x200 give de00.
    EXPECT_NE(text.find("caf\\u00e9 \\u4e2d \\ud83d\\ude00 \\u00ff"), std::string::npos) << text;
    EXPECT_NE(text.find("\"\\u00e9\":\"x\""), std::string::npos) << text;
    EXPECT_EQ(nlohmann::json::parse(text), data);
}

TEST(PageData, InvalidUtf8IsReplacedAsInTheScanJson) {
    // The byte 0xFF occurs nowhere in valid UTF-8. EF BF BD is the UTF-8 form of U+FFFD, so one
    // bad byte becomes one replacement character.
    EXPECT_EQ(nlohmann::json::parse(page_data_text(scan_data("bad\xff"))), scan_data("bad\xef\xbf\xbd"));
}

TEST(PageTarget, QuillmeshFolderWithGitignoreAndASecondRunOverwrites) {
    TempTree dir;
    const std::string workspace = (dir / "ws").string();  // created with the folder
    Result<std::string> first = write_page(scan_data("one"), workspace, std::nullopt, "scan.html", kTemplate);
    ASSERT_TRUE(first) << first.message();
    EXPECT_EQ(*first, "file://" + (dir / "ws/.quillmesh/scan.html").string());
    EXPECT_EQ(read_file(dir / "ws/.quillmesh/.gitignore"), "*\n");
    // Only the owner's three rights are compared, since those of group and others depend on the
    // umask of the run.
    EXPECT_EQ(fs::status(dir / "ws/.quillmesh").permissions() & fs::perms::owner_all, fs::perms::owner_all);

    // Stands for a file the user has edited; the second run must keep it while it replaces the
    // page beside it.
    dir.write("ws/.quillmesh/.gitignore", "scan.html\n!keep\n");
    Result<std::string> second = write_page(scan_data("two"), workspace, std::nullopt, "scan.html", kTemplate);
    ASSERT_TRUE(second) << second.message();
    EXPECT_EQ(nlohmann::json::parse(data_element(read_file(dir / "ws/.quillmesh/scan.html"))), scan_data("two"));
    EXPECT_EQ(read_file(dir / "ws/.quillmesh/.gitignore"), "scan.html\n!keep\n");
    // Written whole through a temporary file: nothing else is left in the folder.
    std::size_t entries = 0;
    // The iterator leaves out "." and ".." but lists dot files, so the two expected entries are
    // .gitignore and scan.html.
    for (const auto& entry : fs::directory_iterator(dir / "ws/.quillmesh")) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 2u);
}

TEST(PageTarget, RelativePathsAndTheirUrls) {
    TempTree dir;
    dir.write("ws/");
    // Declared after dir and so destroyed before it: the process has left the folder when dir's
    // own destructor runs.
    InDirectory cwd(dir / "ws");
    const std::string here = fs::current_path().string();

    // The workspace "." gives no "/./" component.
    Result<std::string> in_folder = write_page(scan_data("x"), ".", std::nullopt, "changes.html", kTemplate);
    ASSERT_TRUE(in_folder) << in_folder.message();
    // Without normalising, the URL would hold here + "/./.quillmesh/changes.html".
    EXPECT_EQ(*in_folder, "file://" + here + "/.quillmesh/changes.html");

    // An output path as given, no folder and no .gitignore made for it.
    fs::remove_all(".quillmesh");
    // With an output path given, the file name argument "scan.html" plays no part.
    Result<std::string> out = write_page(scan_data("x"), ".", std::string("report.html"), "scan.html", kTemplate);
    ASSERT_TRUE(out) << out.message();
    EXPECT_EQ(*out, "file://" + here + "/report.html");
    EXPECT_TRUE(fs::is_regular_file("report.html"));
    // The folder from the first call was removed above, so finding none here shows that this call
    // did not make one.
    EXPECT_FALSE(fs::exists(".quillmesh"));

    dir.write("other/");
    // From ws the path climbs to the root, enters ws again, climbs once more and ends in
    // other/r.html. The URL must show that shortened form.
    Result<std::string> dotted =
        write_page(scan_data("x"), ".", std::string("../ws/./../other/r.html"), "scan.html", kTemplate);
    ASSERT_TRUE(dotted) << dotted.message();
    EXPECT_EQ(*dotted, "file://" + (dir / "other/r.html").string());
}

TEST(PageTarget, Failures) {
    TempTree dir;
    dir.write("ws/");
    // A regular file sits where the folder would have to be.
    dir.write("file-ws/.quillmesh", "a file\n");
    dir.write("outside/page.html", "theirs\n");
    dir.write("outside/folder/");
    struct Case {
        const char* name;
        std::string workspace;
        std::optional<std::string> out;
        std::string error;
    };
    const std::string ws = (dir / "ws").string();
    // The paths of the pipe and the socket are only named here; both are created below, before the
    // loop uses them.
    const std::vector<Case> cases = {
        {"output folder missing", ws, (dir / "missing/r.html").string(),
         "cannot write " + (dir / "missing/r.html").string() + ": No such file or directory"},
        {"output is a folder", ws, (dir / "outside/folder").string(),
         "cannot write " + (dir / "outside/folder").string() + ": Is a directory"},
        {".quillmesh is a file", (dir / "file-ws").string(), std::nullopt,
         "cannot create " + (dir / "file-ws/.quillmesh").string() + ": Not a directory"},
        // Renaming the page over a named pipe or a device would replace it by a file.
        {"output is a named pipe", ws, (dir / "outside/pipe").string(),
         "cannot write " + (dir / "outside/pipe").string() + ": not a regular file"},
        {"output is a socket", ws, (dir / "outside/socket").string(),
         "cannot write " + (dir / "outside/socket").string() + ": not a regular file"},
    };
    ASSERT_EQ(::mkfifo((dir / "outside/pipe").c_str(), 0600), 0);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed first, because the copy below adds no terminating zero to the path.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (dir / "outside/socket").string();
    // Strictly less, to leave room for that zero. The field is short, so a very long temporary
    // directory stops the test here.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    socket_path.copy(address.sun_path, socket_path.size());
    // Binding is what creates the socket file on disk.
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    for (const Case& c : cases) {
        Result<std::string> url = write_page(scan_data("x"), c.workspace, c.out, "scan.html", kTemplate);
        ASSERT_FALSE(url) << c.name;
        EXPECT_EQ(url.message(), c.error) << c.name;
    }
    ::close(listening);
    EXPECT_EQ(read_file(dir / "file-ws/.quillmesh"), "a file\n");
    // An empty folder shows that the page was not put inside it either.
    EXPECT_TRUE(fs::is_empty(dir / "outside/folder"));
    // A rename over the pipe would have succeeded and left a regular file, which the message alone
    // would not reveal.
    EXPECT_TRUE(fs::is_fifo(dir / "outside/pipe"));
    EXPECT_TRUE(fs::is_socket(dir / "outside/socket"));
}

// A device node needs the right to make one (root here); /dev/null itself is never
// touched by a test.
TEST(PageTarget, ADeviceIsNotReplaced) {
    TempTree dir;
    const fs::path device = dir / "null";
    // The node is made inside the temporary tree. Any failure to make it skips the test.
    if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) GTEST_SKIP() << "no right to make a device";
    Result<std::string> url = write_page(scan_data("x"), dir.root().string(), device.string(), "scan.html", kTemplate);
    ASSERT_FALSE(url);
    EXPECT_EQ(url.message(), "cannot write " + device.string() + ": not a regular file");
    EXPECT_TRUE(fs::is_character_file(device));
}

// Root may write any file: the refusal shows only for another user.
TEST(PageTarget, AFileItsUserMayNotWriteIsNotReplaced) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write every file";
    TempTree dir;
    dir.write("locked.html", "theirs\n");
    // The folder stays writable, and a rename needs only that. The refusal must therefore come
    // from looking at the rights of the file itself.
    ASSERT_EQ(::chmod((dir / "locked.html").c_str(), 0444), 0);
    Result<std::string> url =
        write_page(scan_data("x"), dir.root().string(), (dir / "locked.html").string(), "scan.html", kTemplate);
    ASSERT_FALSE(url);
    EXPECT_EQ(url.message(), "cannot write " + (dir / "locked.html").string() + ": Permission denied");
    EXPECT_EQ(read_file(dir / "locked.html"), "theirs\n");
}

TEST(PageTarget, NothingIsWrittenThroughASymbolicLink) {
    TempTree dir;
    dir.write("outside/page.html", "theirs\n");
    dir.write("outside/ignore", "theirs\n");
    dir.write("outside/folder/");
    const fs::path outside = dir / "outside";
    // A linked folder is reported with the system's own reason, a linked page with the writer's
    // own sentence below.
    const std::string loop = ": Too many levels of symbolic links";
    const std::string link = ": it is a symbolic link, and nothing is written through one";

    // The folder itself a link: neither the page nor a .gitignore lands where it points.
    dir.write("a/");
    fs::create_directory_symlink(outside / "folder", dir / "a/.quillmesh");
    Result<std::string> folder = write_page(scan_data("x"), (dir / "a").string(), std::nullopt, "scan.html", kTemplate);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.message(), "cannot create " + (dir / "a/.quillmesh").string() + loop);
    EXPECT_TRUE(fs::is_empty(outside / "folder"));

    // The page a link, in the folder or as the output path: refused, the file it names kept.
    dir.write("b/.quillmesh/.gitignore", "*\n");
    // The folder and its .gitignore are real here, so the linked page is the only possible cause
    // of a refusal.
    fs::create_symlink(outside / "page.html", dir / "b/.quillmesh/scan.html");
    fs::create_symlink(outside / "page.html", dir / "b/out.html");
    Result<std::string> page = write_page(scan_data("x"), (dir / "b").string(), std::nullopt, "scan.html", kTemplate);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.message(), "cannot write " + (dir / "b/.quillmesh/scan.html").string() + link);
    Result<std::string> out =
        write_page(scan_data("x"), (dir / "b").string(), (dir / "b/out.html").string(), "scan.html", kTemplate);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.message(), "cannot write " + (dir / "b/out.html").string() + link);
    EXPECT_EQ(read_file(outside / "page.html"), "theirs\n");
    // The link must survive too: a rename over it would spare the file it names but replace the
    // link.
    EXPECT_TRUE(fs::is_symlink(dir / "b/.quillmesh/scan.html"));

    // The .gitignore a link, to a file or dangling: left alone, the page still written.
    for (const char* target : {"ignore", "nothing-here"}) {
        TempTree ws;
        ws.write(".quillmesh/");
        // The second target does not exist. Opening such a link for writing could create the file
        // it names, which the last check below would notice.
        fs::create_symlink(outside / target, ws / ".quillmesh/.gitignore");
        Result<std::string> url = write_page(scan_data("x"), ws.root().string(), std::nullopt, "scan.html", kTemplate);
        ASSERT_TRUE(url) << target << ": " << url.message();
        EXPECT_TRUE(fs::is_symlink(ws / ".quillmesh/.gitignore")) << target;
    }
    EXPECT_EQ(read_file(outside / "ignore"), "theirs\n");
    EXPECT_FALSE(fs::exists(outside / "nothing-here"));
}

TEST(PageUrl, PercentEncodesWhatAPathCannotHoldInAUrl) {
    // Encoding works byte by byte with upper-case hex digits, so a two-byte letter becomes %C3%A9.
    // The percent sign is encoded as %25, or the text after it could be read as an escape. The
    // third slash in each URL is the path's own first one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/home/u/ws/.quillmesh/scan.html", "file:///home/u/ws/.quillmesh/scan.html"},
        {"/my repo/a#b?c%d.html", "file:///my%20repo/a%23b%3Fc%25d.html"},
        {"/caf\xc3\xa9/\xe2\x86\x92.html", "file:///caf%C3%A9/%E2%86%92.html"},
        {"/a\"b<c>d\\e^f`g{h|i}j[k]l\tm\x7fn", "file:///a%22b%3Cc%3Ed%5Ce%5Ef%60g%7Bh%7Ci%7Dj%5Bk%5Dl%09m%7Fn"},
        {"/keep/-._~!$&'()*+,;=:@/x", "file:///keep/-._~!$&'()*+,;=:@/x"},
    };
    for (const auto& [path, url] : cases) EXPECT_EQ(file_url(path), url) << path;
}

}  // namespace
}  // namespace quillmesh::cli
