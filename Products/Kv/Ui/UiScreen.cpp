// Screenshots: the pending shot, the saved world settings, the numbered file
// names and the capture.
#include "Products/Kv/Ui/UiScreen.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "Base/platform/OsPath.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AvApi.h"
#include "Engine/Agent/AvShadow.h"
#include "Engine/Controls/Fr.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/MapContext.h"
#include "Engine/Model/Model.h"
#include "Host/HostFs.h"
#include "Products/Kv/Shell/In.h"
#include "Products/Kv/Shell/Param.h"
#include "Products/Kv/State/CommCli.h"
#include "Products/Kv/Text/TextApi.h"

namespace {

// State carried from UiScreenBegin to UiScreenFinish. The four detail values hold what Begin read
// before it raised them, for Finish to write back, and they mean something only while pending is
// true. hidden records that this shot hid the interface, so Finish undoes only what Begin did.
struct ScreenState {
    bool pending = false;
    bool hidden = false;
    uint32_t reflection = 0;
    uint32_t terrain = 0;
    uint32_t shadow = 0;
    uint32_t textureDetail = 0;
};

ScreenState g_screen;
UiScreenUserDirFn g_userDirFn = InGetUserDir;

constexpr uint32_t kHighestDetail = 3;
constexpr uint32_t kLastNumber = 999;

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// "kv???.???" without regard to case: "kv", three characters, '.', three characters.
bool MatchesShotPattern(const char16_t* name)
{
    static constexpr char16_t kPattern[] = u"kv???.???";
    size_t i = 0;
    for (; kPattern[i] != 0; ++i) {
        // Needed because '?' skips the character comparison: without it a short name's terminator
        // would match and the loop would read past its end.
        if (name[i] == 0) return false;
        if (kPattern[i] != u'?' && Lower(name[i]) != kPattern[i]) return false;
    }
    // Rejects longer names: "kv007.jpeg" passes all nine pattern characters but still has 'g'
    // left.
    return name[i] == 0;
}

// The number written three characters before the extension, or -1 when the
// name has fewer than three characters there or they are not digits.
int32_t ShotNumber(const std::u16string& name)
{
    size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos) dot = name.size();
    // dot is unsigned, so dot - 3 would wrap around for a shorter stem.
    if (dot < 3) return -1;
    int32_t value = 0;
    size_t i = dot - 3;
    if (name[i] < u'0' || name[i] > u'9') return -1;
    // Reading stops at the first non-digit, normally the dot. For "kv012.jpg" dot is 5, i starts
    // at 2 and value goes 0, 1, 12.
    for (; i < name.size() && name[i] >= u'0' && name[i] <= u'9'; ++i) {
        value = value * 10 + (name[i] - u'0');
        if (value > 100000) break;
    }
    return value;
}

void SetTextureDetail(uint32_t value)
{
    GrDeviceSetState(nullptr, 0, GR_STATE_TEXTURE_DETAIL, value);
    GrDeviceSetState(nullptr, 2, GR_STATE_TEXTURE_DETAIL, value);
}

bool CopyPath(const std::u16string& path, char16_t* out)
{
    // The + 1 counts the terminator, so the longest path that fits has 259 characters. On failure
    // out is left untouched.
    if (path.size() + 1 > UI_SCREEN_PATH_CHARS) return false;
    std::memcpy(out, path.c_str(), (path.size() + 1) * sizeof(char16_t));
    return true;
}

} // namespace

void UiScreenSetUserDirSource(UiScreenUserDirFn fn) { g_userDirFn = fn != nullptr ? fn : InGetUserDir; }

bool UiScreenIsPending() { return g_screen.pending; }

// Scans the folder once, noting each number in use and the largest, then takes the one after the
// largest. Files 3 and 7 give 8, leaving the gaps alone; an empty folder gives 1. Only when 999 is
// in use does it go back to the lowest free number. On every false return out is an empty string.
bool UiScreenMakePathIn(const char16_t* folder, char16_t* out)
{
    ED_ASSERT(folder != nullptr && out != nullptr);
    out[0] = 0;
    std::u16string dir(folder);
    if (dir.empty()) return false;
    if (PathCreateDirectory(dir.c_str(), PATH_CREATE_PARENTS) != PATH_CREATE_OK) {
        LogMsg(LOG_LEVEL_WARNING, "UiScreen: the folder for screenshots cannot be made");
        return false;
    }
    if (dir.back() != u'/' && dir.back() != u'\\') dir += u'/';

    std::array<bool, kLastNumber + 1> used{};
    int32_t largest = 0;
    HostFindDataW data{};
    const std::u16string pattern = dir + u"*";
    HHostFind find = HostFsFindFirstFileW(pattern.c_str(), &data);
    if (find != nullptr) {
        do {
            // The pattern accepts any three-character extension, so kv005.bmp reserves 5 just as
            // kv005.jpg does. That matters because UiScreenSave may write a BMP under the number
            // chosen here. continue still evaluates the loop condition, so the search moves on.
            if (!MatchesShotPattern(data.name)) continue;
            const int32_t n = ShotNumber(data.name);
            if (n < 0 || n > static_cast<int32_t>(kLastNumber)) continue;
            used[static_cast<size_t>(n)] = true;
            if (n > largest) largest = n;
        } while (HostFsFindNextFileW(find, &data));
        HostFsFindClose(find);
    }

    uint32_t number = static_cast<uint32_t>(largest) + 1;
    if (number > kLastNumber) {
        number = 0;
        for (uint32_t n = 1; n <= kLastNumber && number == 0; ++n)
            if (!used[n]) number = n;
        if (number == 0) {
            LogMsg(LOG_LEVEL_WARNING, "UiScreen: every screenshot number is taken");
            return false;
        }
    }
    char name[16];
    std::snprintf(name, sizeof name, "kv%03u.jpg", number);
    for (const char* p = name; *p != 0; ++p) dir += static_cast<char16_t>(*p);
    return CopyPath(dir, out);
}

bool UiScreenMakePath(char16_t* out)
{
    ED_ASSERT(out != nullptr);
    out[0] = 0;
    // Zeroed first, so a source that writes nothing is seen as an empty folder name below.
    char16_t user[PATH_MAX_CHARS + 1] = {};
    g_userDirFn(user, PATH_MAX_CHARS);
    if (user[0] == 0) return false;
    std::u16string folder(user);
    if (folder.back() != u'/' && folder.back() != u'\\') folder += u'/';
    folder += u"Screens";
    return UiScreenMakePathIn(folder.c_str(), out);
}

bool UiScreenSave(char16_t* path)
{
    ED_ASSERT(path != nullptr);
    const uint32_t width = GrDeviceGetState(nullptr, GR_STATE_WIDTH);
    const uint32_t height = GrDeviceGetState(nullptr, GR_STATE_HEIGHT);
    if (width == 0 || height == 0) return false;
    const ImgSize size{width, height};
    uint8_t** image = GrImageAlloc(IMG_FORMAT_ARGB_8888, &size, 1, nullptr);
    if (image == nullptr) return false;
    GrDeviceCaptureBackBuffer(nullptr, IMG_FORMAT_ARGB_8888, &size, image[0]);

    // With the switch set, the JPEG write is never tried. The pixels were captured as ARGB but are
    // passed on as XRGB, so their alpha is ignored.
    if (ParamGetFlag(PARAM_BMP) == 0 &&
        GrImageSaveFile(path, image, nullptr, IMG_FORMAT_XRGB_8888, &size, 1) != 0) {
        GrImageFree(image);
        return true;
    }

    // A BMP of the same number.
    std::u16string bmp(path);
    const size_t dot = bmp.rfind(u'.');
    const size_t slash = bmp.find_last_of(u"/\\");
    // The extension is cut only when the dot comes after the last separator; a dot in a folder
    // name must not truncate the path. "Screens/kv007.jpg" becomes "Screens/kv007.bmp".
    if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) bmp.resize(dot);
    bmp += u".bmp";
    bool ok = false;
    // Checked before writing, so the name of a file that was written always fits back into path.
    if (bmp.size() + 1 <= UI_SCREEN_PATH_CHARS) {
        uint8_t** rgb = GrImageAlloc(IMG_FORMAT_RGB_888, &size, 1, nullptr);
        if (rgb != nullptr) {
            GrImageBlt(rgb, nullptr, IMG_FORMAT_RGB_888, image, nullptr, IMG_FORMAT_XRGB_8888, &size, 1, 0);
            ok = GrImageSaveFile(bmp.c_str(), rgb, nullptr, IMG_FORMAT_RGB_888, &size, 1) != 0;
            GrImageFree(rgb);
        }
        if (ok) CopyPath(bmp, path);
    }
    GrImageFree(image);
    return ok;
}

void UiScreenBegin(uint32_t show)
{
    // A second call before the finish would save the raised settings over the player's own, and
    // Finish would then restore the wrong ones.
    if (g_screen.pending) return;
    g_screen.hidden = show == 0;
    if (g_screen.hidden) {
        FrShowInterface(0);
        AvSuspend();
    }
    FrShowCursor(0);
    ModelDeferUpdates(1);

    // All four settings must be read before the first one is changed below.
    g_screen.reflection = MapGetDetailSetting(1);
    g_screen.terrain = MapGetDetailSetting(2);
    g_screen.shadow = AvGetShadowSetting();
    g_screen.textureDetail = GrDeviceGetState(nullptr, GR_STATE_TEXTURE_DETAIL);
    MapSetDetailSetting(2, kHighestDetail);
    MapSetDetailSetting(1, kHighestDetail);
    AvSetShadowSetting(kHighestDetail);
    // This setting takes 0 here, not kHighestDetail as the other three do.
    SetTextureDetail(0);
    MapApplyTerrainDetail();
    g_screen.pending = true;
}

// Runs after a frame has been drawn with the raised settings, since UiScreenSave reads the back
// buffer. No failure of the path or the write returns early, so the restoring steps below run
// whatever the outcome.
void UiScreenFinish()
{
    ED_ASSERT(g_screen.pending);
    // Without a begun shot the saved values would be zeros or left from an earlier shot, and must
    // not be written back.
    if (!g_screen.pending) return;
    char16_t path[UI_SCREEN_PATH_CHARS] = {};
    if (!UiScreenMakePath(path)) {
        CommCliShowText(UI_SCREEN_CHAT_CHANNEL, TextEncodeId(UI_SCREEN_TEXT_FAILED));
    } else if (UiScreenSave(path)) {
        // path is read after the save, so the message names the .bmp file when that was the one
        // written.
        CommCliShowText(UI_SCREEN_CHAT_CHANNEL,
                        TextEncodeIdArgs(UI_SCREEN_TEXT_SAVED, 7, static_cast<const char16_t*>(path), 0));
    } else {
        // A failed capture or write is said too, not left silent.
        LogMsg(LOG_LEVEL_WARNING, "UiScreen: the screenshot could not be written");
        CommCliShowText(UI_SCREEN_CHAT_CHANNEL, TextEncodeId(UI_SCREEN_TEXT_FAILED));
    }

    if (g_screen.hidden) {
        FrShowInterface(1);
        AvResume();
        g_screen.hidden = false;
    }
    FrShowCursor(1);
    ModelDeferUpdates(0);
    MapSetDetailSetting(2, g_screen.terrain);
    MapSetDetailSetting(1, g_screen.reflection);
    AvSetShadowSetting(g_screen.shadow);
    SetTextureDetail(g_screen.textureDetail);
    MapApplyTerrainDetail();
    // Cleared last, once everything is restored, so that the next UiScreenBegin saves the restored
    // settings.
    g_screen.pending = false;
}
