# Reads ctest's LastTest.log and prints, for each test named in `failed` (names apart
# by spaces), what failed in it: each failed node subtest with the first lines of its
# error and the line of the test file it came from, and each failed GoogleTest case
# with its failures and the lines that follow each. scripts/test prints this last,
# where a log's tail shows it.
BEGIN { split(failed, names, " "); for (i in names) want[names[i]] = 1 }
/^[0-9]+\/[0-9]+ Test: / { on = ($3 in want); if (on) print "== " $3; next }
!on { next }
/<end of output>/ { on = 0; next }
/^ *not ok [0-9]+ - / { sub(/^ *not ok [0-9]+ - /, ""); print "  failed: " $0; error = 0; stack = 0; next }
# The error's lines are indented deeper than its key; the next key ends them.
/^ *error: \|-$/ { error = 8; key = index($0, "e"); next }
/^ *error: / { sub(/^ *error: /, ""); print "    " substr($0, 1, 200); next }
error > 0 && NF && index($0, $1) <= key { error = 0 }
error > 0 { print "    " substr($0, key + 2, 200); error--; next }
/^ *stack: \|-$/ { stack = 1; next }
stack && /\.test\.mjs:[0-9]+/ { sub(/^ +/, ""); print "    at " $0; stack = 0; next }
/^\[ RUN      \] / { gcase = $4; named = 0; next }
/ Failure$/ { if (!named) print "  failed: " gcase; named = 1; print "    " $0; gtest = 4; next }
gtest > 0 { print "      " substr($0, 1, 200); gtest--; next }
