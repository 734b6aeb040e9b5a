// SPDX-License-Identifier: GPL-2.0-or-later
// The counting interface of maruvane-rtcheck.so, the library that
// `maruvane validate` preloads to watch the audio thread. The validator finds
// these functions with dlsym at run time; nothing links against them.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// What the calling thread did between maruvane_rt_begin and maruvane_rt_end.
struct MaruvaneRtCounts {
    uint64_t allocations;  // malloc, calloc, realloc, memalign family, operator new
    uint64_t frees;        // free, operator delete
    uint64_t locks;        // mutexes, read-write and spin locks, condition variables,
                           // semaphores, guarded static initialisation, rand
    uint64_t systemCalls;  // file, stream, sleep, memory-mapping and other kernel calls
    const char* first;     // name of the first function counted, or null
};

typedef void (*MaruvaneRtBegin)(void);
typedef void (*MaruvaneRtEnd)(struct MaruvaneRtCounts*);
typedef int64_t (*MaruvaneRtLive)(void);

// Starts counting the calls of this thread.
void maruvane_rt_begin(void);
// Stops counting and reports what this thread called since maruvane_rt_begin.
void maruvane_rt_end(struct MaruvaneRtCounts* counts);
// Heap blocks and bytes currently allocated by the whole process (bytes as
// the allocator reserved them).
int64_t maruvane_rt_live_blocks(void);
int64_t maruvane_rt_live_bytes(void);

#ifdef __cplusplus
}
#endif
