/*
 * Turns a call of std::terminate into one escaped line on standard error and an immediate exit.
 */
#include "apps/cli/fault.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "apps/cli/console.hpp"

namespace quillmesh::cli {

namespace {

[[noreturn]] void on_terminate() {
    if (auto error = std::current_exception()) {
        try {
            // Rethrowing gives access to the message of an exception held only by pointer.
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            internal_fault(e.what());
        } catch (...) {
            internal_fault("unknown exception");
        }
    }
    // Reached when terminate was called without an active exception.
    internal_fault("terminated");
}

}  // namespace

void install_fault_handlers() {
    std::signal(SIGPIPE, SIG_IGN);
    std::set_terminate(on_terminate);
}

void internal_fault(std::string_view what) {
    // `_Exit` runs no destructors or atexit handlers and need not flush, so buffered output goes
    // out first.
    std::fflush(stdout);
    const std::string line = "quillmesh: internal error: " + escape_control_chars(what) + "\n";
    write_stderr(line);
    std::_Exit(kInternalFaultStatus);
}

}  // namespace quillmesh::cli
