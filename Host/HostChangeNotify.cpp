// Change notifications on folders (see HostChangeNotify.h). Stands for
// FindFirstChangeNotificationW / FindNextChangeNotification /
// FindCloseChangeNotification.
//
// How it works: one inotify descriptor for the process, read by one Host
// thread that blocks in read(). Every folder is added with the same full
// event mask (inotify gives one watch per folder, shared by all handles on
// it); each event is matched against the filter of every handle on that
// watch, and a matching handle is signalled (a manual-reset kernel object,
// reset by HostChangeNotifyNext). Removing the folder itself signals every
// handle on it. The registry of handles is guarded by its own mutex; signal
// states by the kernel lock.
//
// Differences from Windows: see HostChangeNotify.h (no subtrees).
#include "Host/HostChangeNotify.h"

#include "Host/HostFs.h"
#include "Host/HostKernel.h"
#include "Host/HostText.h"
#include "Host/HostThread.h"

#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

constexpr uint32_t kChangeMagic = 0x474E4843u;   // "CHNG"
constexpr size_t kLinuxPathBytes = 4096;
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t kAllFilters = HOST_FILE_NOTIFY_CHANGE_FILE_NAME | HOST_FILE_NOTIFY_CHANGE_DIR_NAME |
                                 HOST_FILE_NOTIFY_CHANGE_ATTRIBUTES | HOST_FILE_NOTIFY_CHANGE_SIZE |
                                 HOST_FILE_NOTIFY_CHANGE_LAST_WRITE;

struct ChangeHandle final : HostObject {
    uint32_t changeMagic;
    int wd;            // the folder's inotify watch
    uint32_t filter;
};

struct Registry {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    int fd = -1;                            // the inotify descriptor, made on first use
    std::vector<ChangeHandle*> handles;     // each holds a reference for the registry
};

// Never freed, so the reader thread can use it during static destruction.
Registry& GetRegistry()
{
    static Registry* registry = new Registry;
    return *registry;
}

void DestroyHandle(HostObject* object)
{
    auto* handle = static_cast<ChangeHandle*>(object);
    handle->~ChangeHandle();
    std::free(handle);
}

ChangeHandle* AsChange(HHostObject h)
{
    if (!HostObjectIsValid(h) || h->kind != HOST_OBJECT_OTHER ||
        static_cast<ChangeHandle*>(h)->changeMagic != kChangeMagic) {
        HostSetLastError(HOST_ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<ChangeHandle*>(h);
}

// The filters an inotify event satisfies.
uint32_t FiltersOf(uint32_t mask)
{
    if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_Q_OVERFLOW))
        return kAllFilters;
    uint32_t filters = 0;
    if (mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO))
        filters |= (mask & IN_ISDIR) ? HOST_FILE_NOTIFY_CHANGE_DIR_NAME : HOST_FILE_NOTIFY_CHANGE_FILE_NAME;
    if (mask & (IN_MODIFY | IN_CLOSE_WRITE))
        filters |= HOST_FILE_NOTIFY_CHANGE_SIZE | HOST_FILE_NOTIFY_CHANGE_LAST_WRITE;
    if (mask & IN_ATTRIB)
        filters |= HOST_FILE_NOTIFY_CHANGE_ATTRIBUTES | HOST_FILE_NOTIFY_CHANGE_LAST_WRITE;
    return filters;
}

void SignalMatching(Registry& registry, const inotify_event* event)
{
    const uint32_t filters = FiltersOf(event->mask);
    pthread_mutex_lock(&registry.lock);
    HostKernelLock();
    for (ChangeHandle* handle : registry.handles) {
        if ((event->mask & IN_Q_OVERFLOW) || (handle->wd == event->wd && (handle->filter & filters) != 0))
            HostObjectSignalLocked(handle, true);
    }
    HostKernelUnlock();
    pthread_mutex_unlock(&registry.lock);
}

uint32_t ReaderThread(void* param)
{
    Registry& registry = *static_cast<Registry*>(param);
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = read(registry.fd, buffer, sizeof(buffer));
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return 0;
        }
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            SignalMatching(registry, event);
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

// With the registry lock: the descriptor and its reader, made once.
bool StartLocked(Registry& registry)
{
    if (registry.fd >= 0)
        return true;
    const int fd = inotify_init1(IN_CLOEXEC);
    if (fd < 0) {
        HostSetLastError(HOST_ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    registry.fd = fd;
    HHostObject thread = HostThreadCreate(&ReaderThread, &registry, 0, 0, nullptr);
    if (thread == nullptr) {
        close(fd);
        registry.fd = -1;
        HostSetLastError(HOST_ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    HostThreadSetName(thread, "HostChangeNotify");
    HostHandleClose(thread);
    return true;
}

uint32_t WatchErrorOf(int error)
{
    switch (error) {
    case ENOENT: return HOST_ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return HOST_ERROR_DIRECTORY;
    case EACCES: return HOST_ERROR_ACCESS_DENIED;
    case ENAMETOOLONG: return HOST_ERROR_PATH_NOT_FOUND;
    default: return HOST_ERROR_NOT_ENOUGH_MEMORY;   // ENOSPC: the watch limit
    }
}

} // namespace

HHostObject HostChangeNotifyOpen(const char16_t* folder, bool watchSubtree, uint32_t filter)
{
    if (watchSubtree || (filter & kAllFilters) == 0) {
        HostSetLastError(HOST_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (folder == nullptr || folder[0] == 0) {
        HostSetLastError(HOST_ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    char path[kLinuxPathBytes];
    const int32_t needed = HostTextToNarrow(nullptr, 0, folder, HOST_CP_UTF8);
    if (needed < 0 || size_t(needed) >= sizeof(path)) {
        HostSetLastError(HOST_ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    HostTextToNarrow(path, int32_t(sizeof(path)), folder, HOST_CP_UTF8);
    for (char* p = path; *p != 0; ++p) {
        if (*p == '\\')
            *p = '/';
    }

    Registry& registry = GetRegistry();
    pthread_mutex_lock(&registry.lock);
    if (!StartLocked(registry)) {
        pthread_mutex_unlock(&registry.lock);
        return nullptr;
    }
    const int wd = inotify_add_watch(registry.fd, path, kWatchMask);
    if (wd < 0) {
        const int error = errno;
        pthread_mutex_unlock(&registry.lock);
        HostSetLastError(WatchErrorOf(error));
        return nullptr;
    }
    void* memory = std::calloc(1, sizeof(ChangeHandle));
    if (memory == nullptr) {
        pthread_mutex_unlock(&registry.lock);
        HostSetLastError(HOST_ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* handle = new (memory) ChangeHandle;
    HostObjectInit(handle, HOST_OBJECT_OTHER, false, false, DestroyHandle);
    handle->changeMagic = kChangeMagic;
    handle->wd = wd;
    handle->filter = filter;
    HostObjectAddRef(handle);   // the registry's
    registry.handles.push_back(handle);
    pthread_mutex_unlock(&registry.lock);
    return handle;
}

bool HostChangeNotifyNext(HHostObject h)
{
    ChangeHandle* handle = AsChange(h);
    if (handle == nullptr)
        return false;
    HostKernelLock();
    HostObjectSignalLocked(handle, false);
    HostKernelUnlock();
    return true;
}

bool HostChangeNotifyClose(HHostObject h)
{
    ChangeHandle* handle = AsChange(h);
    if (handle == nullptr)
        return false;
    Registry& registry = GetRegistry();
    bool found = false;
    bool lastOnWatch = true;
    pthread_mutex_lock(&registry.lock);
    for (size_t i = 0; i < registry.handles.size(); ++i) {
        if (registry.handles[i] == handle) {
            registry.handles.erase(registry.handles.begin() + long(i));
            found = true;
            break;
        }
    }
    for (const ChangeHandle* other : registry.handles) {
        if (other->wd == handle->wd)
            lastOnWatch = false;
    }
    if (found && lastOnWatch)
        inotify_rm_watch(registry.fd, handle->wd);
    pthread_mutex_unlock(&registry.lock);
    if (!found) {
        HostSetLastError(HOST_ERROR_INVALID_HANDLE);
        return false;
    }
    HostObjectRelease(handle);   // the registry's
    HostObjectRelease(handle);   // the caller's
    return true;
}
