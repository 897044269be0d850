// JPEG encoding on libjpeg-turbo. libjpeg reports errors through a callback
// that must not return: it jumps back to the encode call, which then cleans
// up and fails. Nothing with a destructor lives between setjmp and longjmp.

#include "Host/HostJpeg.h"

#include <atomic>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

namespace {

// Read only by HostJpegStartup; an encode doesn't look at it.
std::atomic<bool> g_fail{false};

constexpr size_t kBufferBytes = 65536;

// base must stay the first member: the library knows only a pointer to it, and OnError casts that
// pointer back to reach jump.
struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

struct Destination {
    jpeg_destination_mgr base;
    IHostJpegStream* stream;
    JOCTET buffer[kBufferBytes];
};

void OnError(j_common_ptr info)
{
    longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Drops warnings and trace messages, which the library's default handler would count or print to
// stderr.
void OnMessage(j_common_ptr, int) {}

void InitDestination(j_compress_ptr info)
{
    Destination* d = reinterpret_cast<Destination*>(info->dest);
    d->base.next_output_byte = d->buffer;
    d->base.free_in_buffer = kBufferBytes;
}

// Hands the buffered bytes to the stream and makes the whole buffer free again. A short write
// counts as a failure; ERREXIT then leaves through OnError and doesn't return here.
void Flush(j_compress_ptr info, size_t bytes)
{
    Destination* d = reinterpret_cast<Destination*>(info->dest);
    uint32_t written = 0;
    if (bytes > 0 && (d->stream->Write(d->buffer, static_cast<uint32_t>(bytes), &written) != 0 || written != bytes))
        ERREXIT(info, JERR_FILE_WRITE);
    InitDestination(info);
}

boolean EmptyBuffer(j_compress_ptr info)
{
    // The library calls this with the buffer full, and free_in_buffer may be stale then, so the
    // whole buffer is written.
    Flush(info, kBufferBytes);
    return TRUE;
}

void TermDestination(j_compress_ptr info)
{
    Destination* d = reinterpret_cast<Destination*>(info->dest);
    // Only the used part is left to write: with 65000 bytes free, 65536 - 65000 = 536.
    Flush(info, kBufferBytes - d->base.free_in_buffer);
}

} // namespace

bool HostJpegStartup()
{
    if (g_fail.load())
        return false;
    // Making (and dropping) a compressor shows that the library is usable.
    ErrorManager error;
    jpeg_compress_struct info;
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = OnError;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

bool HostJpegEncodeBgrx(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride, int quality,
                        IHostJpegStream* stream)
{
    if (width == 0 || height == 0 || width > 65535 || height > 65535)
        return false;
    ErrorManager error;
    jpeg_compress_struct info;
    Destination* dest = new Destination;
    dest->base.init_destination = InitDestination;
    dest->base.empty_output_buffer = EmptyBuffer;
    dest->base.term_destination = TermDestination;
    dest->stream = stream;
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = OnError;
    error.base.emit_message = OnMessage;
    // Set before the first library call that can fail. dest isn't changed after this point, so its
    // value still holds after the jump.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        delete dest;
        return false;
    }
    jpeg_create_compress(&info);
    info.dest = &dest->base;
    info.image_width = width;
    info.image_height = height;
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    // Needs in_color_space set first, and resets the quality, so jpeg_set_quality must follow.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // The cast keeps the offset from wrapping at 32 bits: row 40000 at stride 160000 starts at
        // byte 6400000000.
        JSAMPROW row = const_cast<JSAMPROW>(pixels + static_cast<size_t>(info.next_scanline) * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Writes the last bytes through TermDestination, so it can still fail and jump; dest must live
    // until it returns.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    delete dest;
    return true;
}

void HostJpegSetFailure(bool fail)
{
    g_fail.store(fail);
}
