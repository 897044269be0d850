// The desktop's top-level windows across processes (EnumWindows,
// GetClassName, SetForegroundWindow, GetForegroundWindow) and the user's
// runtime folder.
//
// How it works: a process publishes its visible windows in
// "<runtime>/kv-desktop/<pid>.win", one line per window (handle in hex, class
// and title, tab-separated, with '%', tab, CR and LF written as %xx). The file
// is written under another name, locked with an open-file-description write
// lock, and renamed into place, so a reader never sees a half-written list
// and the published file is always locked while its process lives; the
// descriptor stays open. A reader that finds no lock on a file removes it:
// its process ended. The foreground window is the record
// "<runtime>/kv-desktop/foreground" ("pid handle"), replaced the same way.
//
// Differences from Windows: see HostDesktop.h.
#include "Host/HostDesktop.h"

#include "Host/HostProcess.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Published {
    uintptr_t handle;
    std::string cls;
    std::string title;
};

struct PublishState {
    std::mutex lock;
    int fd = -1;        // the locked published file, while one exists
    std::string path;   // its name, removed when the process exits normally
    uint32_t pid = 0;   // the publishing process (a forked child must not remove it)
    bool cleanup = false;
};

PublishState& Publisher()
{
    static PublishState* const state = new PublishState();   // kept to the end: the lock lives as long as the process
    return *state;
}

bool PrivateFolder(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// The file in the user's config folder ($XDG_CONFIG_HOME, else ~/.config)
// that names the fallback runtime folder; empty when there is no config folder.
std::string FallbackRecordPath()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    if (config != nullptr && config[0] == '/') {
        folder = config;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/')
            return std::string();
        folder = std::string(home) + "/.config";
    }
    mkdir(folder.c_str(), 0700);
    return folder + "/kv-runtime-folder";
}

// The folder the record names, when it is one of ours under parent.
std::string ReadFallbackRecord(const std::string& record, const std::string& prefix)
{
    const int fd = open(record.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::string();
    struct stat st {};
    char text[4096];
    ssize_t got = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0)
        got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0)
        return std::string();
    const std::string path(text, size_t(got));
    return path.compare(0, prefix.size(), prefix) == 0 && path.find('/', prefix.size()) == std::string::npos
               ? path
               : std::string();
}

// The fallback runtime folder under the guarded temporary folder parent: a
// folder of random name (mkdtemp, 0700), which nobody can have made in
// advance, named in the record so every process of the user finds the same
// one. A recorded folder that is gone is replaced; one that is there but
// not private is refused (never repaired).
std::string FallbackFolder(const std::string& parent)
{
    const std::string record = FallbackRecordPath();
    if (record.empty())
        return std::string();
    const std::string prefix = parent + (parent == "/" ? "" : "/") + "kv-runtime-" + std::to_string(geteuid()) + "-";
    std::string folder = ReadFallbackRecord(record, prefix);
    struct stat st {};
    if (!folder.empty() && lstat(folder.c_str(), &st) == 0)
        return PrivateFolder(folder) ? folder : std::string();
    std::string name = prefix + "XXXXXX";
    if (mkdtemp(name.data()) == nullptr)
        return std::string();
    const std::string temp = record + ".tmp" + std::to_string(getpid());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        rmdir(name.c_str());
        return std::string();
    }
    const bool written = write(fd, name.data(), name.size()) == ssize_t(name.size());
    close(fd);
    if (!written || rename(temp.c_str(), record.c_str()) != 0) {
        unlink(temp.c_str());
        rmdir(name.c_str());
        return std::string();
    }
    // Two first starts at once: the record that stayed names the folder.
    folder = ReadFallbackRecord(record, prefix);
    if (folder != name)
        rmdir(name.c_str());
    return PrivateFolder(folder) ? folder : std::string();
}

std::string DesktopFolder()
{
    const std::string root = HostRuntimeFolder();
    if (root.empty())
        return root;
    const std::string dir = root + "kv-desktop";
    mkdir(dir.c_str(), 0700);
    return PrivateFolder(dir) ? dir + "/" : std::string();
}

std::string Escape(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02x", static_cast<unsigned char>(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool LockWhole(int fd, short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool HeldByOther(int fd)
{
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0)
        return false;
    return fl.l_type != F_UNLCK;
}

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return text;
        text.append(buffer, static_cast<size_t>(n));
    }
}

// Replaces a record of the folder by writing a temporary file and renaming
// it; returns the new file's descriptor (locked when lock is set), or -1.
int Replace(const std::string& dir, const std::string& name, const std::string& text, bool lock)
{
    const std::string tmp = dir + "." + name + ".tmp";
    const int fd = open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    if ((lock && !LockWhole(fd, F_WRLCK)) || !WriteAll(fd, text) || rename(tmp.c_str(), (dir + name).c_str()) != 0) {
        close(fd);
        unlink(tmp.c_str());
        return -1;
    }
    return fd;
}

std::vector<Published> Parse(const std::string& text)
{
    std::vector<Published> list;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        const size_t t1 = line.find('\t');
        const size_t t2 = t1 == std::string::npos ? t1 : line.find('\t', t1 + 1);
        if (t2 == std::string::npos)
            continue;
        Published p;
        p.handle = std::strtoull(line.substr(0, t1).c_str(), nullptr, 16);
        p.cls = Unescape(line.substr(t1 + 1, t2 - t1 - 1));
        p.title = Unescape(line.substr(t2 + 1));
        if (p.handle != 0 && p.handle <= 0xFFFFFFFFu)
            list.push_back(std::move(p));
    }
    return list;
}

// The published windows of a live process; false (and the file removed)
// when the process has ended or published nothing.
bool ReadProcess(const std::string& dir, uint32_t pid, std::vector<Published>* out)
{
    const std::string path = dir + std::to_string(pid) + ".win";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    if (!HeldByOther(fd)) {
        unlink(path.c_str());
        close(fd);
        return false;
    }
    *out = Parse(ReadAll(fd));
    close(fd);
    return true;
}

std::vector<uint32_t> PublishingProcesses(const std::string& dir)
{
    std::vector<uint32_t> pids;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return pids;
    const uint32_t self = HostGetCurrentProcessId();
    while (const dirent* e = readdir(d)) {
        char* end = nullptr;
        const unsigned long pid = std::strtoul(e->d_name, &end, 10);
        if (end != e->d_name && std::strcmp(end, ".win") == 0 && pid != self && pid != 0 && pid < 0x400000)
            pids.push_back(static_cast<uint32_t>(pid));
    }
    closedir(d);
    return pids;
}

bool IsForeign(HHostWnd wnd)
{
    return (reinterpret_cast<uintptr_t>(wnd) & HOST_FOREIGN_WND_BIT) != 0;
}

HHostWnd ForeignHandle(uint32_t pid, uintptr_t handle)
{
    return reinterpret_cast<HHostWnd>(HOST_FOREIGN_WND_BIT | (uintptr_t(pid) << 32) | handle);
}

uint32_t ForeignPid(HHostWnd wnd)
{
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(wnd) & ~HOST_FOREIGN_WND_BIT) >> 32);
}

bool FindForeign(HHostWnd wnd, Published* out)
{
    const std::string dir = DesktopFolder();
    std::vector<Published> list;
    if (dir.empty() || !ReadProcess(dir, ForeignPid(wnd), &list))
        return false;
    const uintptr_t handle = reinterpret_cast<uintptr_t>(wnd) & 0xFFFFFFFFu;
    for (Published& p : list) {
        if (p.handle == handle) {
            *out = std::move(p);
            return true;
        }
    }
    return false;
}

int32_t CopyText(const std::string& text, char* buffer, int32_t n)
{
    if (buffer == nullptr || n <= 0)
        return 0;
    const size_t len = std::min(static_cast<size_t>(n - 1), text.size());
    std::memcpy(buffer, text.data(), len);
    buffer[len] = 0;
    return static_cast<int32_t>(len);
}

std::vector<HHostWnd> OwnWindows()
{
    std::vector<HHostWnd> list(64);
    for (;;) {
        const uint32_t n = HostListWindows(list.data(), static_cast<uint32_t>(list.size()));
        if (n <= list.size()) {
            list.resize(n);
            return list;
        }
        list.resize(n + 16);
    }
}

} // namespace

const char* HostRuntimeFolder()
{
    thread_local std::string folder;
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg != nullptr && *xdg == '/' && PrivateFolder(xdg)) {
        folder = xdg;
    } else {
        // A folder of the user's own under the temporary folder ($TMPDIR,
        // else /tmp). The temporary folder must keep others from renaming
        // it away (sticky, or not writable by others), so the name checked
        // here stays the folder that is used.
        const char* tmp = std::getenv("TMPDIR");
        std::string parent = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
        while (parent.size() > 1 && parent.back() == '/')
            parent.pop_back();
        struct stat st {};
        const bool guarded = stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                             ((st.st_mode & S_ISVTX) != 0 || (st.st_mode & 022) == 0);
        folder = guarded ? FallbackFolder(parent) : std::string();
    }
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder.c_str();
}

void HostDesktopPublish()
{
    PublishState& s = Publisher();
    std::string text;
    for (HHostWnd wnd : OwnWindows()) {
        if (!HostIsWindowVisible(wnd))
            continue;
        char cls[256];
        char title[512];
        HostGetWindowClassName(wnd, cls, sizeof cls);
        HostGetWindowTextA(wnd, title, sizeof title);
        char handle[24];
        std::snprintf(handle, sizeof handle, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(wnd)));
        text += std::string(handle) + "\t" + Escape(cls) + "\t" + Escape(title) + "\n";
    }
    std::lock_guard<std::mutex> guard(s.lock);
    if (text.empty() && s.fd < 0)
        return;   // nothing shown, nothing published
    const std::string dir = DesktopFolder();
    if (dir.empty())
        return;
    const int fd = Replace(dir, std::to_string(HostGetCurrentProcessId()) + ".win", text, true);
    if (fd < 0)
        return;
    if (s.fd >= 0)
        close(s.fd);
    s.fd = fd;
    s.pid = HostGetCurrentProcessId();
    s.path = dir + std::to_string(s.pid) + ".win";
    if (!s.cleanup) {
        s.cleanup = true;
        std::atexit([] {
            PublishState& p = Publisher();
            std::lock_guard<std::mutex> guard(p.lock);
            if (p.fd >= 0 && p.pid == static_cast<uint32_t>(getpid()))
                unlink(p.path.c_str());
        });
    }
}

bool HostEnumWindows(bool (*proc)(HHostWnd wnd, intptr_t param), intptr_t param)
{
    if (proc == nullptr)
        return false;
    for (HHostWnd wnd : OwnWindows()) {
        if (HostIsWindow(wnd) && !proc(wnd, param))
            return false;
    }
    const std::string dir = DesktopFolder();
    if (dir.empty())
        return true;
    for (const uint32_t pid : PublishingProcesses(dir)) {
        std::vector<Published> list;
        if (!ReadProcess(dir, pid, &list))
            continue;
        for (const Published& p : list) {
            if (!proc(ForeignHandle(pid, p.handle), param))
                return false;
        }
    }
    return true;
}

int32_t HostGetClassNameA(HHostWnd wnd, char* buffer, int32_t n)
{
    if (buffer == nullptr || n <= 0)
        return 0;
    buffer[0] = 0;
    if (!IsForeign(wnd))
        return HostGetWindowClassName(wnd, buffer, static_cast<size_t>(n)) ? static_cast<int32_t>(std::strlen(buffer)) : 0;
    Published p;
    return FindForeign(wnd, &p) ? CopyText(p.cls, buffer, n) : 0;
}

int32_t HostDesktopGetWindowTextA(HHostWnd wnd, char* buffer, int32_t n)
{
    if (!IsForeign(wnd))
        return HostGetWindowTextA(wnd, buffer, n);
    if (buffer != nullptr && n > 0)
        buffer[0] = 0;
    Published p;
    return FindForeign(wnd, &p) ? CopyText(p.title, buffer, n) : 0;
}

bool HostDesktopIsWindowVisible(HHostWnd wnd)
{
    if (!IsForeign(wnd))
        return HostIsWindowVisible(wnd);
    Published p;
    return FindForeign(wnd, &p);   // only visible windows are published
}

HHostWnd HostGetLastActivePopup(HHostWnd wnd)
{
    return wnd;
}

bool HostSetForegroundWindow(HHostWnd wnd)
{
    Published p;
    const bool live = IsForeign(wnd) ? FindForeign(wnd, &p) : HostIsWindow(wnd);
    const std::string dir = DesktopFolder();
    if (!live || dir.empty()) {
        HostSetLastError(HOST_ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    const uint32_t pid = IsForeign(wnd) ? ForeignPid(wnd) : HostGetCurrentProcessId();
    const uintptr_t handle = reinterpret_cast<uintptr_t>(wnd) & 0xFFFFFFFFu;
    char record[48];
    std::snprintf(record, sizeof record, "%u %llx\n", pid, static_cast<unsigned long long>(handle));
    const int fd = Replace(dir, "foreground", record, false);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

HHostWnd HostGetForegroundWindow()
{
    const std::string dir = DesktopFolder();
    if (dir.empty())
        return nullptr;
    const int fd = open((dir + "foreground").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return nullptr;
    const std::string text = ReadAll(fd);
    close(fd);
    unsigned pid = 0;
    unsigned long long handle = 0;
    if (std::sscanf(text.c_str(), "%u %llx", &pid, &handle) != 2 || handle == 0 || handle > 0xFFFFFFFFu)
        return nullptr;
    if (pid == HostGetCurrentProcessId()) {
        HHostWnd own = reinterpret_cast<HHostWnd>(static_cast<uintptr_t>(handle));
        return HostIsWindow(own) ? own : nullptr;
    }
    HHostWnd foreign = ForeignHandle(pid, static_cast<uintptr_t>(handle));
    Published p;
    return FindForeign(foreign, &p) ? foreign : nullptr;
}

uint32_t HostDesktopWindowProcessId(HHostWnd wnd)
{
    if (!IsForeign(wnd))
        return HostIsWindow(wnd) ? HostGetCurrentProcessId() : 0;
    Published p;
    return FindForeign(wnd, &p) ? ForeignPid(wnd) : 0;
}
