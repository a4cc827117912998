// An LD_PRELOAD library that makes write(2), fsync(2) or rename(2) fail on chosen files. Controlled by:
//   PINWHARF_FAULT_FILE     the file's name ("notes.json": the file and its ".notes.json.*.tmp" siblings), or a
//                           folder's name ending in "/" ("attachments/": every file below it)
//   PINWHARF_FAULT_CALL     write | fsync | rename (fsync covers fdatasync; rename matches either name)
//   PINWHARF_FAULT_ERRNO    EIO | ENOSPC (default EIO)
//   PINWHARF_FAULT_SKIP     matching calls let through first (default 0)
//   PINWHARF_FAULT_COUNT    matching calls failed after those (default: every one)
//   PINWHARF_FAULT_SWITCH   a path: the fault holds only while something exists there (default: always)
// Each failing call is reported on stderr as "fault: <call> <path>".
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
long g_seen = 0;
long g_failed = 0;

template <typename F>
F realFunction(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using WriteFunction = ssize_t (*)(int, const void*, size_t);
using SyncFunction = int (*)(int);
using RenameFunction = int (*)(const char*, const char*);

int faultErrno()
{
    const char* name = std::getenv("PINWHARF_FAULT_ERRNO");
    return name && std::strcmp(name, "ENOSPC") == 0 ? ENOSPC : EIO;
}

long environmentNumber(const char* name, long fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::strtol(value, nullptr, 10) : fallback;
}

bool pathMatches(const char* path)
{
    const char* target = std::getenv("PINWHARF_FAULT_FILE");
    if (!target || !*target || !path)
        return false;
    const char* slash = std::strrchr(path, '/');
    const char* base = slash ? slash + 1 : path;
    const size_t targetLength = std::strlen(target);
    if (target[targetLength - 1] == '/') {
        // Any folder on the way: payloads may lie in a folder of their own inside it.
        for (const char* end = slash; end && end > path;) {
            const char* folder = end;
            while (folder > path && folder[-1] != '/')
                --folder;
            if (size_t(end - folder) == targetLength - 1 && std::strncmp(folder, target, targetLength - 1) == 0)
                return true;
            end = folder > path ? folder - 1 : nullptr;
        }
        return false;
    }
    if (std::strcmp(base, target) == 0)
        return true;
    // The temporary siblings of an atomic write: ".<name>.XXXXXX.tmp".
    const size_t baseLength = std::strlen(base);
    return base[0] == '.' && baseLength > targetLength + 5 && std::strncmp(base + 1, target, targetLength) == 0
        && base[1 + targetLength] == '.' && std::strcmp(base + baseLength - 4, ".tmp") == 0;
}

void report(const char* call, const char* path)
{
    char line[PATH_MAX + 32];
    const int n = std::snprintf(line, sizeof line, "fault: %s %s\n", call, path);
    static const WriteFunction realWrite = realFunction<WriteFunction>("write");
    if (n > 0)
        (void)!realWrite(2, line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
}

// Whether this call fails; counts the matching calls.
bool shouldFail(const char* call, const char* path, const char* other = nullptr)
{
    const char* chosen = std::getenv("PINWHARF_FAULT_CALL");
    if (!chosen || std::strcmp(chosen, call) != 0 || !(pathMatches(path) || pathMatches(other)))
        return false;
    const char* control = std::getenv("PINWHARF_FAULT_SWITCH");
    if (control && *control && access(control, F_OK) != 0)
        return false;
    pthread_mutex_lock(&g_lock);
    const long seen = g_seen++;
    const long count = environmentNumber("PINWHARF_FAULT_COUNT", -1);
    const bool fail = seen >= environmentNumber("PINWHARF_FAULT_SKIP", 0) && (count < 0 || g_failed < count);
    if (fail)
        ++g_failed;
    pthread_mutex_unlock(&g_lock);
    if (fail)
        report(call, pathMatches(path) ? path : other);
    return fail;
}

bool descriptorFails(const char* call, int fd)
{
    if (fd <= 2 || !std::getenv("PINWHARF_FAULT_CALL"))
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n < 0)
        return false;
    path[n] = '\0';
    return shouldFail(call, path);
}

} // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t size)
{
    static const WriteFunction real = realFunction<WriteFunction>("write");
    if (descriptorFails("write", fd)) {
        errno = faultErrno();
        return -1;
    }
    return real(fd, data, size);
}

int fsync(int fd)
{
    static const SyncFunction real = realFunction<SyncFunction>("fsync");
    if (descriptorFails("fsync", fd)) {
        errno = faultErrno();
        return -1;
    }
    return real(fd);
}

int fdatasync(int fd)
{
    static const SyncFunction real = realFunction<SyncFunction>("fdatasync");
    if (descriptorFails("fsync", fd)) {
        errno = faultErrno();
        return -1;
    }
    return real(fd);
}

int rename(const char* from, const char* to) noexcept
{
    static const RenameFunction real = realFunction<RenameFunction>("rename");
    if (shouldFail("rename", to, from)) {
        errno = faultErrno();
        return -1;
    }
    return real(from, to);
}

} // extern "C"
