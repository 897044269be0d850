// Self-patch: the two-hop replacement of the client's own executable, the
// patch mutex that orders the hops, and the signature check of updates.
#include "Base/platform/OsPatch.h"

#include "Base/platform/OsAnsi.h"
#include "Base/platform/OsCmdLine.h"
#include "Base/platform/OsReg.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Host/HostClock.h"
#include "Host/HostLaunch.h"
#include "Host/HostMutex.h"
#include "Host/HostText.h"
#include "Host/HostThread.h"

#include <sodium.h>

#include <cstring>

#include <string>
#include <vector>

namespace {

// Paths of this module: long enough for any path the file services take.
constexpr uint32_t kPathChars = 1024;
// Bytes written per call.
constexpr uint32_t kWritePiece = 65536;
// Numbered names a file in the way is moved aside to (".000"-".099").
constexpr uint32_t kMoveAsideNames = 100;
// Attempts to make the patch mutex afresh after its owner ended, 100 ms apart.
constexpr uint32_t kRecreateTries = 50;
constexpr uint32_t kRecreateSleepMs = 100;
// Longest sleep between retries of a shared open.
constexpr uint32_t kRetrySleepMs = 50;

HHostMutex g_patchMutex = nullptr;

std::string Utf8(const char16_t* text) {
    const int32_t n = HostTextToNarrow(nullptr, 0, text, HOST_CP_UTF8);
    std::string out(size_t(n > 0 ? n : 0) + 1, '\0');
    out.resize(size_t(HostTextToNarrow(out.data(), int32_t(out.size()), text, HOST_CP_UTF8)));
    return out;
}

bool FileExists(const char16_t* path) {
    const uint32_t attributes = HostFsGetFileAttributesW(path);
    return attributes != HOST_INVALID_FILE_ATTRIBUTES && (attributes & HOST_FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool Exists(const char16_t* path) {
    return HostFsGetFileAttributesW(path) != HOST_INVALID_FILE_ATTRIBUTES;
}

// The path with the extension ".%03u".
void NumberedName(char16_t* out, const char16_t* path, uint32_t number) {
    char16_t extension[8];
    StrPrintfW(extension, 8, u".%03u", number);
    PathSetExtension(out, path, extension, kPathChars);
}

// Whether another open of the file holds its sharing lock. Such a file
// cannot be renamed (as on Windows, where an open without delete sharing
// keeps its name); a running program holds no lock and can be moved.
bool HeldOpen(const std::string& native) {
    const HHostFile probe = HostFileOpen(native.c_str(), HOST_FILE_READ | HOST_FILE_EXCLUSIVE);
    if (probe != nullptr) {
        HostFileClose(probe);
        return false;
    }
    return HostGetLastError() == HOST_ERROR_SHARING_VIOLATION;
}

// Moves a file that is in the way to the first numbered name that takes it
// (deleting whatever had that name).
void MoveAside(const char16_t* path, const std::string& native) {
    if (!Exists(path) || HeldOpen(native))
        return;
    char16_t aside[kPathChars];
    for (uint32_t number = 0; number < kMoveAsideNames; ++number) {
        NumberedName(aside, path, number);
        HostFsDeleteFileW(aside);
        if (HostFsMoveFileW(path, aside))
            return;
    }
}

// The final component's extension (after its last dot), or null.
const char16_t* ExtensionOf(const char16_t* path) {
    const char16_t* name = path;
    for (const char16_t* p = path; *p != 0; ++p) {
        if (*p == u'/' || *p == u'\\')
            name = p + 1;
    }
    const char16_t* dot = StrRChrW(name, u'.');
    return dot != nullptr ? dot + 1 : nullptr;
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

uint8_t HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return uint8_t(c - u'0');
    if (c >= u'a' && c <= u'f')
        return uint8_t(c - u'a' + 10);
    if (c >= u'A' && c <= u'F')
        return uint8_t(c - u'A' + 10);
    return 0xFF;
}

}  // namespace

// ---- The patch mutex ----------------------------------------------------------------------------

void OsPatchLock() {
    if (g_patchMutex == nullptr) {
        g_patchMutex = HostMutexCreate(OS_PATCH_MUTEX_NAME, true);
        ED_ASSERT_MSG(g_patchMutex != nullptr, "Unable to create patch mutex");
        if (HostGetLastError() != HOST_ERROR_ALREADY_EXISTS)
            return;
    }
    if (HostMutexWait(g_patchMutex, HOST_INFINITE) != HOST_WAIT_ABANDONED)
        return;
    // The previous owner ended without releasing: make the mutex afresh once
    // no other process holds a handle to it. A process that keeps a handle
    // for its whole life (a client running beside us) must not stop this one
    // from starting: after the last try the ownership already taken stands.
    for (uint32_t tries = 0; tries < kRecreateTries; ++tries) {
        HostMutexClose(g_patchMutex);
        HostSleep(kRecreateSleepMs);
        g_patchMutex = HostMutexCreate(OS_PATCH_MUTEX_NAME, true);
        ED_ASSERT_MSG(g_patchMutex != nullptr, "Unable to create patch mutex");
        if (HostGetLastError() != HOST_ERROR_ALREADY_EXISTS)
            return;
    }
    HostMutexWait(g_patchMutex, HOST_INFINITE);
}

void OsPatchUnlock() {
    if (g_patchMutex != nullptr)
        HostMutexRelease(g_patchMutex);
}

void OsPatchCloseMutex() {
    if (g_patchMutex == nullptr)
        return;
    while (HostMutexRelease(g_patchMutex)) {
    }
    HostMutexClose(g_patchMutex);
    g_patchMutex = nullptr;
}

// ---- Files --------------------------------------------------------------------------------------

HHostFile OsPatchOpen(const char16_t* path, bool write, uint32_t retryMs) {
    ED_ASSERT(path != nullptr);
    const std::string native = Utf8(path);
    // A file written here may sit in a folder others can write to: a link
    // in its place is never followed (it is moved aside like any file in
    // the way), so the new program never lands in the link's target.
    const uint32_t flags =
        write ? HOST_FILE_WRITE | HOST_FILE_CREATE | HOST_FILE_EXCLUSIVE | HOST_FILE_NO_LINK : HOST_FILE_READ;
    HHostFile file = HostFileOpen(native.c_str(), flags);
    if (file != nullptr)
        return file;
    // Only a file about to be replaced is moved out of the way.
    if (write)
        MoveAside(path, native);
    const uint64_t start = HostGetTickCount64();
    for (;;) {
        file = HostFileOpen(native.c_str(), flags);
        if (file != nullptr || HostGetLastError() != HOST_ERROR_SHARING_VIOLATION)
            return file;
        const uint64_t spent = HostGetTickCount64() - start;
        if (spent >= retryMs)
            return nullptr;
        const uint64_t left = retryMs - spent;
        HostSleep(uint32_t(left < kRetrySleepMs ? left : kRetrySleepMs));
    }
}

bool OsPatch(const char16_t* path, const void* data, uint32_t size, uint32_t retryMs) {
    ED_ASSERT(path != nullptr);
    ED_ASSERT(data != nullptr || size == 0);
    const uint32_t attributes = HostFsGetFileAttributesW(path);
    if (attributes != HOST_INVALID_FILE_ATTRIBUTES && (attributes & HOST_FILE_ATTRIBUTE_READONLY) != 0 &&
        (attributes & HOST_FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        HostFsSetFileAttributesW(path, attributes & ~HOST_FILE_ATTRIBUTE_READONLY);
    const HHostFile file = OsPatchOpen(path, true, retryMs);
    if (file == nullptr)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint32_t written = 0;
    while (written < size) {
        const uint32_t piece = size - written < kWritePiece ? size - written : kWritePiece;
        if (!HostFileWrite(file, bytes + written, written, piece)) {
            LogMsg(LOG_LEVEL_ERROR, "OsPatch: write failed [%u]", HostGetLastError());
            break;
        }
        written += piece;
    }
    bool ok = written == size;
    if (!HostFileSetSize(file, written)) {
        LogMsg(LOG_LEVEL_ERROR, "OsPatch: close failed [%u]", HostGetLastError());
        ok = false;
    }
    HostFileClose(file);
    // The file keeps the user's normal permissions (never writable by other
    // users) and can be run as a program.
    HostSetExecutable(path);
    return ok;
}

bool OsPatchReadFile(const char16_t* path, TArray<uint8_t>* data) {
    ED_ASSERT(data != nullptr);
    data->Shrink(0);
    const HHostFile file = OsPatchOpen(path, false, 0);
    if (file == nullptr)
        return false;
    uint64_t size = 0;
    bool ok = HostFileGetSize(file, &size) && size < 0x80000000u;
    if (ok && size > 0) {
        data->Grow(uint32_t(size), uint32_t(size));
        uint32_t done = 0;
        ok = HostFileRead(file, data->Data(), 0, uint32_t(size), &done) && done == size;
    }
    HostFileClose(file);
    if (!ok)
        data->Shrink(0);
    return ok;
}

// ---- Command lines and starting -----------------------------------------------------------------

const char16_t* OsPatchCommandTail(const char16_t* cmdLine) {
    ED_ASSERT(cmdLine != nullptr);
    const char16_t* p = cmdLine;
    if (*p == u'"') {
        const char16_t* close = StrChrNW(p + 1, u'"');
        if (close == nullptr)
            return p + StrLenW(p);
        p = close + 1;
    }
    while (*p != 0 && !IsBlank(*p))
        ++p;
    return p;
}

bool OsPatchNextArg(const char16_t** cursor, TArray<char16_t>* arg) {
    ED_ASSERT(cursor != nullptr && *cursor != nullptr && arg != nullptr);
    arg->Shrink(0);
    const char16_t* p = *cursor;
    while (IsBlank(*p))
        ++p;
    if (*p == 0) {
        *cursor = p;
        return false;
    }
    bool quoted = false;
    while (*p != 0 && (quoted || !IsBlank(*p))) {
        uint32_t backslashes = 0;
        while (*p == u'\\') {
            ++backslashes;
            ++p;
        }
        if (*p == u'"') {
            for (uint32_t i = 0; i < backslashes / 2; ++i)
                arg->Add(u'\\');
            if (backslashes % 2 != 0) {
                arg->Add(u'"');
            } else if (quoted && p[1] == u'"') {
                arg->Add(u'"');
                ++p;
            } else {
                quoted = !quoted;
            }
            ++p;
        } else {
            for (uint32_t i = 0; i < backslashes; ++i)
                arg->Add(u'\\');
            if (*p != 0 && (quoted || !IsBlank(*p)))
                arg->Add(*p++);
        }
    }
    arg->Add(u'\0');
    *cursor = p;
    return true;
}

bool OsPatchLaunch(const char16_t* program, bool image) {
    ED_ASSERT(program != nullptr);
    const char16_t* tail = OsPatchCommandTail(OsGetCommandLine());
    // The program path, the arguments of this process, then "-image". The
    // password switch and its value never travel on a command line: the
    // process's kept secret goes through an inherited pipe.
    std::vector<std::string> args;
    args.push_back(Utf8(program));
    TArray<char16_t> arg;
    bool skipValue = false;
    for (const char16_t* cursor = tail; OsPatchNextArg(&cursor, &arg);) {
        const char16_t* const text = arg.Data();
        if (skipValue) {
            skipValue = false;
            continue;
        }
        if ((text[0] == u'-' || text[0] == u'/') && StrCmpNIW(text + 1, u"password") == 0) {
            skipValue = true;
            continue;
        }
        args.push_back(Utf8(text));
    }
    if (image)
        args.emplace_back("-image");
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    if (HostCreateProcessWithSecret(args[0].c_str(), argv.data(), nullptr, HostSecretArgument()))
        return true;
    // There is no second way to start a program here (the narrow fallback of
    // older systems has no counterpart), so the failure is final. Only the
    // program is named: the arguments may hold what the user typed.
    LogMsg(LOG_LEVEL_ERROR, "CreateProcess(\"%s\") failed [%u]", Utf8(program).c_str(), HostGetLastError());
    return false;
}

// ---- Signatures ---------------------------------------------------------------------------------

bool OsPatchGetKey(uint8_t* key) {
    ED_ASSERT(key != nullptr);
    // The key is part of the program: a setting anyone could write (the
    // user's own registry) must not decide what code is trusted.
    static const char kKey[] = KV_UPDATE_KEY;
    if (sizeof kKey - 1 != 2 * OS_PATCH_KEY_BYTES)
        return false;
    for (uint32_t i = 0; i < OS_PATCH_KEY_BYTES; ++i) {
        const uint8_t high = HexValue(char16_t(kKey[2 * i]));
        const uint8_t low = HexValue(char16_t(kKey[2 * i + 1]));
        if (high > 15 || low > 15)
            return false;
        key[i] = uint8_t(high << 4 | low);
    }
    return true;
}

bool OsPatchVerify(const void* data, uint32_t size, uint32_t purpose, uint32_t minVersion, uint32_t* bodyBytes,
                   const char** refusal) {
    const char* why = nullptr;
    uint8_t key[OS_PATCH_KEY_BYTES];
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint32_t body = size > OS_PATCH_TRAILER_BYTES ? size - OS_PATCH_TRAILER_BYTES : 0;
    const uint8_t* manifest = bytes != nullptr ? bytes + body : nullptr;
    const auto word = [&](uint32_t at) {
        return uint32_t(manifest[at]) | uint32_t(manifest[at + 1]) << 8 | uint32_t(manifest[at + 2]) << 16 |
               uint32_t(manifest[at + 3]) << 24;
    };
    uint8_t digest[crypto_hash_sha256_BYTES];
    if (!OsPatchGetKey(key))
        why = "no update key is built in, self-update is off";
    else if (data == nullptr || body == 0 || sodium_init() < 0)
        why = "not a signed file";
    else if (crypto_sign_verify_detached(manifest + OS_PATCH_MANIFEST_BYTES, manifest, OS_PATCH_MANIFEST_BYTES, key) != 0)
        why = "not signed by the update key";
    else if (std::memcmp(manifest, OS_PATCH_MANIFEST_MAGIC, 8) != 0)
        why = "not a signed file";
    else if (word(8) != purpose)
        why = "signed for another purpose";
    else if (word(12) < minVersion)
        why = "older than the running version";
    else if (crypto_hash_sha256(digest, bytes, body) != 0 || std::memcmp(digest, manifest + 16, sizeof digest) != 0)
        why = "the bytes are not the signed ones";
    if (refusal != nullptr)
        *refusal = why;
    if (bodyBytes != nullptr)
        *bodyBytes = why == nullptr ? body : 0;
    return why == nullptr;
}

// ---- The chain ----------------------------------------------------------------------------------

bool OsPatchIsCopy(const char16_t* path) {
    ED_ASSERT(path != nullptr);
    const char16_t* extension = ExtensionOf(path);
    if (extension == nullptr)
        return false;
    if (StrCmpNIW(extension, u"tmp") == 0)
        return true;
    for (uint32_t i = 0; i < 3; ++i) {
        if (extension[i] < u'0' || extension[i] > u'9')
            return false;
    }
    return extension[3] == 0;
}

bool OsPatchRun(const void* data, uint32_t size, const char16_t* target, bool image) {
    ED_ASSERT(data != nullptr || size == 0);
    OsPatchLock();
    char16_t path[kPathChars];
    if (target != nullptr && FileExists(target))
        StrCopyW(path, target, kPathChars);
    else
        OsGetModuleFileName(nullptr, path, kPathChars);

    char16_t copy[kPathChars];
    StrCopyW(copy, path, kPathChars);
    // What is started is checked first: the new data, or the file that is
    // there when no data comes (the installer's freshly written client).
    TArray<uint8_t> existing;
    if (size == 0 && OsPatchReadFile(path, &existing)) {
        data = existing.Data();
        size = existing.Count();
    }
    const char* refusal = nullptr;
    if (!OsPatchVerify(data, size, OS_SIGNED_PROGRAM, PathGetBuildNumber(), nullptr, &refusal)) {
        LogMsg(LOG_LEVEL_ERROR, "OsPatch: update refused: %s", refusal);
        OsPatchUnlock();
        return false;
    }
    if (existing.Count() == 0) {
        // The whole signed file is written, so the copy can be checked again.
        PathSetExtension(copy, path, u".tmp", kPathChars);
        uint32_t number = 0;
        while (!OsPatch(copy, data, size, 0)) {
            if (number >= OS_PATCH_NUMBERED_COPIES || !Exists(copy)) {
                static char message[2 * kPathChars];
                StrPrintf(message, sizeof message, "Unable to write patch file '%S'", copy);
                ED_FAIL(message);
            }
            NumberedName(copy, path, number++);
        }
    }
    if (!OsPatchLaunch(copy, image)) {
        static char message[2 * kPathChars];
        StrPrintf(message, sizeof message, "Unable to execute patch file '%S'", copy);
        ED_FAIL(message);
    }
    return true;
}

int OsPatchFinish() {
    OsPatchLock();
    char16_t self[kPathChars];
    if (OsGetModuleFileName(nullptr, self, kPathChars) == 0) {
        OsPatchUnlock();
        return 1;
    }
    if (OsPatchIsCopy(self)) {
        // A patch copy: put itself in place of the program and start that.
        TArray<uint8_t> bytes;
        char16_t program[kPathChars];
        PathSetExtension(program, self, u"", kPathChars);
        if (OsPatchReadFile(self, &bytes) && OsPatch(program, bytes.Data(), bytes.Count(), OS_PATCH_FINISH_RETRY_MS) &&
            OsPatchLaunch(program, false))
            return 0;
        LogMsg(LOG_LEVEL_ERROR, "OsPatch: unable to hand over to the program, running as the patch copy");
    } else {
        // The program: empty the patch copy and remove every numbered copy
        // (the whole range; a missing or busy one does not stop the rest).
        char16_t copy[kPathChars];
        PathSetExtension(copy, self, u".tmp", kPathChars);
        const uint8_t nothing = 0;
        OsPatch(copy, &nothing, 0, 0);
        for (uint32_t number = 0; number < OS_PATCH_NUMBERED_COPIES; ++number) {
            NumberedName(copy, self, number);
            HostFsDeleteFileW(copy);
        }
    }
    OsPatchUnlock();
    return 1;
}
