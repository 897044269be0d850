// JPEG image files. The process has one encoder, started by the first save
// under std::call_once (so concurrent first saves start it exactly once); a
// failed start leaves it unusable for the rest of the process.

#include "Engine/Img/ImgJpeg.h"

#include <mutex>

#include "Base/rtl/Array.h"
#include "Host/HostJpeg.h"

namespace {

constexpr int kQuality = 95;

// The process's one encoder.
class CJpegEncoder {
public:
    bool Usable()
    {
        std::call_once(started_, [this] { usable_ = HostJpegStartup(); });
        return usable_;
    }

private:
    std::once_flag started_;
    bool usable_ = false;
};

CJpegEncoder g_encoder;

// The encoder's output stream over the output byte Array of one save.
class CArrayStream final : public IHostJpegStream {
public:
    explicit CArrayStream(Array* out) : out_(out) {}

    int32_t Write(const void* data, uint32_t bytes, uint32_t* written) override
    {
        ArrayAppend(out_, 1, data, bytes);
        if (written)
            *written = bytes;
        return 0;
    }

private:
    Array* out_;
};

} // namespace

bool ImgJpegSave(const uint8_t* const* levels, const uint32_t*, ImgFormat format, const ImgSize* size,
                 uint32_t levelCount, Array* out)
{
    if (format != IMG_FORMAT_XRGB_8888 || levelCount != 1 || size->width == 0 || size->height == 0)
        return false;
    if (!g_encoder.Usable())
        return false;
    const uint32_t count = out->count;
    CArrayStream stream(out);
    if (HostJpegEncodeBgrx(levels[0], size->width, size->height, 4 * size->width, kQuality, &stream))
        return true;
    ArrayShrinkCount(out, count);   // no part of a failed file stays behind
    return false;
}
