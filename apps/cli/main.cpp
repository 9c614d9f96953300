// The entry of `quillmesh`. Everything a run does is in `run`; this file only sets
// up the process: SIGPIPE ignored (a closed reader shows up as a failed write), and
// every escaped exception, on any thread, turned into one message and status 101.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "apps/cli/startup.hpp"

namespace {

constexpr int kInternalFault = 101;

[[noreturn]] void internal_fault(const char* what) {
    std::fflush(stdout);
    std::fprintf(stderr, "quillmesh: internal error: %s\n", what);
    std::fflush(stderr);
    std::_Exit(kInternalFault);
}

[[noreturn]] void on_terminate() {
    if (auto error = std::current_exception()) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            internal_fault(e.what());
        } catch (...) {
            internal_fault("unknown exception");
        }
    }
    internal_fault("terminated");
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::set_terminate(on_terminate);
    try {
        std::vector<std::string> args(argv, argv + argc);
        return quillmesh::cli::run(args);
    } catch (const std::exception& e) {
        internal_fault(e.what());
    } catch (...) {
        internal_fault("unknown exception");
    }
}
