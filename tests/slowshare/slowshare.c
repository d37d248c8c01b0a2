/* A share that answers slowly, or not at all for a while, for the tests and the benchmarks:
 * loaded before the C library (LD_PRELOAD), it delays every operation on a path within one
 * folder (opening, creating, renaming, removing, looking at, listing).
 *
 *   SLOWSHARE_DIR=/local/folder SLOWSHARE_MS=200 LD_PRELOAD=.../libslowshare.so program
 *
 * A program that loaded it may also drive it (look the functions up with dlsym):
 *   slowshare_set(dir, ms)   the folder (NULL: none) and the delay of each operation there;
 *   slowshare_hang(ms)       operations there block until ms from now, then go on;
 *   slowshare_ops(mainOnly)  the operations there so far (mainOnly: on the program's first thread).
 * SLOWSHARE_TRACE=1 prints each operation there on the program's first thread (to stderr).
 * Operations on file descriptors (read, write, close) are not delayed: a path names the folder. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

/* g_lock guards g_dir. g_len is atomic so `within` can see "no folder" (0) without taking the
   lock. */
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static char g_dir[PATH_MAX];
static atomic_size_t g_len;
static atomic_int g_delay_ms;
/* A deadline on the monotonic clock; operations on the folder wait until it passes. */
static atomic_llong g_hang_until_ms;
static atomic_long g_ops, g_main_ops;
static int g_trace;

/* The monotonic clock, so changing the system time cannot stretch or cut a hang. */
static long long now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

/* nanosleep writes the time still left back into t, so a signal only interrupts the wait and the
   loop sleeps the remainder. */
static void sleep_ms(long long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

void slowshare_set(const char* dir, int ms) {
    pthread_mutex_lock(&g_lock);
    /* Length 0 first, so a failed or NULL setting leaves no folder rather than the old one. */
    atomic_store(&g_len, 0);
    if (dir && *dir) {
        size_t n = strlen(dir);
        while (n > 1 && dir[n - 1] == '/') --n;
        /* A folder name too long for g_dir is not stored, and the length stays 0. */
        if (n < sizeof g_dir) {
            memcpy(g_dir, dir, n);
            g_dir[n] = 0;
            atomic_store(&g_len, n);
        }
    }
    atomic_store(&g_delay_ms, ms);
    pthread_mutex_unlock(&g_lock);
}

/* A deadline already past (ms of 0 or less) means no hang. */
void slowshare_hang(int ms) { atomic_store(&g_hang_until_ms, now_ms() + ms); }

long slowshare_ops(int mainOnly) { return mainOnly ? atomic_load(&g_main_ops) : atomic_load(&g_ops); }

/* Runs when the library is loaded, before the program's main. Without SLOWSHARE_MS the delay is
   200 ms, and tracing is on whenever SLOWSHARE_TRACE is set at all, whatever its value. */
__attribute__((constructor)) static void init(void) {
    const char* dir = getenv("SLOWSHARE_DIR");
    const char* ms = getenv("SLOWSHARE_MS");
    if (dir) slowshare_set(dir, ms ? atoi(ms) : 200);
    g_trace = getenv("SLOWSHARE_TRACE") != NULL;
}

/* Whether path (relative to dirfd) lies within the folder. */
static int within(int dirfd, const char* path) {
    size_t len = atomic_load(&g_len);
    if (len == 0 || !path) return 0;
    char full[PATH_MAX];
    /* A relative path is joined to the working directory, or to the folder dirfd names through its
       /proc/self/fd link. The result is not normalised, so ".." stays in it. */
    if (path[0] != '/') {
        char base[PATH_MAX];
        ssize_t n;
        if (dirfd == AT_FDCWD) {
            if (!getcwd(base, sizeof base)) return 0;
            n = (ssize_t)strlen(base);
        } else {
            char link[64];
            snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
            /* readlink does not end the text with a zero, hence room for one byte less and the
               zero written after. */
            n = readlink(link, base, sizeof base - 1);
            if (n < 0) return 0;
        }
        base[n] = 0;
        /* A joined path too long for the buffer counts as outside the folder. */
        if (snprintf(full, sizeof full, "%s/%s", base, path) >= (int)sizeof full) return 0;
        path = full;
    }
    pthread_mutex_lock(&g_lock);
    /* The character after the prefix must end the path or be a slash, so "/srv/share2/x" is
       outside "/srv/share". */
    const int in = strncmp(path, g_dir, len) == 0 && (path[len] == '/' || path[len] == 0);
    pthread_mutex_unlock(&g_lock);
    return in;
}

static void slow_op(const char* op, int dirfd, const char* path) {
    if (!within(dirfd, path)) return;
    /* errno is saved after the check and put back after the sleeps, so nanosleep does not change
       what the caller sees before the real call. */
    const int saved = errno;
    atomic_fetch_add(&g_ops, 1);
    /* Only the thread-group leader has a thread id equal to the process id, which makes it the
       program's first thread. */
    if (syscall(SYS_gettid) == getpid()) {
        atomic_fetch_add(&g_main_ops, 1);
        if (g_trace) fprintf(stderr, "slowshare: %s %s\n", op, path);
    }
    /* The hang is polled in steps of at most 10 ms, so a later slowshare_hang that moves the
       deadline takes effect within one step. The plain delay then comes on top. */
    for (;;) {
        const long long left = atomic_load(&g_hang_until_ms) - now_ms();
        if (left <= 0) break;
        sleep_ms(left < 10 ? left : 10);
    }
    const int ms = atomic_load(&g_delay_ms);
    if (ms > 0) sleep_ms(ms);
    errno = saved;
}

#define slow(fd, p) slow_op(__func__, fd, p)

/* The real function is looked up once per wrapper, with RTLD_NEXT, in the libraries loaded after
   this one, and kept in a static pointer. */
#define REAL(name, type)                                              \
    static __typeof__(type) real_##name;                              \
    if (!real_##name) real_##name = (type)dlsym(RTLD_NEXT, #name)

/* The mode argument exists only with O_CREAT or O_TMPFILE; reading a variadic argument that was
   not passed is undefined, so otherwise mode stays 0. */
#define OPEN_MODE(flags)                                              \
    mode_t mode = 0;                                                  \
    if ((flags) & (O_CREAT | __O_TMPFILE)) {                          \
        va_list ap;                                                   \
        va_start(ap, flags);                                          \
        mode = va_arg(ap, mode_t);                                    \
        va_end(ap);                                                   \
    }

int open(const char* p, int flags, ...) {
    OPEN_MODE(flags);
    REAL(open, int (*)(const char*, int, ...));
    slow(AT_FDCWD, p);
    return real_open(p, flags, mode);
}
int open64(const char* p, int flags, ...) {
    OPEN_MODE(flags);
    REAL(open64, int (*)(const char*, int, ...));
    slow(AT_FDCWD, p);
    return real_open64(p, flags, mode);
}
int openat(int fd, const char* p, int flags, ...) {
    OPEN_MODE(flags);
    REAL(openat, int (*)(int, const char*, int, ...));
    slow(fd, p);
    return real_openat(fd, p, flags, mode);
}
int openat64(int fd, const char* p, int flags, ...) {
    OPEN_MODE(flags);
    REAL(openat64, int (*)(int, const char*, int, ...));
    slow(fd, p);
    return real_openat64(fd, p, flags, mode);
}
/* The fortified _2 entry points take no mode and need no OPEN_MODE. */
int __open_2(const char* p, int flags) {
    REAL(__open_2, int (*)(const char*, int));
    slow(AT_FDCWD, p);
    return real___open_2(p, flags);
}
int __open64_2(const char* p, int flags) {
    REAL(__open64_2, int (*)(const char*, int));
    slow(AT_FDCWD, p);
    return real___open64_2(p, flags);
}
int __openat_2(int fd, const char* p, int flags) {
    REAL(__openat_2, int (*)(int, const char*, int));
    slow(fd, p);
    return real___openat_2(fd, p, flags);
}
int __openat64_2(int fd, const char* p, int flags) {
    REAL(__openat64_2, int (*)(int, const char*, int));
    slow(fd, p);
    return real___openat64_2(fd, p, flags);
}
int rename(const char* a, const char* b) {
    REAL(rename, int (*)(const char*, const char*));
    /* One delay per rename: for the source when it lies in the folder, otherwise `slow` checks the
       destination. */
    if (within(AT_FDCWD, a)) slow(AT_FDCWD, a); else slow(AT_FDCWD, b);
    return real_rename(a, b);
}
int renameat(int fa, const char* a, int fb, const char* b) {
    REAL(renameat, int (*)(int, const char*, int, const char*));
    if (within(fa, a)) slow(fa, a); else slow(fb, b);
    return real_renameat(fa, a, fb, b);
}
int renameat2(int fa, const char* a, int fb, const char* b, unsigned int flags) {
    REAL(renameat2, int (*)(int, const char*, int, const char*, unsigned int));
    if (within(fa, a)) slow(fa, a); else slow(fb, b);
    return real_renameat2(fa, a, fb, b, flags);
}
int link(const char* a, const char* b) {
    REAL(link, int (*)(const char*, const char*));
    if (within(AT_FDCWD, a)) slow(AT_FDCWD, a); else slow(AT_FDCWD, b);
    return real_link(a, b);
}
int linkat(int fa, const char* a, int fb, const char* b, int flags) {
    REAL(linkat, int (*)(int, const char*, int, const char*, int));
    if (within(fa, a)) slow(fa, a); else slow(fb, b);
    return real_linkat(fa, a, fb, b, flags);
}
int unlink(const char* p) {
    REAL(unlink, int (*)(const char*));
    slow(AT_FDCWD, p);
    return real_unlink(p);
}
int unlinkat(int fd, const char* p, int flags) {
    REAL(unlinkat, int (*)(int, const char*, int));
    slow(fd, p);
    return real_unlinkat(fd, p, flags);
}
int rmdir(const char* p) {
    REAL(rmdir, int (*)(const char*));
    slow(AT_FDCWD, p);
    return real_rmdir(p);
}
int mkdir(const char* p, mode_t m) {
    REAL(mkdir, int (*)(const char*, mode_t));
    slow(AT_FDCWD, p);
    return real_mkdir(p, m);
}
int mkdirat(int fd, const char* p, mode_t m) {
    REAL(mkdirat, int (*)(int, const char*, mode_t));
    slow(fd, p);
    return real_mkdirat(fd, p, m);
}
int stat(const char* p, struct stat* st) {
    REAL(stat, int (*)(const char*, struct stat*));
    slow(AT_FDCWD, p);
    return real_stat(p, st);
}
int stat64(const char* p, struct stat64* st) {
    REAL(stat64, int (*)(const char*, struct stat64*));
    slow(AT_FDCWD, p);
    return real_stat64(p, st);
}
int lstat(const char* p, struct stat* st) {
    REAL(lstat, int (*)(const char*, struct stat*));
    slow(AT_FDCWD, p);
    return real_lstat(p, st);
}
int lstat64(const char* p, struct stat64* st) {
    REAL(lstat64, int (*)(const char*, struct stat64*));
    slow(AT_FDCWD, p);
    return real_lstat64(p, st);
}
int fstatat(int fd, const char* p, struct stat* st, int flags) {
    REAL(fstatat, int (*)(int, const char*, struct stat*, int));
    /* With AT_EMPTY_PATH and an empty path the call acts on the descriptor itself, which like read
       and write is not delayed. */
    if (!(flags & AT_EMPTY_PATH) || *p) slow(fd, p);
    return real_fstatat(fd, p, st, flags);
}
int fstatat64(int fd, const char* p, struct stat64* st, int flags) {
    REAL(fstatat64, int (*)(int, const char*, struct stat64*, int));
    if (!(flags & AT_EMPTY_PATH) || *p) slow(fd, p);
    return real_fstatat64(fd, p, st, flags);
}
int statx(int fd, const char* p, int flags, unsigned int mask, struct statx* st) {
    REAL(statx, int (*)(int, const char*, int, unsigned int, struct statx*));
    if (!(flags & AT_EMPTY_PATH) || *p) slow(fd, p);
    return real_statx(fd, p, flags, mask, st);
}
int access(const char* p, int m) {
    REAL(access, int (*)(const char*, int));
    slow(AT_FDCWD, p);
    return real_access(p, m);
}
int faccessat(int fd, const char* p, int m, int flags) {
    REAL(faccessat, int (*)(int, const char*, int, int));
    slow(fd, p);
    return real_faccessat(fd, p, m, flags);
}
/* Listing is delayed only when the folder is opened, not on each readdir. */
DIR* opendir(const char* p) {
    REAL(opendir, DIR* (*)(const char*));
    slow(AT_FDCWD, p);
    return real_opendir(p);
}
int truncate(const char* p, off_t n) {
    REAL(truncate, int (*)(const char*, off_t));
    slow(AT_FDCWD, p);
    return real_truncate(p, n);
}
