// ZnModel: the ground-cover model tables: registrations from the chunk's
// model table (with their cluster texture sizes) and, for models placed one
// by one, the footprint, height and visible distance read from the model
// file's shape records.
#include <algorithm>
#include <cstring>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Handle.h"
#include "Engine/Map/ZnInt.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlFile.h"

// The model layer is reached through weak references, as the props reach
// it: a program that does not link the model library (the map's own tests,
// tools) reads no model files, and every model keeps the defaults.
extern decltype(ModelOpenCollisionStream) ModelOpenCollisionStream __attribute__((weak));
extern decltype(ModelReadCollision) ModelReadCollision __attribute__((weak));

void ZnTextureSize(uint32_t code, uint32_t* width, uint32_t* height)
{
    code &= 15;
    *width = 8u << ((code + 1) / 2);
    *height = 8u << (code / 2);
}

void ZnModelsInit(ZnModels* models)
{
    models->regs.clear();
    models->infos.clear();
    models->nextId = 1;
}

void ZnModelsDestroy(ZnModels* models)
{
    ZnModelsInit(models);
}

void ZnModelRegister(ZnModels* models, uint32_t count, const char16_t* const* names, const uint32_t* sizes)
{
    for (uint32_t i = 0; i < count; ++i) {
        std::u16string key = ZnFoldName(names[i]);
        if (models->regs.count(key))
            continue;
        auto reg = std::make_unique<ZnModelReg>();
        reg->name = names[i];
        reg->id = models->nextId++;
        reg->width = sizes[2 * i];
        reg->height = sizes[2 * i + 1];
        models->regs.emplace(std::move(key), std::move(reg));
    }
}

const ZnModelReg* ZnModelFindRegistration(const ZnModels* models, const char16_t* name)
{
    const auto it = models->regs.find(ZnFoldName(name));
    return it == models->regs.end() ? nullptr : it->second.get();
}

ZnModelInfo* ZnModelInfoGet(ZnModels* models, const char16_t* name)
{
    std::u16string key = ZnFoldName(name);
    const auto it = models->infos.find(key);
    if (it != models->infos.end())
        return it->second.get();

    auto info = std::make_unique<ZnModelInfo>();
    info->name = name;
    HFile stream = ModelOpenCollisionStream ? ModelOpenCollisionStream(name, nullptr) : nullptr;
    if (stream) {
        uint32_t flags = 0;
        TArray<ModelCollisionRecord> shapes;
        if (ModelReadCollision)
            ModelReadCollision(stream, &flags, nullptr, nullptr, &shapes);
        HandleClose(stream);
        info->flag = flags & 0x40;
        bool heightSet = false;
        for (uint32_t i = 0; i < shapes.count; ++i) {
            uint32_t type;
            float a, b;
            std::memcpy(&type, shapes[i].bytes, 4);
            std::memcpy(&a, shapes[i].bytes + 4, 4);
            std::memcpy(&b, shapes[i].bytes + 8, 4);
            if (type == 0) {
                if (!heightSet && b != 0.0f) {
                    info->height = b;
                    heightSet = true;
                }
                const float d = std::max(2.0f * a, b) * 5.2083335f * 1.3032253f;
                info->distance = d > 3000.0f ? std::min(d, 16000.0f) : 3000.0f;
            } else if (type == 1) {
                info->footprint = a;
                info->height = b;
            }
        }
    }
    ZnModelInfo* out = info.get();
    models->infos.emplace(std::move(key), std::move(info));
    return out;
}

void ZnModelGetSizes(const ZnModels* models, uint32_t count, const char16_t* const* names, uint32_t* pairs)
{
    for (uint32_t i = 0; i < count; ++i) {
        const ZnModelReg* reg = ZnModelFindRegistration(models, names[i]);
        pairs[2 * i] = reg ? reg->width : 0;
        pairs[2 * i + 1] = reg ? reg->height : 0;
    }
}
