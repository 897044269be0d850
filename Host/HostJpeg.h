// JPEG encoding. Stands for GDI+'s JPEG image encoder (GdiplusStartup,
// GdipGetImageEncoders, GdipCreateBitmapFromScan0, GdipSaveImageToStream):
// an image of B, G, R, X bytes per pixel is encoded at a given quality and
// the file's bytes go to a stream whose only operation is Write.
//
// Differences from Windows: libjpeg-turbo does the encoding (baseline, 4:2:0
// chroma subsampling, JFIF header), there is no bitmap object and no encoder
// list; start-up only checks that an encoder can be made. A failure switch
// makes the start-up fail, so a caller's path for a machine without the
// encoder can be tested.
#pragma once

#include <cstdint>

// The output stream of an encode (stands for the COM stream's Write).
class IHostJpegStream {
public:
    // Appends bytes; stores the count written when written is not null.
    // Returns 0 on success, anything else fails the encode.
    virtual int32_t Write(const void* data, uint32_t bytes, uint32_t* written) = 0;

protected:
    ~IHostJpegStream() = default;
};

// Starts the encoder (stands for GdiplusStartup and finding the JPEG encoder).
// False when no encoder is usable. Thread-safe; the caller starts it once.
bool HostJpegStartup();
// Encodes width x height pixels of B, G, R, X bytes, rows `stride` bytes
// apart, at quality 1-100 into the stream. Both sides must be 1..65535.
// False when the encoder or the stream failed (the stream may hold part of a
// file then). Thread-safe; needs a successful HostJpegStartup.
bool HostJpegEncodeBgrx(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride, int quality,
                        IHostJpegStream* stream);
// Tests: while on, HostJpegStartup fails.
void HostJpegSetFailure(bool fail);
