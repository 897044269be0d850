// FrForm: form files and the form registry, the binding of frames to form
// entries, and the placement and size of a bound frame.
//
// A form file is a profile file (UTF-16 with the byte-order mark): each
// section is one form named by the section; "DefSize" gives its design size
// (width, height) and every other key is one control:
//   name = x, y, width, height, anchors (B L R T S), default width, default height
// Positions are kept as signed and sizes as unsigned 16-bit values (larger
// numbers are cut to 16 bits). Forms and control keys are known by StrHashIW
// of their names only.
//
// Invariants:
// - The form table is sorted by name hash, ascending, one form per hash.
// - A form's entries are contiguous in the entry table, in file or
//   definition order; entries are never removed, so an entry index held by a
//   frame stays valid (FrFormsClear, used when no frame is left, excepted).
// - The entry table holds at most 65535 entries, so every first index and
//   count fits the form record's 16 bits; a file with more controls is loaded
//   up to the limit and the rest is logged and dropped.
//
// Form files come from the archive or from disk, so nothing in them reaches
// an assertion: bad numbers are the profile's to log, collisions and missing
// design sizes are logged here, and what is valid is loaded.
//
// Main event context's thread only.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/FrInt.h"

namespace {

// One form of the registry.
struct FrForm {
    uint32_t hash;        // StrHashIW of the name
    uint16_t width;       // design size
    uint16_t height;
    uint16_t first;       // index of its first entry
    uint16_t count;       // number of its entries
};
static_assert(sizeof(FrForm) == 12);

// One control of a form.
struct FrFormEntry {
    uint32_t key;         // name hash of the control, or its child id (FR_FORM_BY_ID)
    uint32_t form;        // the form's name hash
    uint32_t flags;       // FR_FORM_* bits
    int16_t x;
    int16_t y;
    uint16_t width;
    uint16_t height;
    uint16_t defWidth;
    uint16_t defHeight;
};
static_assert(sizeof(FrFormEntry) == 24);

constexpr uint32_t kMaxEntries = 0xFFFF;
constexpr uint32_t kHorizontal = FR_FORM_LEFT | FR_FORM_RIGHT;
constexpr uint32_t kVertical = FR_FORM_TOP | FR_FORM_BOTTOM;

struct FrFormGlobals {
    TArray<FrForm> forms{21};
    TArray<FrFormEntry> entries{10};
};

FrFormGlobals& G()
{
    static FrFormGlobals* globals = new FrFormGlobals();
    return *globals;
}

// The index of the first form whose hash is not below hash.
uint32_t LowerBound(uint32_t hash)
{
    const TArray<FrForm>& forms = G().forms;
    const FrForm* const at =
        std::lower_bound(forms.begin(), forms.end(), hash, [](const FrForm& f, uint32_t h) { return f.hash < h; });
    return static_cast<uint32_t>(at - forms.begin());
}

FrForm* FindForm(uint32_t hash)
{
    TArray<FrForm>& forms = G().forms;
    const uint32_t i = LowerBound(hash);
    return i < forms.Count() && forms[i].hash == hash ? &forms[i] : nullptr;
}

// Inserts a form at its sorted place (its hash must be new).
FrForm* InsertForm(uint32_t hash, uint32_t width, uint32_t height)
{
    TArray<FrForm>& forms = G().forms;
    const uint32_t at = LowerBound(hash);
    const uint32_t count = forms.Count();
    forms.Grow(count + 1, count + 1);
    if (at < count) forms.MoveRange(at + 1, at, count - at);
    forms[at] = FrForm {hash, static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                        static_cast<uint16_t>(G().entries.Count()), 0};
    return &forms[at];
}

const FrFormEntry* EntryOf(const CFrame* frame)
{
    const int32_t index = frame->form.entry;
    if (index < 0) return nullptr;
    ED_ASSERT_MSG(static_cast<uint32_t>(index) < G().entries.Count(), "form entry index out of range");
    return &G().entries[static_cast<uint32_t>(index)];
}

const FrForm* FormOf(const FrFormEntry* entry)
{
    const FrForm* const form = FindForm(entry->form);
    ED_ASSERT_MSG(form != nullptr, "form entry of an unregistered form");
    return form;
}

// The size a bound frame is placed in: its parent's, or the screen's for S.
void PlacementSize(const FrFormEntry* entry, const int32_t* parentSize, int64_t* out)
{
    if ((entry->flags & FR_FORM_SCREEN) != 0) {
        float screen[2];
        FrGetScreenSize(screen);
        out[0] = std::lrint(screen[0]);
        out[1] = std::lrint(screen[1]);
    } else {
        out[0] = parentSize[0];
        out[1] = parentSize[1];
    }
}

int32_t ToInt32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// One axis of the position: near anchor, far anchor, or centred (halves
// dropping their remainder).
int64_t PlaceAxis(bool nearSet, bool farSet, int64_t pos, int64_t size, int64_t parent, int64_t design,
                  int64_t frame)
{
    if (nearSet) return pos;
    if (farSet) return pos + size + (parent - design) - frame;
    return pos + size / 2 + parent / 2 - design / 2 - frame / 2;
}

// One dimension of the size: stretched with both anchors when non-zero.
int32_t SizeAxis(bool both, int64_t size, int64_t parent, int64_t design)
{
    if (both && size != 0) return ToInt32(std::max<int64_t>(1, size + parent - design));
    return ToInt32(size);
}

// The anchor letters of field 4.
uint32_t ParseAnchors(const char16_t* text)
{
    uint32_t flags = 0;
    for (const char16_t* c = text; *c != 0; ++c) {
        switch (*c | 0x20) {
        case u'b': flags |= FR_FORM_BOTTOM; break;
        case u'l': flags |= FR_FORM_LEFT; break;
        case u'r': flags |= FR_FORM_RIGHT; break;
        case u't': flags |= FR_FORM_TOP; break;
        case u's': flags |= FR_FORM_SCREEN; break;
        default: break;
        }
    }
    return flags;
}

// The keys of one section appended as the entries of its form.
void LoadControls(HProfile profile, const char16_t* section, uint32_t formHash)
{
    FrFormGlobals& g = G();
    const uint32_t first = g.entries.Count();
    const FrForm* form = FindForm(formHash);
    const uint32_t designWidth = form->width;
    const uint32_t designHeight = form->height;
    bool full = false;
    const HProfKeyEnum keys = ProfileKeyEnumOpen(profile, section);
    while (const char16_t* key = ProfileKeyEnumNext(keys)) {
        if (StrCmpNIW(key, u"DefSize") == 0) continue;
        const uint32_t hash = StrHashIW(key);
        bool taken = false;
        for (uint32_t i = first; i < g.entries.Count() && !taken; ++i) taken = g.entries[i].key == hash;
        if (taken) {
            LogMsgW(LOG_LEVEL_ERROR, u"Frame: Control key '%s' in form '%s' hashes to the same value as another key in the same section.",
                    key, section);
            continue;
        }
        if (g.entries.Count() >= kMaxEntries) {
            if (!full) LogMsgW(LOG_LEVEL_ERROR, u"Frame: Form '%s' has more controls than the form table holds; the rest is dropped.",
                               section);
            full = true;
            continue;
        }
        FrFormEntry entry;
        entry.key = hash;
        entry.form = formHash;
        entry.flags = ParseAnchors(ProfileGetString(profile, section, key, u"", 4));
        entry.x = static_cast<int16_t>(ProfileGetInt(profile, section, key, 0, 0));
        entry.y = static_cast<int16_t>(ProfileGetInt(profile, section, key, 0, 1));
        entry.width = static_cast<uint16_t>(ProfileGetUInt(profile, section, key, 0, 2));
        entry.height = static_cast<uint16_t>(ProfileGetUInt(profile, section, key, 0, 3));
        entry.defWidth = static_cast<uint16_t>(ProfileGetUInt(profile, section, key, 0, 5));
        entry.defHeight = static_cast<uint16_t>(ProfileGetUInt(profile, section, key, 0, 6));
        g.entries.Add(entry);
        if ((entry.flags & FR_FORM_SCREEN) == 0) {
            if ((entry.flags & kHorizontal) != FR_FORM_LEFT && designWidth == 0)
                LogMsgW(LOG_LEVEL_ERROR, u"Control '%s' in form '%s' requires a non-zero 'DefSize' width value", key, section);
            if ((entry.flags & kVertical) != FR_FORM_TOP && designHeight == 0)
                LogMsgW(LOG_LEVEL_ERROR, u"Control '%s' in form '%s' requires a non-zero 'DefSize' height value", key, section);
        }
    }
    HandleClose(keys);
    FindForm(formHash)->count = static_cast<uint16_t>(g.entries.Count() - first);
}

void LogLoadFailure(const char16_t* path)
{
    if (const uint32_t id = FileNameToId(path))
        LogMsgW(LOG_LEVEL_ERROR, u"Frame: Failed to load form file %#08x", id);
    else
        LogMsgW(LOG_LEVEL_ERROR, u"Frame: Failed to load form file %s", path);
}

} // namespace

// Loading --------------------------------------------------------------------------------------

void FrLoadFormFile(const char16_t* path)
{
    ED_ASSERT(path != nullptr);
    // The file's bytes go to the profile as they are stored: a form file is
    // UTF-16 with the byte-order mark, and anything else is not one (the
    // profile logs it and yields no section).
    HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    uint32_t size = 0;
    const void* data = file != nullptr ? FileLoad(file, &size) : nullptr;
    if (data == nullptr) {
        LogLoadFailure(path);
        if (file != nullptr) HandleClose(file);
        return;
    }
    std::vector<char16_t> text(size / sizeof(char16_t));
    if (!text.empty()) std::memcpy(text.data(), data, text.size() * sizeof(char16_t));
    FileUnload(file, data);
    HandleClose(file);
    const HProfile profile = ProfileCreate();
    ProfileParse(profile, text.data(), static_cast<uint32_t>(text.size()));
    FrLoadFormProfile(profile);
    HandleClose(profile);
}

void FrLoadFormProfile(HHandle profile)
{
    ED_ASSERT(profile != nullptr);
    const HProfSectionEnum sections = ProfileSectionEnumOpen(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sections)) {
        const uint32_t hash = StrHashIW(section);
        if (FindForm(hash) != nullptr) {
            LogMsgW(LOG_LEVEL_ERROR, u"Frame: Form '%s' hashes to same value as an existing form.", section);
            continue;
        }
        InsertForm(hash, ProfileGetUInt(profile, section, u"DefSize", 0, 0),
                   ProfileGetUInt(profile, section, u"DefSize", 0, 1));
        LoadControls(profile, section, hash);
    }
    HandleClose(sections);
}

void FrFormsClear()
{
    FrFormGlobals& g = G();
    g.forms.Free();
    g.entries.Free();
}

// Defining and applying ------------------------------------------------------------------------------

uint32_t FrDefineForm(HFrame frame, const char16_t* name, const uint32_t* designSize, uint32_t count,
                      const FrFormControlDef* controls)
{
    ED_ASSERT(name != nullptr && designSize != nullptr && controls != nullptr);
    ED_ASSERT_MSG(count != 0, "FrDefineForm: no controls");
    FrFormGlobals& g = G();
    const uint32_t hash = StrHashIW(name);
    if (FindForm(hash) == nullptr) {
        ED_ASSERT_MSG(count <= kMaxEntries - g.entries.Count(), "FrDefineForm: the form table is full");
        FrForm* const form = InsertForm(hash, designSize[0], designSize[1]);
        form->count = static_cast<uint16_t>(count);
        for (uint32_t i = 0; i < count; ++i) {
            const FrFormControlDef& c = controls[i];
            g.entries.Add(FrFormEntry {static_cast<uint32_t>(c.childId), hash, c.anchors | FR_FORM_BY_ID,
                                       static_cast<int16_t>(c.x), static_cast<int16_t>(c.y),
                                       static_cast<uint16_t>(c.width), static_cast<uint16_t>(c.height),
                                       static_cast<uint16_t>(c.defWidth), static_cast<uint16_t>(c.defHeight)});
        }
    }
    return FrApplyForm(frame, name);
}

uint32_t FrApplyForm(HFrame frame, const char16_t* name)
{
    ED_ASSERT(name != nullptr);
    CFrame* const record = FrResolveOrRoot(frame);
    const FrForm* const form = FindForm(StrHashIW(name));
    if (form == nullptr) return 0;
    record->form.applied = form->hash;
    const uint32_t first = form->first;
    const uint32_t end = first + form->count;
    for (uint32_t i = first; i < end; ++i) {
        const FrFormEntry& entry = G().entries[i];
        CFrame* child = nullptr;
        if ((entry.flags & FR_FORM_BY_ID) != 0)
            child = FrLookup(FrGetChildById(FrHandleOf(record), static_cast<int32_t>(entry.key)));
        else
            child = FrFindChildByName(record, entry.key);
        if (child == nullptr) continue;
        child->form.entry = static_cast<int32_t>(i);
        FrRectQueue(child);
    }
    return end;
}

// The binding, for the layout ------------------------------------------------------------------------

void FrFormInit(CFrame* frame)
{
    frame->form.entry = -1;
    frame->form.applied = FR_FORM_NONE;
}

void FrFormGetDesignSize(const CFrame* frame, int32_t* out)
{
    out[0] = 0;
    out[1] = 0;
    if (frame->form.applied == FR_FORM_NONE) return;
    const FrForm* const form = FindForm(frame->form.applied);
    ED_ASSERT_MSG(form != nullptr, "design size of an unregistered form");
    out[0] = form->width;
    out[1] = form->height;
}

void FrFormGetEntryDefSize(const CFrame* frame, int32_t* out)
{
    const FrFormEntry* const entry = EntryOf(frame);
    out[0] = entry != nullptr ? entry->defWidth : 0;
    out[1] = entry != nullptr ? entry->defHeight : 0;
}

bool FrFormGetEntrySize(const CFrame* frame, const int32_t* parentSize, int32_t* out)
{
    const FrFormEntry* const entry = EntryOf(frame);
    if (entry == nullptr) return false;
    const FrForm* const form = FormOf(entry);
    int64_t parent[2];
    PlacementSize(entry, parentSize, parent);
    out[0] = SizeAxis((entry->flags & kHorizontal) == kHorizontal, entry->width, parent[0], form->width);
    out[1] = SizeAxis((entry->flags & kVertical) == kVertical, entry->height, parent[1], form->height);
    return true;
}

bool FrFormGetEntryPos(const CFrame* frame, const int32_t* parentSize, const int32_t* parentPos,
                       const int32_t* frameSize, int32_t* out)
{
    const FrFormEntry* const entry = EntryOf(frame);
    if (entry == nullptr) return false;
    const FrForm* const form = FormOf(entry);
    int64_t parent[2];
    PlacementSize(entry, parentSize, parent);
    const uint32_t f = entry->flags;
    int64_t x = PlaceAxis((f & FR_FORM_LEFT) != 0, (f & FR_FORM_RIGHT) != 0, entry->x, entry->width, parent[0],
                          form->width, frameSize[0]);
    int64_t y = PlaceAxis((f & FR_FORM_TOP) != 0, (f & FR_FORM_BOTTOM) != 0, entry->y, entry->height, parent[1],
                          form->height, frameSize[1]);
    if ((f & FR_FORM_SCREEN) != 0) {
        x -= parentPos[0];
        y -= parentPos[1];
    }
    out[0] = ToInt32(x);
    out[1] = ToInt32(y);
    return true;
}
