// Whole text files (see StsFile.h).
//
// The file is read with positioned reads of the Host's files, which report
// how many bytes they got: a configuration file that an editor shortens
// while it is read gives the bytes that were there, never a failed
// transfer.
#include "Services/StsLib/StsFile.h"

#include "Core/Basics/Assert.h"
#include "Core/Basics/Str.h"
#include "Core/Collections/Array.h"
#include "Core/Platform/Common/Log.h"
#include "Host/HostFile.h"
#include "Host/HostTypes.h"

#include <cstring>
#include <vector>

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF;
constexpr uint64_t kFourGiB = uint64_t{1} << 32;

// Makes room for a text of length units and its NUL, and sets the count.
template <class C>
C* PrepareText(TFArray<C>* out, uint32_t length)
{
    out->SetCount(0);
    out->Reserve(length + 1);
    out->SetCount(length);
    out->Ptr()[length] = 0;
    return out->Ptr();
}

// Cuts the text in out to length units (not more than it holds).
template <class C>
void CutText(TFArray<C>* out, uint32_t length)
{
    out->SetCount(length);
    out->Ptr()[length] = 0;
}

// Reads the whole file into bytes; false (with the Windows error) when it
// cannot be opened or read, or (error 0) when it is too large.
bool ReadBytes(const char16_t* path, uint32_t maxBytes, std::vector<uint8_t>* bytes, uint32_t* error, bool* tooLarge)
{
    *tooLarge = false;
    std::vector<char> narrow(StrUtf8Length(path));
    StrToUtf8(narrow.data(), narrow.size(), path);
    HHostFile file = HostFileOpen(narrow.data(), HOST_FILE_READ);
    if (file == nullptr) {
        *error = HostGetLastError();
        return false;
    }
    bool ok = true;
    uint64_t size = 0;
    if (!HostFileIsDisk(file)) {
        *error = HOST_ERROR_FILE_NOT_FOUND;   // a pipe or a device is no text file
        ok = false;
    } else if (!HostFileGetSize(file, &size)) {
        *error = HostGetLastError();
        ok = false;
    } else if (size > maxBytes || size >= kFourGiB) {
        *tooLarge = true;
        ok = false;
    } else {
        bytes->resize(static_cast<size_t>(size));
        uint32_t total = 0;
        while (total < size) {
            uint32_t done = 0;
            if (!HostFileRead(file, bytes->data() + total, total, static_cast<uint32_t>(size) - total, &done)) {
                *error = HostGetLastError();
                ok = false;
                break;
            }
            if (done == 0)
                break;   // the file was shortened meanwhile
            total += done;
        }
        bytes->resize(total);
    }
    HostFileClose(file);
    return ok;
}

// Decodes the bytes of a text file into out (see StsFile.h).
void DecodeText(const std::vector<uint8_t>& bytes, TFArray<char16_t>* out)
{
    const size_t count = bytes.size();
    const uint8_t* data = bytes.data();
    if (count >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        const uint32_t units = static_cast<uint32_t>(count / 2);
        char16_t* text = PrepareText(out, units);
        for (uint32_t i = 0; i < units; ++i)
            text[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    } else if (count >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
        const uint32_t units = static_cast<uint32_t>(count / 2);
        char16_t* text = PrepareText(out, units);
        for (uint32_t i = 0; i < units; ++i)
            text[i] = static_cast<char16_t>(data[2 * i] << 8 | data[2 * i + 1]);
    } else if (count >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        // Every character takes at least one byte, so count units suffice.
        char16_t* text = PrepareText(out, static_cast<uint32_t>(count));
        const size_t units = StrFromUtf8(text, count + 1, reinterpret_cast<const char*>(data), count);
        CutText(out, static_cast<uint32_t>(units));
    } else if (count == 0) {
        PrepareText(out, 0);
    } else {
        char16_t* text = PrepareText(out, static_cast<uint32_t>(count + 1));
        uint32_t length = 0;
        text[length++] = kByteOrderMark;
        for (size_t i = 0; i < count && data[i] != 0; ++i) {
            if (data[i] < 0x80)
                text[length++] = data[i];
        }
        CutText(out, length);
    }
}

} // namespace

bool StsFileText(const char16_t* path, TFArray<char16_t>* out, uint32_t maxBytes)
{
    CORE_ASSERT(path);
    CORE_ASSERT(out);
    std::vector<uint8_t> bytes;
    uint32_t error = 0;
    bool tooLarge = false;
    if (!ReadBytes(path, maxBytes, &bytes, &error, &tooLarge)) {
        if (tooLarge)
            CoreLogPrint(2, "StsFileText: file too large, {%S}", path);
        else
            CoreLogPrint(2, "StsFileText: read error, %u, {%S}", error, path);
        PrepareText(out, 0);
        return false;
    }
    DecodeText(bytes, out);
    return true;
}

bool StsFileUtf8(const char16_t* path, TFArray<char>* out, uint32_t maxBytes)
{
    CORE_ASSERT(out);
    TFArray<char16_t> wide;
    if (!StsFileText(path, &wide, maxBytes)) {
        PrepareText(out, 0);
        return false;
    }
    const char16_t* text = wide.Ptr();
    size_t units = wide.Count();
    if (units != 0 && text[0] == kByteOrderMark) {
        ++text;
        --units;
    }
    const size_t size = StrUtf8Length(text, units);   // terminator included
    char* dest = PrepareText(out, static_cast<uint32_t>(size - 1));
    const size_t written = StrToUtf8(dest, size, text, units);
    CutText(out, static_cast<uint32_t>(written));
    return true;
}
