// The entry of `quillmesh`. Everything a run does is in `run`; this file only sets
// up the process so that an escaped exception becomes status 101.

#include <exception>
#include <string>
#include <vector>

#include "apps/cli/fault.hpp"
#include "apps/cli/startup.hpp"

int main(int argc, char** argv) {
    quillmesh::cli::install_fault_handlers();
    try {
        std::vector<std::string> args(argv, argv + argc);
        return quillmesh::cli::run(args);
    } catch (const std::exception& e) {
        quillmesh::cli::internal_fault(e.what());
    } catch (...) {
        quillmesh::cli::internal_fault("unknown exception");
    }
}
