/*
 * Runs read_whole_file over a table of regular files, pipes and special files and compares the
 * returned text or error message with the expected one. A case's maker either puts something at
 * the shared path `file` or starts a thread that writes into a pipe, which the loop then names as
 * /dev/fd/N. The loop clears the path before a case, and closes the pipe and joins its writer
 * before it checks the result.
 */
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "repository_io/read.hpp"

namespace quillmesh::repository_io {
namespace {

namespace fs = std::filesystem;

class RepositoryReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and a random number keep test runs that share the temp directory apart.
        dir_ = fs::temp_directory_path() /
               ("qm-read-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    static void write(const fs::path& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }

    fs::path dir_;
};

TEST_F(RepositoryReadTest, WholeFileReadsFilesAndPipesUpToTheBoundAndNoDevice) {
    constexpr std::size_t kBound = std::size_t{1} << 20;
    const fs::path file = dir_ / "run.json";
    // A pipe named as /dev/fd/N with its writer on another thread, as a shell's process
    // substitution hands it over. The endless writer stops once every reader has gone.
    struct Pipe {
        // -1 marks a case without a pipe: the loop then reads `file` and has no thread to join.
        int read_end = -1;
        std::thread writer;
    };
    const auto pipe_with = [](std::string text, bool endless) {
        int ends[2];
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this lambda has to
        // return a Pipe.
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        const int write_end = ends[1];
        return Pipe{ends[0], std::thread([write_end, text, endless] {
                        // A write after the readers have gone fails with EPIPE instead of
                        // ending the test.
                        sigset_t pipe_signal;
                        sigemptyset(&pipe_signal);
                        sigaddset(&pipe_signal, SIGPIPE);
                        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
                        do {
                            if (::write(write_end, text.data(), text.size()) < 0) break;
                        } while (endless);
                        ::close(write_end);
                    })};
    };
    struct Case {
        const char* name;
        std::function<Pipe()> make;  // a pipe, or nothing for `file`
        Result<std::string> expected;
    };
    const std::string too_large = "larger than 1 MiB";
    const Case cases[] = {
        {"file",
         [&] {
             write(file, "{}");
             return Pipe();
         },
         std::string("{}")},
        {"file at the bound",
         [&] {
             write(file, std::string(kBound, ' '));
             return Pipe();
         },
         std::string(kBound, ' ')},
        {"file past the bound",
         [&] {
             write(file, "{}");
             // One byte past the bound, 1048577 in all, set by length alone so that the test need
             // not write that much.
             fs::resize_file(file, kBound + 1);
             return Pipe();
         },
         Error{too_large}},
        {"pipe", [&] { return pipe_with("[[], []]", false); }, std::string("[[], []]")},
        {"endless pipe", [&] { return pipe_with(std::string(65536, ' '), true); }, Error{too_large}},
        // Nobody writes: read as empty, not waited for.
        {"named pipe without writer",
         [&] {
             EXPECT_EQ(::mkfifo(file.c_str(), 0600), 0);
             return Pipe();
         },
         std::string()},
        {"/dev/zero",
         [&] {
             fs::create_symlink("/dev/zero", file);
             return Pipe();
         },
         Error{"not a regular file"}},
        {"folder",
         [&] {
             fs::create_directory(file);
             return Pipe();
         },
         Error{"Is a directory"}},
    };
    for (const Case& c : cases) {
        // Removes what the case before left at the path: a symlink itself rather than its target,
        // or the empty folder.
        fs::remove(file);
        Pipe pipe = c.make();
        const fs::path path = pipe.read_end >= 0 ? fs::path("/dev/fd/" + std::to_string(pipe.read_end)) : file;
        const Result<std::string> read = read_whole_file(path, kBound);
        // The read end is closed before the join, since the endless writer stops on the failed
        // write that follows from it. Both come before ASSERT_EQ, which can leave the function:
        // destroying a thread that is still joinable ends the process.
        if (pipe.read_end >= 0) {
            ::close(pipe.read_end);
            pipe.writer.join();
        }
        ASSERT_EQ(read.ok(), c.expected.ok()) << c.name << ": " << read.message();
        if (read.ok()) {
            EXPECT_EQ(*read, *c.expected) << c.name;
        } else {
            EXPECT_EQ(read.message(), c.expected.message()) << c.name;
        }
    }
}

}  // namespace
}  // namespace quillmesh::repository_io
