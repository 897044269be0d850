// The music plug-in's file check: realpath, then stat of the file and of its
// folder. Writable by group or others, or owned by another user, is refused.
#include "Host/Audio/HostAudioPlugin.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

bool OwnedAndClosed(const struct stat& info)
{
    return (info.st_uid == geteuid() || info.st_uid == 0) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

bool HostAudioPluginFileIsProtected(const char* path)
{
    if (!path || !*path)
        return false;
    char resolved[PATH_MAX];
    if (!realpath(path, resolved))
        return false;
    struct stat file {};
    if (stat(resolved, &file) != 0 || !S_ISREG(file.st_mode) || !OwnedAndClosed(file))
        return false;
    std::string folder(resolved);
    const size_t slash = folder.find_last_of('/');
    folder = slash == 0 ? "/" : folder.substr(0, slash);
    struct stat dir {};
    return stat(folder.c_str(), &dir) == 0 && S_ISDIR(dir.st_mode) && OwnedAndClosed(dir);
}
