// The tabard design cache, the tabard image control and the slider skin.
#include "Products/Kv/UiCtl/UiTabard.h"

#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/ModelComposite.h"
#include "Products/Kv/State/GuCliApi.h"
#include "Products/Kv/UiCtl/UiCtlArt.h"

namespace {

using Key = std::array<uint32_t, 9>;

// Lets equal tabard designs share one id and one material, shows them in an image control, and
// gives the engine slider its look. The control packs its style bits and cape words into a design
// and acquires an id for it; the material is built when the content is first drawn and then kept
// in the entry for the other holders of that id. An entry owns its material handle. Every acquire
// needs one release, and the last release closes the material and frees the id. Shutdown drops the
// entries whatever their counts, so it belongs after the last use of any id.
struct Entry {
    Key key{};
    uint32_t count = 0;
    HGrMaterial material = nullptr;
    bool used = false;
};

// The cache: entries by id (id 0 reserved), the ids of the records, and the
// freed ids (reused last-in first-out).
struct Cache {
    std::vector<Entry> entries{Entry{}};
    // Holds only ids in use, since the last release erases the key; its size is therefore the
    // count that UiTabardCount returns.
    std::map<Key, uint32_t> ids;
    std::vector<uint32_t> freed;
};

Cache& C()
{
    static Cache cache;
    return cache;
}

Key KeyOf(const UiTabardDesign* design)
{
    Key key{};
    // All nine words take part in the comparison, so a caller has to zero the words it does not
    // use, or equal designs get different ids.
    std::memcpy(key.data(), design->words, sizeof key);
    return key;
}

// The result points into the entries vector, so it must not be kept across a UiTabardAcquire,
// which may grow the vector and move its entries.
Entry* Used(uint32_t id, const char* what)
{
    Cache& c = C();
    // The order matters: the range is tested before the entry is read. A freed id is still in
    // range, and only its used flag tells it from a live one.
    const bool ok = id != 0 && id < c.entries.size() && c.entries[id].used;
    ED_ASSERT_MSG(ok, what);
    return ok ? &c.entries[id] : nullptr;
}

constexpr uint32_t kLayerImage = 5;
// This is the bit of the layer above, 1 << 5 = 0x20, so the two constants have to change together.
constexpr uint32_t kLayerBit = 0x20;
constexpr uint32_t kCapeTexels = 64;
constexpr uint32_t kOpBlend = 7;

// Builds the material of a design: the dyed cape, and with the overlay flag
// a second stage, dropped when the device cannot prepare it.
HGrMaterial BuildMaterial(const UiTabardDesign& d)
{
    const uint32_t flags = d.words[1];
    // The cape data start at word 2; a null pointer stands for the default tabard.
    const uint32_t* const cape = (flags & UI_TABARD_DEFAULT) != 0 ? nullptr : d.words + 2;
    const HGrTexture dyed = CompositeDyeTexture(kCapeTexels, (flags & UI_TABARD_STYLE_2048) == 0 ? 1 : 0, cape,
                                                d.words[0]);
    if (dyed == nullptr) return nullptr;
    GrTextureUnpack(dyed, 1);
    HGrMaterial material = nullptr;
    if ((flags & UI_TABARD_OVERLAY) != 0) {
        const UiCtlArtName name(UI_TABARD_ART_OVERLAY);
        const HGrTexture overlay = GrTextureLoad(name.text, 0);
        if (overlay != nullptr) {
            const HGrTexture textures[2] = {dyed, overlay};
            const uint32_t ops[2] = {kOpBlend, kOpBlend};
            material = GrMaterialCreate(2, textures, ops, nullptr, nullptr, nullptr, 0, 0);
            HandleClose(overlay);
            // A material can be created and still not be ready. Closing it and setting null sends
            // the flow into the single-stage case below.
            if (material != nullptr && GrMaterialIsReady(material) == 0) {
                HandleClose(material);
                material = nullptr;
            }
        }
    }
    // Material is null here without the overlay flag, when the overlay texture did not load, or
    // when the two-stage material failed. In each case the plain dyed cape is tried.
    if (material == nullptr) {
        const uint32_t op = kOpBlend;
        material = GrMaterialCreate(1, &dyed, &op, nullptr, nullptr, nullptr, 0, 0);
    }
    HandleClose(dyed);
    return material;
}

// The tabard image control ------------------------------------------------------------------

class Tabard : public CtlInstanceOps {
public:
    // The cache id on which this control holds one reference, or 0 for none.
    uint32_t id = 0;
    // Set when attaching found a design; the design is applied only at FR_MSG_CREATED, after the
    // base has handled that message.
    bool haveArg = false;
    UiTabardSet arg{};
    // A copy of the creation argument's cape words. arg.cape points here, so the caller's array
    // need not outlive the attach.
    uint32_t cape[UI_TABARD_CAPE_WORDS] = {};

    static void ClassInfo(FrClassInfo* info) { info->base = CtlDefProc; }

    void OnAttach(const uintptr_t* param) override
    {
        // The parameter points to a word that holds the address of the UiTabardSet, hence the two
        // steps.
        const auto* set = param != nullptr ? reinterpret_cast<const UiTabardSet*>(*param) : nullptr;
        if (set == nullptr) return;
        haveArg = true;
        arg.value = set->value;
        if (set->cape != nullptr) {
            std::memcpy(cape, set->cape, sizeof cape);
            arg.cape = cape;
        }
    }

    void OnDetach() override
    {
        if (id != 0) UiTabardRelease(id);
        id = 0;
    }

    bool OnMessage(const FrMsgRecord* record, uintptr_t a, void* out, uint32_t* result)
    {
        switch (record->message) {
        case FR_MSG_CREATED:
            *result = FrCallBaseProc(record, a, out);
            // The frame may be gone once the base has run, so nothing more is done with it in that
            // case.
            if (FrIsValid(frame) == 0) return true;
            // The own-guild style wins over a creation argument, which is then ignored.
            if ((record->style & UI_TABARD_OWN_GUILD) != 0) {
                FrRegisterMsg(frame, UI_TABARD_MSG_GUILD_CHANGED);
                OwnGuild(record->style);
            } else if (haveArg) {
                Set(record->style, &arg);
            }
            FrSetMouseFlags(frame, 0, 0xFFFFFFFF);
            return true;
        case UI_TABARD_MSG_SET:
            Set(record->style, reinterpret_cast<const UiTabardSet*>(a));
            *result = 0;
            return true;
        case UI_TABARD_MSG_GUILD_CHANGED:
            OwnGuild(record->style);
            *result = 0;
            return true;
        case FR_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrMeasureMsg*>(a);
            if (m != nullptr && m->size != nullptr) UiTabardMeasure(m->width, m->height, m->size);
            *result = 0;
            return true;
        }
        default: return false;
        }
    }

    void OnBuildContent(uintptr_t a) override
    {
        const auto* build = reinterpret_cast<const FrBuildRecord*>(a);
        if (build == nullptr || (build->layers & kLayerBit) == 0 || id == 0) return;
        // Both ways leave one local handle to close at the end: a duplicate from the cache, or the
        // new material, of which the cache keeps its own duplicate. A failed build stores nothing,
        // so the next content build tries again.
        HGrMaterial material = UiTabardGetMaterial(id);
        if (material == nullptr) {
            material = BuildMaterial(*UiTabardGetDesign(id));
            if (material == nullptr) return;
            UiTabardSetMaterial(id, material);
        }
        float rect[4];
        UiTabardImageRect(build->width, build->height, rect);
        // The texture is stored upside down: v runs from 1 to 0.
        const float uvOrigin[2] = {0, 1}, uvExtent[2] = {1, -1};
        // The extent goes before the origin in this call. Both are arrays of two floats, so the
        // compiler would not notice a swap.
        FrAddImage(frame, rect, material, uvExtent, uvOrigin, kLayerImage, nullptr);
        HandleClose(material);
    }

private:
    void OwnGuild(uint32_t style)
    {
        const uint32_t* const own = GuCliGetGuildCape(0);
        // Without guild cape data the design shown so far stays as it is.
        if (own == nullptr) return;
        const UiTabardSet set{0, own};
        Set(style, &set);
    }

    void Set(uint32_t style, const UiTabardSet* set)
    {
        ED_ASSERT_MSG(set != nullptr, "UiTabard: no design");
        if (set == nullptr) return;
        UiTabardDesign d{};
        d.words[0] = set->value;
        if (set->cape != nullptr) std::memcpy(d.words + 2, set->cape, UI_TABARD_CAPE_WORDS * 4);
        else d.words[1] |= UI_TABARD_DEFAULT;
        // The style bits become part of the key, so one cape shown with and without the overlay
        // takes two ids and two materials.
        if ((style & UI_TABARD_STYLE_VARIANT) != 0) d.words[1] |= UI_TABARD_STYLE_2048;
        if ((style & UI_TABARD_STYLE_OVERLAY) != 0) d.words[1] |= UI_TABARD_OVERLAY;
        // The new id is acquired before the old one is released. For an unchanged design held only
        // here the count goes 1, 2, 1 and the material survives; the other way round it would
        // reach 0, and the material would be closed and built again.
        const uint32_t next = UiTabardAcquire(&d);
        if (id != 0) UiTabardRelease(id);
        id = next;
        FrInvalidateLayers(frame, kLayerBit);
    }
};

} // namespace

uint32_t UiTabardAcquire(const UiTabardDesign* design)
{
    ED_ASSERT_MSG(design != nullptr, "UiTabardAcquire: no design");
    if (design == nullptr) return 0;
    Cache& c = C();
    const Key key = KeyOf(design);
    auto found = c.ids.find(key);
    uint32_t id = 0;
    if (found != c.ids.end()) {
        id = found->second;
    } else {
        // With ids 1 and 2 in use, releasing 1 and acquiring a new design gives 1 again; the
        // vector grows only when no freed id is left.
        if (!c.freed.empty()) {
            id = c.freed.back();
            c.freed.pop_back();
        } else {
            id = uint32_t(c.entries.size());
            c.entries.emplace_back();
        }
        Entry& e = c.entries[id];
        e = Entry{};
        e.key = key;
        e.used = true;
        c.ids[key] = id;
    }
    // A new entry starts at 0 and becomes 1 here; a design already known just gains one more
    // holder.
    ++c.entries[id].count;
    return id;
}

void UiTabardRelease(uint32_t id)
{
    Entry* const e = Used(id, "UiTabardRelease: id not in use");
    if (e == nullptr) return;
    ED_ASSERT_MSG(e->count > 0, "UiTabardRelease: count already 0");
    if (e->count == 0) return;
    if (--e->count != 0) return;
    Cache& c = C();
    // The key is erased from the map while the entry still holds it; the reset below clears it.
    c.ids.erase(e->key);
    HandleCloseSafe(e->material);
    *e = Entry{};
    c.freed.push_back(id);
}

const UiTabardDesign* UiTabardGetDesign(uint32_t id)
{
    Entry* const e = Used(id, "UiTabardGetDesign: id not in use");
    // The design is the key stored in the entry, nine words in both types. The pointer holds only
    // until the id is freed or an acquire moves the entries.
    return e != nullptr ? reinterpret_cast<const UiTabardDesign*>(e->key.data()) : nullptr;
}

HGrMaterial UiTabardGetMaterial(uint32_t id)
{
    Entry* const e = Used(id, "UiTabardGetMaterial: id not in use");
    return e != nullptr && e->material != nullptr ? HandleDuplicate(e->material) : nullptr;
}

void UiTabardSetMaterial(uint32_t id, HGrMaterial material)
{
    Entry* const e = Used(id, "UiTabardSetMaterial: id not in use");
    if (e == nullptr) return;
    const HGrMaterial old = e->material;
    // The duplicate is taken before the old handle is closed, so passing the very handle already
    // stored works too.
    e->material = material != nullptr ? HandleDuplicate(material) : nullptr;
    HandleCloseSafe(old);
}

uint32_t UiTabardCount() { return uint32_t(C().ids.size()); }

void UiTabardShutdown()
{
    Cache& c = C();
    for (Entry& e : c.entries) HandleCloseSafe(e.material);
    // One empty entry stays as the reserved id 0, which puts the cache back into its starting
    // state.
    c.entries.assign(1, Entry{});
    c.ids.clear();
    c.freed.clear();
}

void UiTabardMeasure(float w, float h, float* size)
{
    float width = w < 64 ? w : 64;
    float height = 2 * width;
    // An offer of 100 x 100 first gives 64 x 128; the height is too large, so the scale 100 / 128
    // brings it to 50 x 100. The second test keeps a height of 0 out of the division.
    if (height > h && height > 0) {
        const float scale = h / height;
        width *= scale;
        height = h;
    }
    size[0] = width;
    size[1] = height;
}

void UiTabardImageRect(float w, float h, float* rect)
{
    // The rectangle is left, top, right, bottom. A frame of 200 x 200 gives {50, 0, 150, 200}, one
    // of 50 x 200 gives {0, 50, 50, 150}. The test of h comes first to avoid dividing by 0.
    if (h > 0 && w / h > 0.5f) {
        const float iw = h / 2;
        rect[0] = (w - iw) / 2;
        rect[1] = 0;
        rect[2] = rect[0] + iw;
        rect[3] = h;
    } else {
        const float ih = 2 * w;
        rect[0] = 0;
        rect[1] = (h - ih) / 2;
        rect[2] = w;
        rect[3] = rect[1] + ih;
    }
}

uint32_t UiTabardProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<Tabard>::Proc(record, arg, out);
}

namespace {

// The front end's slider: the engine slider's metrics, drawn again when it
// is enabled or disabled, its thumb (kind 2) and track (kind 1) in the
// front end's art.
class CSlider : public CtlInstanceOps {
public:
    static void ClassInfo(FrClassInfo* info) { info->base = CtlSliderProc; }
    bool OnMessage(const FrMsgRecord* record, uintptr_t arg, void* out, uint32_t* result)
    {
        *result = 0;
        switch (record->message) {
        case CTL_SLIDER_MSG_METRICS: {
            auto* const metrics = static_cast<float*>(out);
            ED_ASSERT_MSG(metrics != nullptr, "UiSlider: no metrics out");
            if (metrics == nullptr) return true;
            metrics[0] = 16;
            metrics[1] = 32;
            metrics[2] = 32;
            return true;
        }
        case FR_MSG_ENABLE:
            // The redraw is asked for after the base has handled the message, because DrawElement
            // picks its art by the enabled state.
            return CtlAfterBase(record, arg, out, result, [this] { FrInvalidate(frame); });
        case FR_MSG_ELEMENT: {
            const auto* element = reinterpret_cast<const FrElementRecord*>(arg);
            // Returning false leaves the other element kinds to the engine slider.
            if (element == nullptr || (element->kind != 1 && element->kind != 2)) return false;
            DrawElement(element);
            return true;
        }
        default:
            return false;
        }
    }

private:
    void DrawElement(const FrElementRecord* element) const
    {
        const bool enabled = FrIsEnabledTree(frame) != 0;
        // OnMessage lets only kinds 1 and 2 through, so whatever is not the thumb here is the
        // track.
        if (element->kind == 2) {
            UiCtlArtBorder(frame, element->rect, enabled ? UI_SLIDER_ART_THUMB : UI_SLIDER_ART_THUMB_DISABLED, 32, 16,
                           element->layer, element->model);
            return;
        }
        const UiCtlArtName name(enabled ? UI_SLIDER_ART_TRACK : UI_SLIDER_ART_TRACK_DISABLED);
        const uint32_t texSize[2] = {32, 32};
        const float src[2] = {0, 0}, extent[2] = {32, 32};
        FrAddTexture(frame, element->rect, name.text, texSize, src, extent, kOpBlend, 0, element->layer, element->model);
    }
};

} // namespace

uint32_t UiSliderProc(const FrMsgRecord* record, uintptr_t arg, void* out)
{
    return CtlInstance<CSlider>::Proc(record, arg, out);
}
