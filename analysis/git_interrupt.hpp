#pragma once

// Removing the live worktrees and private checkouts when the process is interrupted.

namespace quillmesh::analysis::detail {

// From the first call on, a Ctrl-C (SIGINT), SIGTERM or SIGHUP removes every registered
// worktree and private checkout before the process ends the way the signal would have
// ended it. Called before each new private folder; installs once.
void install_interrupt_guard();

}  // namespace quillmesh::analysis::detail
