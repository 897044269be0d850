/*
 * Keeps one archive handle for the process behind a reference count, and copies the install discs'
 * archives into it. DnArchiveOpen takes g_lock and retries the opening, passing RepairProgress so
 * that a repair shows a window; DnArchiveClose undoes it when the count reaches zero.
 * DnArchiveImport writes through g_file, so it needs a successful DnArchiveOpen with create set
 * first. Inside the import, ImportDiscs finds the right disc, SetRange stores its share of the
 * bytes in the window, and CopyProgress turns each report into a percent. The test hooks are plain
 * globals, called from inside these steps.
 */
#include "Products/Kv/Content/DnArchive.h"

#include "Base/platform/ExeFile.h"
#include "Base/platform/ExeIo.h"
#include "Base/platform/ExeTime.h"
#include "Base/platform/OsPath.h"
#include "Base/platform/OsStr.h"
#include "Base/platform/OsWindow.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Str.h"
#include "Products/Kv/Content/DnError.h"
#include "Products/Kv/Shell/In.h"
#include "Products/Kv/Text/ConstTxtEmb.h"

#include <atomic>
#include <mutex>

namespace {

constexpr uint32_t kOpenAttempts = 10;
constexpr uint32_t kOpenRetryMs = 500;
constexpr uint32_t kProgressSpacingMs = 500;
constexpr uint32_t kRepairBarId = 1;
constexpr uint32_t kImportBarId = 2;
constexpr uint32_t kDiscOkId = 1;
constexpr uint32_t kTextColour = 0xFFE0E0E0u;
constexpr uint32_t kDarkColour = 0xFF464646u;

// Embedded texts.
enum : uint32_t {
    kTextRepairing = 7,
    kTextOpenFailed = 10,
    kTextOk = 13,
    kTextInstalling = 24,
    kTextInsertDisc = 25,
    kTextVirusScanner = 26,
};

// Guards the count and the archive pointers. It is not recursive and stays held while
// DnArchiveOpen retries and repairs, so a repair hook must not call DnArchiveOpen, DnArchiveClose
// or DnArchiveTestRefs.
std::mutex g_lock;
uint32_t g_refs = 0;
HArchive g_archive = nullptr;
ExeFileArchive* g_file = nullptr;
DnDialog* g_repair = nullptr;

// An empty string means no override: ArchivePath looks at the first character only.
char16_t g_testPath[PATH_MAX_CHARS] = {};
// Atomic because DnArchiveTestFailOpens changes it without taking g_lock.
std::atomic<uint32_t> g_failOpens {0};
void (*g_repairHook)(uint32_t, uint32_t, uint32_t) = nullptr;
void (*g_importHook)(uint32_t) = nullptr;
void (*g_promptHook)(uint32_t, HHostWnd) = nullptr;

class DnRepairWindow : public DnDialog {};

void ArchivePath(char16_t* path)
{
    if (g_testPath[0]) {
        StrCopyW(path, g_testPath, PATH_MAX_CHARS);
        return;
    }
    PathGetExeDir(path, PATH_MAX_CHARS);
    PathMake(path, path, PathGetProductFolder(), PATH_MAX_CHARS);
    PathSetExtension(path, path, u".dat", PATH_MAX_CHARS);
}

void ShowRepair(uint32_t current, uint32_t total)
{
    // The bar counts in 4096ths: 3 of 4 gives 3072. The product is 64 bits wide because current *
    // 4096 leaves 32 bits from 1048576 on, and a total of 0 shows a full bar instead of dividing
    // by zero.
    const uint32_t bar = total ? uint32_t(uint64_t(current) * 4096u / total) : 4096u;
    DnDialogSetControlData(g_repair, kRepairBarId, &bar, sizeof bar);
    OsWindowRedraw(g_repair);
    OsWindowPump(false);
    if (g_repairHook) g_repairHook(current, total, bar);
}

// The store's repair progress: the window appears at the first report and
// goes at the last one (current = total).
void RepairProgress(uint32_t current, uint32_t total)
{
    if (current != total) {
        if (!g_repair) {
            g_repair = new DnRepairWindow;
            DnDialogInit(g_repair, DN_WINDOW_TITLE, DN_WINDOW_SIZE, false);
            DnDialogAddControls(g_repair,
                                {DnScreenPattern(kDnPatternColours), DnScreenBanner(),
                                 new DnLabel(0, {80, 298, 404, 326}, kDarkColour, DN_TEXT_LARGE,
                                             ConstGetTxtEmb(kTextRepairing)),
                                 new DnBar(kRepairBarId, {80, 330, 404, 334}, kDarkColour, 0)});
        }
        ShowRepair(current, total);
        return;
    }
    // The last report can also be the first, when there was nothing to show; no window is made
    // just to be closed again, and only the hook hears of it.
    if (!g_repair) {
        if (g_repairHook) g_repairHook(current, total, 0xFFFFFFFFu);
        return;
    }
    // The full bar is drawn, and the hook called, while the window still exists. The pointer is
    // cleared afterwards so that a later repair makes a new window.
    ShowRepair(current, total);
    DnDialogDestroy(g_repair);
    delete g_repair;
    g_repair = nullptr;
}

// ---- Disc import ----------------------------------------------------------------------------

class DnImportWindow : public DnDialog {
public:
    // Time of the last bar update, in ExeTimeGetMs milliseconds.
    uint32_t lastShown = 0;
    // The two flags are set by the window's events and polled by AskForDisc.
    bool confirmed = false;
    bool arrived = false;
    // Range of the current disc, set by SetRange and read by CopyProgress. The totals start at 1
    // because Percent divides by allBytes.
    uint64_t earlierBytes = 0;
    uint64_t discBytes = 1;
    uint64_t allBytes = 1;

    void OnCommand(uint32_t id) override
    {
        if (id == kDiscOkId) confirmed = true;
    }
    void OnDeviceArrival() override { arrived = true; }
};

void ImportScreen(DnImportWindow* window)
{
    DnDialogAddControls(window,
                        {DnScreenPattern(kDnPatternColours), DnScreenBanner(),
                         new DnLabel(0, {28, 234, 484, 254}, kTextColour, DN_TEXT_BOLD, ConstGetTxtEmb(kTextInstalling)),
                         new DnPercentBar(kImportBarId, {28, 254, 484, 278}, kDarkColour, kTextColour, 0),
                         new DnLabel(0, {56, 310, 484, 350}, kTextColour, DN_TEXT_WRAP | DN_TEXT_BOLD,
                                     ConstGetTxtEmb(kTextVirusScanner))});
}

// Asks for disc n: true once OK was pressed or a disc arrived, false when
// the window was closed.
bool AskForDisc(DnImportWindow* window, uint32_t n)
{
    char text[256];
    // The text can live on the stack because DnLabel copies it into its own block.
    StrPrintf(text, sizeof text, ConstGetTxtEmb(kTextInsertDisc), n);
    DnDialogAddControls(window, {new DnPattern(0, {0, 230, 512, 360}, DN_PATTERN_COUNT, kDnPatternColours),
                                 new DnLabel(0, {28, 250, 484, 300}, kTextColour, DN_TEXT_WRAP | DN_TEXT_LARGE, text),
                                 new DnButton(kDiscOkId, {350, 308, 484, 332}, kDarkColour, kTextColour,
                                              DN_CTL_DEFAULT_SLOT, ConstGetTxtEmb(kTextOk))});
    // Cleared before the hook and the loop, so an OK or a disc arrival left from before cannot
    // answer this prompt, while one caused by the hook still counts.
    window->confirmed = false;
    window->arrived = false;
    if (g_promptHook) g_promptHook(n, OsWindowGetHandle(window));
    bool accepted = false;
    for (;;) {
        // A false pump means the window was closed, the same reading as in CopyProgress.
        if (!OsWindowPump(false)) break;
        if (window->confirmed || window->arrived) {
            accepted = true;
            break;
        }
        ExeSleep(10);
    }
    // The import screen is rebuilt whatever the answer, which puts its bar back to 0 until
    // CopyProgress next updates it.
    DnDialogClearControls(window);
    ImportScreen(window);
    return accepted;
}

// Sets the range of the disc about to be copied. Counts from "CDROM.ini"
// that cannot describe a range (no bytes, or all discs' bytes not above the
// earlier discs') fall back to a single disc of one byte.
void SetRange(DnImportWindow* window, uint64_t earlier, uint64_t disc, uint64_t all)
{
    if (disc == 0 || all == 0 || earlier >= all) {
        LogMsg(LOG_LEVEL_WARNING, "DnArchive: disc byte counts %llu of %llu after %llu do not describe the discs; using a single disc",
               (unsigned long long)disc, (unsigned long long)all, (unsigned long long)earlier);
        earlier = 0;
        disc = 1;
        all = 1;
    }
    window->earlierBytes = earlier;
    window->discBytes = disc;
    window->allBytes = all;
}

// (copied / to copy x this disc's bytes / all + earlier / all) x 100,
// truncated, at most 100.
uint32_t Percent(uint64_t earlier, uint64_t disc, uint64_t all, uint64_t copied, uint64_t total)
{
    // With 300 bytes on earlier discs, 100 on this one, 400 in all and half of it copied, the
    // value is (0.5 * 100 / 400 + 300 / 400) * 100 = 87.5, shown as 87. An empty copy (total 0)
    // counts as finished. The caller must pass a non-zero all, which SetRange guarantees for the
    // window.
    const double share = total ? double(copied) / double(total) : 1.0;
    const double value = (share * double(disc) / double(all) + double(earlier) / double(all)) * 100.0;
    return value >= 100.0 ? 100u : value <= 0.0 ? 0u : uint32_t(value);
}

uint32_t CopyProgress(void* user, uint64_t copied, uint64_t total)
{
    ED_ASSERT(user);
    DnImportWindow* window = static_cast<DnImportWindow*>(user);
    const uint32_t now = ExeTimeGetMs();
    // The signed difference stays right when the 32-bit millisecond counter wraps. Reports that
    // come sooner than 500 ms after the last update skip the drawing, so a short copy may end
    // without showing its final percent.
    if (int32_t(now - window->lastShown) >= int32_t(kProgressSpacingMs)) {
        uint32_t percent = Percent(window->earlierBytes, window->discBytes, window->allBytes, copied, total);
        DnDialogSetControlData(window, kImportBarId, &percent, sizeof percent);
        window->lastShown = now;
        OsWindowRedraw(window);
        if (g_importHook) g_importHook(percent);
    }
    // The window is pumped on every report, not only on the drawn ones, so it keeps responding
    // between updates; closing it returns 0.
    return OsWindowPump(false) ? 1u : 0u;
}

struct DiscInfo {
    uint32_t discBytes, allBytes, disc, discs, chapter;
};

// Reads this disc's and all discs' bytes, the disc's number and the disc count, and the chapter.
// Afterwards both byte counts are at least 1 and 1 <= disc <= discs: "disc 3 of 2", for example,
// becomes 1 of 1.
DiscInfo ReadDiscInfo(HProfile profile)
{
    DiscInfo info {};
    info.discBytes = ProfileGetUInt(profile, u"CDROM", u"Bytes", 1, 0);
    info.allBytes = ProfileGetUInt(profile, u"CDROM", u"Bytes", 1, 1);
    info.disc = ProfileGetUInt(profile, u"CDROM", u"Disc", 1, 0);
    info.discs = ProfileGetUInt(profile, u"CDROM", u"Disc", 1, 1);
    info.chapter = ProfileGetUInt(profile, u"CDROM", u"Chapter", 0, 0);
    if (info.discBytes == 0 || info.allBytes == 0) {
        LogMsg(LOG_LEVEL_WARNING, "DnArchive: CDROM.ini gives no byte counts (%u, %u); using 1, 1", info.discBytes, info.allBytes);
        info.discBytes = info.allBytes = 1;
    }
    if (info.disc == 0 || info.discs == 0 || info.disc > info.discs) {
        LogMsg(LOG_LEVEL_WARNING, "DnArchive: CDROM.ini gives disc %u of %u; using 1, 1", info.disc, info.discs);
        info.disc = info.discs = 1;
    }
    return info;
}

// Imports every disc; false when the user cancelled.
bool ImportDiscs(DnImportWindow* window, const char16_t* discFolder)
{
    char16_t iniPath[PATH_MAX_CHARS];
    PathMake(iniPath, discFolder, u"../CDROM.ini", PATH_MAX_CHARS);
    // Sums are 64 bits wide, as the 32-bit counts of several discs may add up to more than 32 bits
    // hold.
    uint64_t earlier = 0;
    uint64_t all = 0;
    uint32_t discs = 0;
    uint32_t chapter = 0;
    for (uint32_t e = 1;; ++e) {
        // The right disc: by its number and its chapter.
        DiscInfo info {};
        for (;;) {
            HProfile profile = ProfileCreate();
            bool loaded = ProfileLoad(profile, iniPath) != 0;
            if (loaded) info = ReadDiscInfo(profile);
            HandleClose(profile);
            if (loaded) {
                // The first readable CDROM.ini fixes the byte total and the disc count for the
                // whole import. The chapter is fixed by the first non-zero one, and a disc is
                // accepted only with the expected number and that chapter.
                if (!all && info.allBytes) all = info.allBytes;
                if (!discs) discs = info.discs;
                if (!chapter) chapter = info.chapter;
                if (info.disc == e && info.chapter == chapter) break;
            }
            if (!AskForDisc(window, e)) return false;
        }
        char16_t name[PATH_MAX_CHARS];
        // The first disc's archive has the plain product folder name; later ones add their number,
        // so the second disc's name ends in 2 before ".dat".
        if (e > 1)
            StrPrintfW(name, PATH_MAX_CHARS, u"%s%u", PathGetProductFolder(), e);
        else
            StrCopyW(name, PathGetProductFolder(), PATH_MAX_CHARS);
        PathDefaultExtension(name, name, u".dat", PATH_MAX_CHARS);
        char16_t discPath[PATH_MAX_CHARS];
        PathMake(discPath, discFolder, name, PATH_MAX_CHARS);
        ED_ASSERT(g_archive);
        HArchive disc = nullptr;
        // Opened for reading only and without a repair callback, so a disc's archive never shows
        // the repair window.
        while (!(disc = ArchiveOpen(discPath, FILE_OPEN_READ, nullptr, nullptr))) {
            if (!AskForDisc(window, e)) return false;
        }
        SetRange(window, earlier, info.discBytes, all);
        TArray<ExeArchiveListRecord> list;
        ExeFileListArchive(ArchiveGetFile(disc), &list);
        uint32_t cancelled = 0;
        if (list.count) ExeFileCopyArchive(ArchiveGetFile(disc), g_file, &list, CopyProgress, window, &cancelled);
        // Closed before the cancel test so that both ways out release the disc's archive.
        HandleClose(disc);
        if (cancelled) return false;
        // The chapter is recorded only once the last disc has been copied; a cancelled import
        // leaves it alone.
        if (e >= discs) {
            InSetChapter(chapter);
            return true;
        }
        // The next disc's bar starts where this one ended: after 300 of 400 bytes, at 75 percent.
        earlier += info.discBytes;
    }
}

} // namespace

uint32_t DnArchiveOpen(uint32_t create)
{
    std::lock_guard<std::mutex> hold(g_lock);
    // Counted before anything can fail, so a caller that got 0 still owes a DnArchiveClose. With
    // create 0 the result is 1 even though no archive may be open; a later call with create set
    // opens it.
    ++g_refs;
    if (g_archive || !create) return 1;
    char16_t path[PATH_MAX_CHARS];
    ArchivePath(path);
    HArchive archive = nullptr;
    for (uint32_t attempt = 0; attempt < kOpenAttempts; ++attempt) {
        uint32_t injected = g_failOpens.load();
        // Uses up one injected failure per attempt. If the count changed since it was loaded, the
        // exchange fails and a real opening is made.
        if (injected && g_failOpens.compare_exchange_strong(injected, injected - 1)) {
            archive = nullptr;
        } else {
            archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, RepairProgress);
        }
        if (archive) break;
        // Ten failed attempts hold the caller, and g_lock, for at least five seconds.
        ExeSleep(kOpenRetryMs);
    }
    if (!archive) {
        char narrowPath[PATH_MAX_CHARS * 2];
        OsStrToAnsi(narrowPath, path, int32_t(sizeof narrowPath));
        char text[520];
        StrPrintf(text, sizeof text, ConstGetTxtEmb(kTextOpenFailed), path);
        LogMsg(LOG_LEVEL_WARNING, "DnArchive: cannot open %s", narrowPath);
        DnErrorShow(text);
        return 0;
    }
    // The archive keeps the user's own permissions: it holds programs and
    // data the client trusts, so it is not opened up to every user.
    ArchiveSetDefault(archive);
    g_archive = archive;
    g_file = ArchiveGetFile(archive);
    return 1;
}

void DnArchiveClose()
{
    std::lock_guard<std::mutex> hold(g_lock);
    ED_ASSERT(g_refs > 0);
    if (--g_refs) return;
    if (g_archive) {
        // Switched on first so that changes held back by DnArchiveSetAutoCommit(0) are committed.
        // The default archive is then withdrawn before the handle closes, so the file layer is not
        // left with a closed one.
        ArchiveSetAutoCommit(g_archive, true);
        ArchiveSetDefault(nullptr);
        HandleClose(g_archive);
    }
    g_archive = nullptr;
    g_file = nullptr;
}

void DnArchiveSetAutoCommit(uint32_t flag)
{
    ED_ASSERT(g_archive);
    ED_ASSERT(g_refs > 0);
    ArchiveSetAutoCommit(g_archive, flag != 0);
}

// The pointer is borrowed: it ends with the last DnArchiveClose, so the caller must hold a
// reference while using it.
ExeFileArchive* DnArchiveGetFile()
{
    ED_ASSERT(g_archive);
    ED_ASSERT(g_file);
    return g_file;
}

uint32_t DnArchiveImport()
{
    char16_t discFolder[PATH_MAX_CHARS];
    InGetDiscPath(discFolder, PATH_MAX_CHARS);
    if (!discFolder[0]) return 1;
    DnImportWindow window;
    // Set back by one full spacing so that the first copy report is drawn at once.
    window.lastShown = ExeTimeGetMs() - kProgressSpacingMs;
    DnDialogInit(&window, DN_WINDOW_TITLE, DN_WINDOW_SIZE, true);
    ImportScreen(&window);
    const bool done = ImportDiscs(&window, discFolder);
    DnDialogDestroy(&window);
    return done ? 1u : 0u;
}

void DnArchiveTestSetPath(const char16_t* path)
{
    if (path)
        StrCopyW(g_testPath, path, PATH_MAX_CHARS);
    else
        g_testPath[0] = 0;
}

uint32_t DnArchiveTestRefs()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_refs;
}

uint32_t DnArchiveTestFailOpens(uint32_t count)
{
    return g_failOpens.exchange(count);
}

void DnArchiveTestOnRepair(void (*hook)(uint32_t, uint32_t, uint32_t))
{
    g_repairHook = hook;
}

void DnArchiveTestOnImport(void (*hook)(uint32_t))
{
    g_importHook = hook;
}

void DnArchiveTestOnPrompt(void (*hook)(uint32_t, HHostWnd))
{
    g_promptHook = hook;
}

bool DnArchiveTestRepairWindow()
{
    // Takes no lock, so a repair hook can call it while DnArchiveOpen holds g_lock.
    return g_repair != nullptr;
}

uint32_t DnArchiveTestPercent(uint64_t earlier, uint64_t disc, uint64_t all, uint64_t copied, uint64_t total)
{
    return Percent(earlier, disc, all, copied, total);
}
