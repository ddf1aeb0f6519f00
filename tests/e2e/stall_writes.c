// Loaded into velorin with LD_PRELOAD: a disk that stops answering. Once the file named by STALL_FLAG
// exists, every write(), pwrite() and fsync() to the file named by STALL_PATH (a full, canonical path),
// or to any file in it when it ends with "/", blocks for good, as a write to a dead network share or a
// failing disk does; every other write goes through.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static int stalled(int fd) {
    const char* path = getenv("STALL_PATH");
    const char* flag = getenv("STALL_FLAG");
    if (!path || !flag || access(flag, F_OK) != 0)
        return 0;
    char link[64];
    char target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length < 0)
        return 0;
    target[length] = '\0';
    const size_t prefix = strlen(path);
    if (prefix > 0 && path[prefix - 1] == '/')
        return strncmp(target, path, prefix) == 0;
    return strcmp(target, path) == 0;
}

static void stallIf(int fd) {
    if (stalled(fd))
        for (;;)
            pause();
}

// Stalls, or passes the write on to the C library's function `name`.
static ssize_t through(const char* name, int fd, const void* bytes, size_t count, off64_t offset) {
    stallIf(fd);
    ssize_t (*real)(int, const void*, size_t, off64_t) =
        (ssize_t(*)(int, const void*, size_t, off64_t))dlsym(RTLD_NEXT, name);
    return real(fd, bytes, count, offset);
}

// The program calls one or the other, depending on how it was built.
ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
    return through("pwrite", fd, bytes, count, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off64_t offset) {
    return through("pwrite64", fd, bytes, count, offset);
}

ssize_t write(int fd, const void* bytes, size_t count) {
    stallIf(fd);
    ssize_t (*real)(int, const void*, size_t) =
        (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    return real(fd, bytes, count);
}

int fsync(int fd) {
    stallIf(fd);
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    return real(fd);
}
