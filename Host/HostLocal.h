// Helpers shared by the Host layer's own sources (not for code outside
// Host/): UTF-16 text as UTF-8 for Linux calls, the home folder and the folders the user
// named in the freedesktop.org user-dirs.dirs file.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Host/HostFs.h"
#include "Host/HostTypes.h"

#include <pwd.h>
#include <unistd.h>

// The Windows error code of a failed program start (errno of exec/spawn).
inline uint32_t HostLocalStartError(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return HOST_ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case ENOEXEC:
        return HOST_ERROR_ACCESS_DENIED;
    default:
        return HOST_ERROR_GEN_FAILURE;
    }
}

// The user's home folder: $HOME when it is absolute, else the account's
// entry; empty when neither gives an absolute path.
inline std::string HostLocalHome()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return std::string();
}

// text (UTF-16, terminated; null: empty) as UTF-8; a lone surrogate becomes
// U+FFFD.
inline std::string HostLocalUtf8(const char16_t* text)
{
    std::string out;
    for (const char16_t* p = text; p != nullptr && *p != 0; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(p[1]) - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The absolute folder that config's user-dirs.dirs names for key (such as
// "XDG_DESKTOP_DIR"; "$HOME" replaced by home; the last such line counts),
// or empty when config is empty, the file or key is missing or the value is
// not absolute.
inline std::string HostLocalUserDir(const std::string& config, const std::string& home, const char* key)
{
    FILE* file = config.empty() ? nullptr : std::fopen((config + "/user-dirs.dirs").c_str(), "r");
    if (file == nullptr)
        return std::string();
    const std::string prefix = std::string(key) + "=\"";
    std::string found;
    char line[1024];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        const std::string text(line);
        if (text.compare(0, prefix.size(), prefix) != 0)
            continue;
        const size_t close = text.find('"', prefix.size());
        if (close == std::string::npos)
            continue;
        std::string value = text.substr(prefix.size(), close - prefix.size());
        if (value.compare(0, 5, "$HOME") == 0)
            value = home + value.substr(5);
        if (!value.empty() && value[0] == '/')
            found = value;
    }
    std::fclose(file);
    return found;
}
