// The libFuzzer entry point of one target; QM_FUZZ_TARGET names its reader.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/readers.hpp"

// The extra level lets the argument expand first: with QM_FUZZ_TARGET defined as go_mod,
// QM_STRINGIFY yields "go_mod", while the inner macro alone would yield "QM_FUZZ_TARGET".
#define QM_STRINGIFY_INNER(x) #x
#define QM_STRINGIFY(x) QM_STRINGIFY_INNER(x)

namespace {

quillmesh::fuzz::Reader the_reader() {
    // Looked up at the first input and kept for later ones; a wrong target name aborts there.
    static const quillmesh::fuzz::Reader reader = [] {
        const quillmesh::fuzz::Reader found = quillmesh::fuzz::reader_named(QM_STRINGIFY(QM_FUZZ_TARGET));
        if (found == nullptr) {
            std::fprintf(stderr, "no reader named %s\n", QM_STRINGIFY(QM_FUZZ_TARGET));
            std::abort();
        }
        return found;
    }();
    return reader;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    the_reader()(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
