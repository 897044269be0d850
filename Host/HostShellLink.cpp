// Shell folders and shortcuts as freedesktop.org desktop entries (see
// HostShell.h).
//
// An entry is written whole to a new file beside the target name and renamed
// over it, so a desktop watching the folder never reads half an entry. Text
// values are escaped as the desktop entry format requires (\\, \n, \t, \r);
// each Exec argument that holds a reserved character is put in double quotes
// with ", `, $ and \ escaped, and every '%' is doubled (field codes).
#include "Host/HostShell.h"

#include "Host/HostFs.h"
#include "Host/HostLocal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Atomic, so notifying and reading may happen on different threads without a lock. Nothing here
// resets it, so a test compares the count before and after.
std::atomic<uint32_t> g_notifications{0};

std::string Utf8(const char16_t* text) { return HostLocalUtf8(text); }

// UTF-8 (well formed, as made above) back to UTF-16.
std::u16string Utf16(const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        // The cast matters where char is signed: a byte from 0x80 up would be negative and be
        // taken for ASCII below.
        const unsigned char b = static_cast<unsigned char>(text[i]);
        char32_t c;
        size_t extra;
        // The lead byte gives the first bits and how many bytes follow. E2 82 AC starts with c =
        // 0x02 and extra = 2, and the loop below makes it 0x20AC.
        if (b < 0x80) {
            c = b;
            extra = 0;
        } else if (b < 0xE0) {
            c = b & 0x1F;
            extra = 1;
        } else if (b < 0xF0) {
            c = b & 0x0F;
            extra = 2;
        } else {
            c = b & 0x07;
            extra = 3;
        }
        ++i;
        // The bound on i ends a sequence cut short by the end of the text instead of reading past
        // it.
        for (size_t k = 0; k < extra && i < text.size(); ++k, ++i)
            c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        // Values beyond 16 bits become a surrogate pair: U+1F600 leaves 0xF600, whose upper ten
        // bits give D83D and lower ten bits DE00.
        if (c >= 0x10000) {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

// Paths reach Linux with '/' separators.
std::string NativePath(const char16_t* path)
{
    // Replacing single bytes in UTF-8 is sound, because every byte of a multi-byte character is
    // 0x80 or higher and so never equals a backslash.
    std::string out = Utf8(path);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

// Returns false in every case, so a caller can set the error and leave in one statement.
bool Fail(uint32_t error)
{
    HostSetLastError(error);
    return false;
}

uint32_t ErrnoToWindows(int error)
{
    switch (error) {
    case ENOENT:
        // The callers create what they name, so ENOENT points to a missing parent folder, hence
        // the path code and not the file code.
        return HOST_ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return HOST_ERROR_ACCESS_DENIED;
    case ENOSPC:
        return HOST_ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return HOST_ERROR_FILENAME_EXCED_RANGE;
    case EISDIR:
        return HOST_ERROR_ACCESS_DENIED;
    default:
        return HOST_ERROR_GEN_FAILURE;
    }
}

bool MakeFolders(const std::string& path)
{
    // Creates parents before children: /a/b/c is handled as /a, /a/b and /a/b/c. Starting at 1
    // skips the leading slash, which would give an empty part, and running to the full length
    // includes the last folder.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/')
            continue;
        const std::string part = path.substr(0, i);
        struct stat st;
        if (stat(part.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return Fail(HOST_ERROR_PATH_NOT_FOUND);
            continue;
        }
        // EEXIST counts as success, since another process may create the folder between the stat
        // and the mkdir.
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return Fail(ErrnoToWindows(errno));
    }
    return true;
}

std::string Home()
{
    return HostLocalHome();
}

// The desktop folder named in the user's user-dirs.dirs, else ~/Desktop.
std::string DesktopFolder()
{
    const char* configEnv = std::getenv("XDG_CONFIG_HOME");
    const std::string home = Home();
    // Only an absolute value is taken from the environment; an unset, empty or relative one falls
    // back to the home folder. With no home either, the text stays empty.
    const std::string config =
        configEnv != nullptr && configEnv[0] == '/' ? configEnv : home.empty() ? home : home + "/.config";
    const std::string found = HostLocalUserDir(config, home, "XDG_DESKTOP_DIR");
    if (!found.empty())
        return found;
    // An empty result means no folder is known; HostShellGetFolderPathW turns it into a
    // path-not-found error.
    return home.empty() ? home : home + "/Desktop";
}

// The data folder ($XDG_DATA_HOME, else ~/.local/share) without creating it.
std::string DataFolder()
{
    const char* value = std::getenv("XDG_DATA_HOME");
    if (value != nullptr && value[0] == '/')
        return value;
    const std::string home = Home();
    return home.empty() ? home : home + "/.local/share";
}

// Escapes a value of the desktop entry format.
std::string EscapeValue(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// One Exec argument, quoted when it holds a reserved character.
std::string QuoteArgument(const std::string& arg)
{
    static const char kReserved[] = " \t\n\"'\\><~|&;$*?#()`";
    // An empty argument needs its quotes, or it would vanish from the Exec line.
    bool quote = arg.empty();
    for (const char c : arg)
        for (const char* r = kReserved; *r != 0; ++r)
            if (c == *r)
                quote = true;
    std::string out;
    if (quote)
        out += '"';
    for (const char c : arg) {
        // The four escaped characters are all in kReserved, so the argument is always quoted when
        // one occurs. The doubling of '%' does not depend on quotes: a b%c$ becomes "a b%%c\$".
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            out += '\\';
        out += c;
        if (c == '%')
            out += '%';
    }
    if (quote)
        out += '"';
    return out;
}

// Splits a Windows-style argument text at blanks; double quotes group.
std::vector<std::string> SplitArguments(const std::string& text)
{
    std::vector<std::string> args;
    std::string current;
    bool inQuotes = false;
    // Set once an argument has begun, even with nothing in it yet. This tells a quoted empty
    // argument from a run of blanks: a  "" b gives a, an empty text and b.
    bool any = false;
    for (const char c : text) {
        if (c == '"') {
            // A quote only switches the grouping and does not end the argument, so x"a b"y is the
            // single argument xa by.
            inQuotes = !inQuotes;
            any = true;
        } else if ((c == ' ' || c == '\t') && !inQuotes) {
            if (any)
                args.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    // The last argument has no blank after it to store it.
    if (any)
        args.push_back(current);
    return args;
}

// The file's name without its extension (the entry's Name).
std::string EntryName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // Only the last extension goes, so "Game 1.2.desktop" gives "Game 1.2". A name whose only dot
    // comes first is kept whole.
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

bool WriteWhole(const std::string& path, const std::string& content)
{
    // Being in the same folder keeps the rename within one file system, where it replaces the
    // target in a single step.
    const std::string temp = path + ".new";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0)
        return Fail(ErrnoToWindows(errno));
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    while (done < content.size()) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Saved first, because close and unlink may change errno.
            const int error = errno;
            close(fd);
            unlink(temp.c_str());
            return Fail(ErrnoToWindows(error));
        }
        done += size_t(n);
    }
    // Some file systems report a failed write only at close. In that case the rename is skipped
    // and an existing entry stays as it was.
    if (close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        unlink(temp.c_str());
        return Fail(ErrnoToWindows(error));
    }
    return true;
}

} // namespace

bool HostShellGetFolderPathW(uint32_t folder, bool create, char16_t* out)
{
    std::string path;
    switch (folder) {
    case HOST_CSIDL_PROGRAMS:
    case HOST_CSIDL_COMMON_PROGRAMS:
    case HOST_CSIDL_COMMON_STARTMENU:
        path = DataFolder();
        if (!path.empty())
            path += "/applications";
        break;
    case HOST_CSIDL_DESKTOPDIRECTORY:
    case HOST_CSIDL_COMMON_DESKTOPDIRECTORY:
        path = DesktopFolder();
        break;
    case HOST_CSIDL_COMMON_APPDATA:
        return HostFsGetFolderPathW(HOST_CSIDL_LOCAL_APPDATA, create, out);
    default:
        return HostFsGetFolderPathW(folder, create, out);
    }
    if (path.empty())
        return Fail(HOST_ERROR_PATH_NOT_FOUND);
    struct stat st;
    if (create && !MakeFolders(path))
        return false;
    // Without create, the folder must already exist.
    if (!create && (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
        return Fail(HOST_ERROR_PATH_NOT_FOUND);
    const std::u16string wide = Utf16(path);
    // The length counts UTF-16 units plus the terminator, and is checked before anything is
    // written to out.
    if (wide.size() + 1 > HOST_MAX_PATH)
        return Fail(HOST_ERROR_FILENAME_EXCED_RANGE);
    // Runs one step past the text to write the terminating zero.
    for (size_t i = 0; i <= wide.size(); ++i)
        out[i] = i < wide.size() ? wide[i] : 0;
    return true;
}

bool HostShellCreateLink(const char16_t* path, const char16_t* target, const char16_t* arguments)
{
    if (path == nullptr || target == nullptr || path[0] == 0 || target[0] == 0)
        return Fail(HOST_ERROR_INVALID_PARAMETER);
    const std::string native = NativePath(path);
    const std::string program = NativePath(target);
    // Exec text is escaped twice: QuoteArgument first, per argument, then EscapeValue over the
    // whole line. The argument a$b becomes "a\$b" and is stored as "a\\$b"; readers undo the two
    // layers in reverse order.
    std::string exec = QuoteArgument(program);
    for (const std::string& arg : SplitArguments(Utf8(arguments)))
        exec += " " + QuoteArgument(arg);
    const size_t slash = program.rfind('/');
    std::string entry = "[Desktop Entry]\nType=Application\nName=" + EscapeValue(EntryName(native)) +
                        "\nExec=" + EscapeValue(exec) + "\n";
    // A target without a folder gets no Path line. For one directly under the root, such as /run,
    // the part before the slash is empty, so "/" is written instead.
    if (slash != std::string::npos)
        entry += "Path=" + EscapeValue(slash == 0 ? "/" : program.substr(0, slash)) + "\n";
    entry += "Terminal=false\n";
    return WriteWhole(native, entry);
}

bool HostShellCreateUrlLink(const char16_t* path, const char16_t* address)
{
    if (path == nullptr || address == nullptr || path[0] == 0 || address[0] == 0)
        return Fail(HOST_ERROR_INVALID_PARAMETER);
    const std::string native = NativePath(path);
    // The address is not an Exec line, so it gets value escaping only and a %20 in it stays
    // unchanged.
    const std::string entry = "[Desktop Entry]\nType=Link\nName=" + EscapeValue(EntryName(native)) +
                              "\nURL=" + EscapeValue(Utf8(address)) + "\n";
    return WriteWhole(native, entry);
}

void HostShellNotifyFolderChanged(const char16_t* folder)
{
    (void)folder;
    g_notifications.fetch_add(1);
}

uint32_t HostShellNotifyCount()
{
    return g_notifications.load();
}
