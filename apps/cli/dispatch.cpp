/*
 * Visits the command variant and calls the static `run` of whichever record it holds, moving the
 * record and the ignore list in.
 */
#include "apps/cli/dispatch.hpp"

#include <utility>
#include <variant>

namespace quillmesh::cli {

int dispatch(const Cli& cli, SubCommand command, IgnoreList ignore_list) {
    return std::visit(
        [&](auto& record) -> int {
            using Record = std::decay_t<decltype(record)>;
            return Record::run(cli, std::move(ignore_list), std::move(record));
        },
        command);
}

}  // namespace quillmesh::cli
