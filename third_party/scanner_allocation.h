/* Compiled in front of every grammar's external scanner (-include). A scanner's
 * blocks must come from the runtime's allocation functions, as the runtime's own do,
 * so that a parse ended past its budget frees them with everything else it held; a
 * scanner that calls the C library directly (Python's for its own state) would
 * otherwise keep its block. The runtime's functions are the C library's underneath,
 * so a block may still be freed by either. */
#ifndef QM_SCANNER_ALLOCATION_H
#define QM_SCANNER_ALLOCATION_H

#include <stdlib.h>

extern void *(*ts_current_malloc)(size_t size);
extern void *(*ts_current_calloc)(size_t count, size_t size);
extern void *(*ts_current_realloc)(void *block, size_t size);
extern void (*ts_current_free)(void *block);

#define malloc(size) ts_current_malloc(size)
#define calloc(count, size) ts_current_calloc(count, size)
#define realloc(block, size) ts_current_realloc(block, size)
#define free(block) ts_current_free(block)

#endif
