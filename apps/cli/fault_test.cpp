/*
 * Checks that an exception leaving a worker thread ends the process with the fault status and a
 * message whose escape byte is shown as visible text.
 */
#include "apps/cli/fault.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace quillmesh::cli {
namespace {

TEST(InternalFault, ExceptionEscapingAnyThreadEndsWith101) {
    // This style re-executes the test binary for the child, which suits a statement that starts
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            install_fault_handlers();
            std::thread worker([] { throw std::runtime_error("boom\x1b[2J"); });
            worker.join();
        },
        testing::ExitedWithCode(kInternalFaultStatus), "quillmesh: internal error: boom\\\\x1b\\[2J");
}

}  // namespace
}  // namespace quillmesh::cli
