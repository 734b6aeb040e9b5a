// SPDX-License-Identifier: GPL-2.0-or-later
/* maruvane-rtcheck.so: preloaded by `maruvane validate` (LD_PRELOAD) to see
 * what a plug-in does on the audio thread. It wraps the C library's heap,
 * lock and kernel-call functions; each wrapper counts the call when the
 * calling thread has switched counting on (maruvane_rt_begin) and then does
 * the real work. The heap wrappers also keep a process-wide tally of live
 * blocks and bytes, which the validator uses to find leaks.
 *
 * Heap functions go straight to glibc's __libc_* entry points, so a wrapper
 * never calls another wrapper and nothing here allocates. The other real
 * functions are looked up with dlsym(RTLD_NEXT), once, at load time.
 *
 * What this cannot see: kernel calls made without a C library wrapper
 * (inline assembly) and calls inside the C library that do not go through
 * its public symbols. */
#define _GNU_SOURCE

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include "rtcheck.h"

#define EXPORT __attribute__((visibility("default")))

/* glibc's own allocator entry points. */
extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* pointer, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);
extern void __libc_free(void* pointer);

/* ---- per-thread counting ------------------------------------------------ */

struct RtThread {
    int active; /* counting switched on for this thread */
    int depth;  /* inside a wrapper: nested wrapped calls are part of it */
    struct MaruvaneRtCounts counts;
};

static __thread struct RtThread rt __attribute__((tls_model("initial-exec")));

enum Kind { ALLOCATION, FREE, LOCK, SYSTEM_CALL };

static inline void count(enum Kind kind, const char* name) {
    if (!rt.active || rt.depth != 0) return;
    switch (kind) {
        case ALLOCATION:
            ++rt.counts.allocations;
            break;
        case FREE:
            ++rt.counts.frees;
            break;
        case LOCK:
            ++rt.counts.locks;
            break;
        case SYSTEM_CALL:
            ++rt.counts.systemCalls;
            break;
    }
    if (!rt.counts.first) rt.counts.first = name;
}

EXPORT void maruvane_rt_begin(void) {
    memset(&rt.counts, 0, sizeof rt.counts);
    rt.depth = 0;
    rt.active = 1;
}

EXPORT void maruvane_rt_end(struct MaruvaneRtCounts* counts) {
    rt.active = 0;
    if (counts) *counts = rt.counts;
}

/* ---- process-wide heap tally -------------------------------------------- */

static int64_t liveBlocks, liveBytes;

EXPORT int64_t maruvane_rt_live_blocks(void) {
    return __atomic_load_n(&liveBlocks, __ATOMIC_RELAXED);
}
EXPORT int64_t maruvane_rt_live_bytes(void) {
    return __atomic_load_n(&liveBytes, __ATOMIC_RELAXED);
}

static inline void* tallyNew(void* p) {
    if (p) {
        __atomic_add_fetch(&liveBlocks, 1, __ATOMIC_RELAXED);
        __atomic_add_fetch(&liveBytes, (int64_t)malloc_usable_size(p), __ATOMIC_RELAXED);
    }
    return p;
}

static inline void tallyGone(void* p) {
    if (p) {
        __atomic_sub_fetch(&liveBlocks, 1, __ATOMIC_RELAXED);
        __atomic_sub_fetch(&liveBytes, (int64_t)malloc_usable_size(p), __ATOMIC_RELAXED);
    }
}

/* Shared with the C++ operators in rtcheck_new.cpp. */
__attribute__((visibility("hidden"))) void* maruvane_rt_allocate(size_t size, size_t alignment,
                                                                 const char* name) {
    count(ALLOCATION, name);
    return tallyNew(alignment ? __libc_memalign(alignment, size ? size : 1) : __libc_malloc(size));
}

__attribute__((visibility("hidden"))) void maruvane_rt_release(void* p, const char* name) {
    if (!p) return;
    count(FREE, name);
    tallyGone(p);
    __libc_free(p);
}

/* ---- heap ---------------------------------------------------------------- */

EXPORT void* malloc(size_t size) { return maruvane_rt_allocate(size, 0, "malloc"); }

EXPORT void free(void* p) { maruvane_rt_release(p, "free"); }

EXPORT void* calloc(size_t n, size_t size) {
    count(ALLOCATION, "calloc");
    return tallyNew(__libc_calloc(n, size));
}

EXPORT void* realloc(void* p, size_t size) {
    count(ALLOCATION, "realloc");
    const int64_t before = p ? (int64_t)malloc_usable_size(p) : 0;
    void* q = __libc_realloc(p, size);
    if (q) {
        if (!p) __atomic_add_fetch(&liveBlocks, 1, __ATOMIC_RELAXED);
        __atomic_add_fetch(&liveBytes, (int64_t)malloc_usable_size(q) - before, __ATOMIC_RELAXED);
    } else if (p && size == 0) { /* freed */
        __atomic_sub_fetch(&liveBlocks, 1, __ATOMIC_RELAXED);
        __atomic_sub_fetch(&liveBytes, before, __ATOMIC_RELAXED);
    }
    return q;
}

EXPORT void* reallocarray(void* p, size_t n, size_t size) {
    if (size != 0 && n > SIZE_MAX / size) {
        errno = ENOMEM;
        return NULL;
    }
    return realloc(p, n * size);
}

static int powerOfTwo(size_t x) { return x != 0 && (x & (x - 1)) == 0; }

EXPORT int posix_memalign(void** out, size_t alignment, size_t size) {
    if (!powerOfTwo(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
    void* p = maruvane_rt_allocate(size, alignment, "posix_memalign");
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

EXPORT void* aligned_alloc(size_t alignment, size_t size) {
    if (!powerOfTwo(alignment)) {
        errno = EINVAL;
        return NULL;
    }
    return maruvane_rt_allocate(size, alignment, "aligned_alloc");
}

EXPORT void* memalign(size_t alignment, size_t size) {
    return maruvane_rt_allocate(size, alignment ? alignment : 1, "memalign");
}

EXPORT void* valloc(size_t size) {
    return maruvane_rt_allocate(size, (size_t)sysconf(_SC_PAGESIZE), "valloc");
}

/* ---- the other wrapped functions ------------------------------------------ */

/* Each REAL_name pointer is filled at load time (and, should a wrapper run
 * before that, on first use) with the next definition after this library. */
static void* lookUp(void** slot, const char* name) {
    void* p = __atomic_load_n(slot, __ATOMIC_RELAXED);
    if (!p) {
        ++rt.depth; /* dlsym may allocate: not the caller's doing */
        p = dlsym(RTLD_NEXT, name);
        --rt.depth;
        __atomic_store_n(slot, p, __ATOMIC_RELAXED);
    }
    return p;
}

#define REAL(name) ((__typeof__(&name))lookUp(&real_##name, #name))

/* Counts name, then makes call (to the real function) with counting of
 * nested calls suppressed; its value is the call's. */
#define COUNTED(kind, name, call)         \
    ({                                    \
        count(kind, name);                \
        ++rt.depth;                       \
        __typeof__(call) counted_ = call; \
        --rt.depth;                       \
        counted_;                         \
    })

/* A wrapper with a fixed argument list. */
#define WRAP(kind, ret, name, params, args) \
    static void* real_##name;               \
    EXPORT ret name params { return COUNTED(kind, #name, REAL(name) args); }

/* The table keeps one wrapped function a line. */
/* clang-format off */
/* Locks and other waits. */
WRAP(LOCK, int, pthread_mutex_lock, (pthread_mutex_t* m), (m))
WRAP(LOCK, int, pthread_mutex_trylock, (pthread_mutex_t* m), (m))
WRAP(LOCK, int, pthread_mutex_timedlock, (pthread_mutex_t* restrict m, const struct timespec* restrict t), (m, t))
WRAP(LOCK, int, pthread_rwlock_rdlock, (pthread_rwlock_t* l), (l))
WRAP(LOCK, int, pthread_rwlock_wrlock, (pthread_rwlock_t* l), (l))
WRAP(LOCK, int, pthread_rwlock_tryrdlock, (pthread_rwlock_t* l), (l))
WRAP(LOCK, int, pthread_rwlock_trywrlock, (pthread_rwlock_t* l), (l))
WRAP(LOCK, int, pthread_spin_lock, (pthread_spinlock_t* l), (l))
WRAP(LOCK, int, pthread_spin_trylock, (pthread_spinlock_t* l), (l))
WRAP(LOCK, int, pthread_cond_wait, (pthread_cond_t* restrict c, pthread_mutex_t* restrict m), (c, m))
WRAP(LOCK, int, pthread_cond_timedwait,
     (pthread_cond_t* restrict c, pthread_mutex_t* restrict m, const struct timespec* restrict t), (c, m, t))
WRAP(LOCK, int, pthread_cond_signal, (pthread_cond_t* c), (c))
WRAP(LOCK, int, pthread_cond_broadcast, (pthread_cond_t* c), (c))
WRAP(LOCK, int, pthread_once, (pthread_once_t* o, void (*f)(void)), (o, f))
WRAP(LOCK, int, sem_wait, (sem_t* s), (s))
WRAP(LOCK, int, sem_trywait, (sem_t* s), (s))
WRAP(LOCK, int, sem_timedwait, (sem_t* restrict s, const struct timespec* restrict t), (s, t))
WRAP(LOCK, int, sem_post, (sem_t* s), (s))
/* The C library's random generator serialises its callers with a lock. */
WRAP(LOCK, int, rand, (void), ())
WRAP(LOCK, long, random, (void), ())

/* The first use of a function-local static with a dynamic initialiser. */
typedef int64_t CxaGuard;
int __cxa_guard_acquire(CxaGuard* guard);
WRAP(LOCK, int, __cxa_guard_acquire, (CxaGuard* g), (g))

/* Kernel calls: files and streams. */
WRAP(SYSTEM_CALL, ssize_t, read, (int fd, void* b, size_t n), (fd, b, n))
WRAP(SYSTEM_CALL, ssize_t, write, (int fd, const void* b, size_t n), (fd, b, n))
WRAP(SYSTEM_CALL, ssize_t, pread, (int fd, void* b, size_t n, off_t o), (fd, b, n, o))
WRAP(SYSTEM_CALL, ssize_t, pwrite, (int fd, const void* b, size_t n, off_t o), (fd, b, n, o))
WRAP(SYSTEM_CALL, ssize_t, readv, (int fd, const struct iovec* v, int n), (fd, v, n))
WRAP(SYSTEM_CALL, ssize_t, writev, (int fd, const struct iovec* v, int n), (fd, v, n))
WRAP(SYSTEM_CALL, int, close, (int fd), (fd))
WRAP(SYSTEM_CALL, off_t, lseek, (int fd, off_t o, int w), (fd, o, w))
WRAP(SYSTEM_CALL, int, fsync, (int fd), (fd))
WRAP(SYSTEM_CALL, int, fstat, (int fd, struct stat* s), (fd, s))
WRAP(SYSTEM_CALL, int, stat, (const char* restrict p, struct stat* restrict s), (p, s))
WRAP(SYSTEM_CALL, FILE*, fopen, (const char* restrict p, const char* restrict m), (p, m))
WRAP(SYSTEM_CALL, int, fclose, (FILE* f), (f))
WRAP(SYSTEM_CALL, size_t, fread, (void* restrict b, size_t s, size_t n, FILE* restrict f), (b, s, n, f))
WRAP(SYSTEM_CALL, size_t, fwrite, (const void* restrict b, size_t s, size_t n, FILE* restrict f), (b, s, n, f))
WRAP(SYSTEM_CALL, int, fflush, (FILE* f), (f))
WRAP(SYSTEM_CALL, int, fputs, (const char* restrict s, FILE* restrict f), (s, f))
WRAP(SYSTEM_CALL, int, puts, (const char* s), (s))
WRAP(SYSTEM_CALL, int, fputc, (int c, FILE* f), (c, f))
WRAP(SYSTEM_CALL, int, putchar, (int c), (c))
WRAP(SYSTEM_CALL, int, vprintf, (const char* restrict f, va_list a), (f, a))
WRAP(SYSTEM_CALL, int, vfprintf, (FILE* restrict s, const char* restrict f, va_list a), (s, f, a))
/* Sleeping, yielding, waiting for descriptors. */
WRAP(SYSTEM_CALL, unsigned, sleep, (unsigned s), (s))
WRAP(SYSTEM_CALL, int, usleep, (useconds_t u), (u))
WRAP(SYSTEM_CALL, int, nanosleep, (const struct timespec* t, struct timespec* r), (t, r))
WRAP(SYSTEM_CALL, int, clock_nanosleep, (clockid_t c, int f, const struct timespec* t, struct timespec* r),
     (c, f, t, r))
WRAP(SYSTEM_CALL, int, sched_yield, (void), ())
WRAP(SYSTEM_CALL, int, poll, (struct pollfd* p, nfds_t n, int t), (p, n, t))
WRAP(SYSTEM_CALL, int, select,
     (int n, fd_set* restrict r, fd_set* restrict w, fd_set* restrict e, struct timeval* restrict t), (n, r, w, e, t))
WRAP(SYSTEM_CALL, int, epoll_wait, (int f, struct epoll_event* e, int m, int t), (f, e, m, t))
/* Memory mapping. */
WRAP(SYSTEM_CALL, void*, mmap, (void* a, size_t n, int p, int f, int fd, off_t o), (a, n, p, f, fd, o))
WRAP(SYSTEM_CALL, int, munmap, (void* a, size_t n), (a, n))
WRAP(SYSTEM_CALL, int, mprotect, (void* a, size_t n, int p), (a, n, p))
WRAP(SYSTEM_CALL, int, madvise, (void* a, size_t n, int v), (a, n, v))
WRAP(SYSTEM_CALL, int, mlock, (const void* a, size_t n), (a, n))
/* Sockets, processes and threads. */
WRAP(SYSTEM_CALL, ssize_t, send, (int s, const void* b, size_t n, int f), (s, b, n, f))
WRAP(SYSTEM_CALL, ssize_t, recv, (int s, void* b, size_t n, int f), (s, b, n, f))
WRAP(SYSTEM_CALL, pid_t, fork, (void), ())
WRAP(SYSTEM_CALL, int, pthread_create,
     (pthread_t* restrict t, const pthread_attr_t* restrict a, void* (*f)(void*), void* restrict g), (t, a, f, g))
WRAP(SYSTEM_CALL, int, pthread_join, (pthread_t t, void** r), (t, r))
WRAP(SYSTEM_CALL, void*, dlopen, (const char* f, int m), (f, m))
/* clang-format on */

/* Wrappers with variable arguments. */

/* open and openat take a mode after the flags only when they create a file. */
#define CREATION_MODE(flags)                      \
    ({                                            \
        mode_t mode_ = 0;                         \
        if ((flags) & (O_CREAT | O_TMPFILE)) {    \
            va_list a_;                           \
            va_start(a_, flags);                  \
            mode_ = (mode_t)va_arg(a_, unsigned); \
            va_end(a_);                           \
        }                                         \
        mode_;                                    \
    })

static void* real_open;
EXPORT int open(const char* path, int flags, ...) {
    const mode_t mode = CREATION_MODE(flags);
    return COUNTED(SYSTEM_CALL, "open", REAL(open)(path, flags, mode));
}

static void* real_openat;
EXPORT int openat(int dir, const char* path, int flags, ...) {
    const mode_t mode = CREATION_MODE(flags);
    return COUNTED(SYSTEM_CALL, "openat", REAL(openat)(dir, path, flags, mode));
}

static void* real_ioctl;
EXPORT int ioctl(int fd, unsigned long request, ...) {
    va_list a;
    va_start(a, request);
    void* argument = va_arg(a, void*);
    va_end(a);
    return COUNTED(SYSTEM_CALL, "ioctl", REAL(ioctl)(fd, request, argument));
}

static void* real_syscall;
EXPORT long syscall(long number, ...) {
    va_list a;
    va_start(a, number);
    long x[6];
    for (int i = 0; i < 6; ++i) x[i] = va_arg(a, long);
    va_end(a);
    return COUNTED(SYSTEM_CALL, "syscall",
                   REAL(syscall)(number, x[0], x[1], x[2], x[3], x[4], x[5]));
}

EXPORT int printf(const char* restrict format, ...) {
    va_list a;
    va_start(a, format);
    const int result = COUNTED(SYSTEM_CALL, "printf", REAL(vfprintf)(stdout, format, a));
    va_end(a);
    return result;
}

EXPORT int fprintf(FILE* restrict stream, const char* restrict format, ...) {
    va_list a;
    va_start(a, format);
    const int result = COUNTED(SYSTEM_CALL, "fprintf", REAL(vfprintf)(stream, format, a));
    va_end(a);
    return result;
}

/* Resolve every real function while the process starts, before any thread
 * of the validator counts. */
__attribute__((constructor)) static void resolveAll(void) {
    /* clang-format off */
    static void** const slots[] = {
        &real_pthread_mutex_lock, &real_pthread_mutex_trylock, &real_pthread_mutex_timedlock,
        &real_pthread_rwlock_rdlock, &real_pthread_rwlock_wrlock, &real_pthread_rwlock_tryrdlock,
        &real_pthread_rwlock_trywrlock, &real_pthread_spin_lock, &real_pthread_spin_trylock,
        &real_pthread_cond_wait, &real_pthread_cond_timedwait, &real_pthread_cond_signal,
        &real_pthread_cond_broadcast, &real_pthread_once, &real_sem_wait, &real_sem_trywait,
        &real_sem_timedwait, &real_sem_post, &real_rand, &real_random, &real___cxa_guard_acquire,
        &real_read, &real_write, &real_pread, &real_pwrite, &real_readv, &real_writev, &real_close,
        &real_lseek, &real_fsync, &real_fstat, &real_stat, &real_fopen, &real_fclose, &real_fread,
        &real_fwrite, &real_fflush, &real_fputs, &real_puts, &real_fputc, &real_putchar,
        &real_vprintf, &real_vfprintf, &real_sleep, &real_usleep, &real_nanosleep,
        &real_clock_nanosleep, &real_sched_yield, &real_poll, &real_select, &real_epoll_wait,
        &real_mmap, &real_munmap, &real_mprotect, &real_madvise, &real_mlock, &real_send,
        &real_recv, &real_fork, &real_pthread_create, &real_pthread_join, &real_dlopen,
        &real_open, &real_openat, &real_ioctl, &real_syscall};
    static const char* const names[] = {
        "pthread_mutex_lock", "pthread_mutex_trylock", "pthread_mutex_timedlock",
        "pthread_rwlock_rdlock", "pthread_rwlock_wrlock", "pthread_rwlock_tryrdlock",
        "pthread_rwlock_trywrlock", "pthread_spin_lock", "pthread_spin_trylock",
        "pthread_cond_wait", "pthread_cond_timedwait", "pthread_cond_signal",
        "pthread_cond_broadcast", "pthread_once", "sem_wait", "sem_trywait",
        "sem_timedwait", "sem_post", "rand", "random", "__cxa_guard_acquire",
        "read", "write", "pread", "pwrite", "readv", "writev", "close",
        "lseek", "fsync", "fstat", "stat", "fopen", "fclose", "fread",
        "fwrite", "fflush", "fputs", "puts", "fputc", "putchar",
        "vprintf", "vfprintf", "sleep", "usleep", "nanosleep",
        "clock_nanosleep", "sched_yield", "poll", "select", "epoll_wait",
        "mmap", "munmap", "mprotect", "madvise", "mlock", "send",
        "recv", "fork", "pthread_create", "pthread_join", "dlopen",
        "open", "openat", "ioctl", "syscall"};
    /* clang-format on */
    _Static_assert(sizeof slots / sizeof slots[0] == sizeof names / sizeof names[0],
                   "one name per slot");
    for (size_t i = 0; i < sizeof slots / sizeof slots[0]; ++i) lookUp(slots[i], names[i]);
}
