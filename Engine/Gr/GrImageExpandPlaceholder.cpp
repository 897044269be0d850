// Placeholder of GrImageExpandAtex until the engine's image calls are built
// (GrImageLoad and the rest are placeholders too, so the image library's
// ImgAtexBloat cannot run yet). It logs once and reports success without
// output: the download service then stores a texture as it came (a failure
// would make it fetch such files again for ever). Declared, for the one
// caller it has, in Products/Kv/Content/DnBloat.h.
#include <atomic>
#include <cstdint>

#include "Base/rtl/Log.h"
#include "Engine/Img/ImgAtex.h"

uint32_t GrImageExpandAtex(uint32_t dataSize, const uint8_t* data, Array* output, ImgAtexBloatState** state);

uint32_t GrImageExpandAtex(uint32_t, const uint8_t*, Array*, ImgAtexBloatState**)
{
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        LogMsg(1, "GrImage: texture expansion not available yet");
    return 1;
}
