// Helpers of the image and texture tests (see GrTexTestUtil.h).

#include "Engine/Gr/Tests/GrTexTestUtil.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Img/ImgAtex.h"
#include "Engine/Img/ImgBmp.h"
#include "Engine/Img/ImgCalc.h"
#include "Engine/Img/ImgDds.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Img/ImgPcx.h"
#include "Engine/Img/ImgPsd.h"
#include "Engine/Img/ImgTga.h"
#include "Engine/Gr/grint.h"

namespace grtex {

namespace {

// Death tests re-execute the test program: the executive's worker threads,
// which file reads start, must never be forked.
class ThreadsafeDeathTests : public ::testing::Environment {
public:
    // Runs once, before the first test, because the object is registered as a global environment.
    // GoogleTest owns and deletes it, so it must be created with new and never freed here.
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // An assertion outside a death test shows its report.
        EdSetCrashDialogHook(KvReportOnStderr);
    }
};
::testing::Environment* const kThreadsafeDeathTests = ::testing::AddGlobalTestEnvironment(new ThreadsafeDeathTests);

// Guards the captured lines and the flag below, because log lines may arrive on the worker threads
// while a test reads them.
std::mutex g_logLock;
std::vector<std::string> g_lines;
// The sink stays installed for good, and this flag decides whether a line is kept. The state is
// shared, so only one LogCapture may exist at a time: a second one would clear the lines of the
// first and end its capture when it goes.
bool g_capturing = false;

// Reduces the text to ASCII, with a question mark for anything from 128 up, so expected lines must
// be written the same way. The conversion happens before the lock is taken.
void Sink(int32_t, const char16_t* text)
{
    std::string line;
    for (const char16_t* p = text; *p; ++p)
        line += *p < 128 ? char(*p) : '?';
    std::lock_guard<std::mutex> lock(g_logLock);
    if (g_capturing)
        g_lines.push_back(line);
}

// Sleeps between polls of a condition that another thread makes true.
void Pause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

LogCapture::LogCapture()
{
    std::lock_guard<std::mutex> lock(g_logLock);
    g_lines.clear();
    g_capturing = true;
    // A function-local static adds the sink on the first capture only. Adding it for each capture
    // would store every line several times and upset the counts.
    static const bool added = [] {
        LogAddSink(Sink);
        return true;
    }();
    (void)added;
}

LogCapture::~LogCapture()
{
    std::lock_guard<std::mutex> lock(g_logLock);
    g_capturing = false;
    g_lines.clear();
}

// Hands out the shared list itself without a lock. Use it only while no other thread logs, and not
// after Clear or the end of the capture.
const std::vector<std::string>& LogCapture::Lines() const
{
    return g_lines;
}

// Counts lines equal to the whole text; a line that merely contains it doesn't count.
uint32_t LogCapture::Count(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(g_logLock);
    uint32_t n = 0;
    for (const std::string& line : g_lines)
        n += line == text ? 1 : 0;
    return n;
}

void LogCapture::Clear()
{
    std::lock_guard<std::mutex> lock(g_logLock);
    g_lines.clear();
}

// Decodes with libsquish, as a second opinion independent of the engine's own decoder. The result
// is tightly packed RGBA, the layout RgbaOf also returns.
Bytes SquishRgba(const uint8_t* blocks, ImgFormat format, uint32_t width, uint32_t height)
{
    // Every format other than DXT1 and DXT3 is decoded as DXT5, so the caller must pass one of
    // these three.
    const int flags = format == IMG_FORMAT_DXT1 ? squish::kDxt1 : format == IMG_FORMAT_DXT3 ? squish::kDxt3
                                                                                              : squish::kDxt5;
    const uint32_t blockBytes = format == IMG_FORMAT_DXT1 ? 8 : 16;
    Bytes out(size_t(width) * height * 4);
    // Rounded up to whole blocks: a width of 10 needs 3 blocks a row.
    const uint32_t across = (width + 3) / 4;
    for (uint32_t by = 0; by < (height + 3) / 4; ++by) {
        for (uint32_t bx = 0; bx < across; ++bx) {
            uint8_t rgba[64];
            squish::Decompress(rgba, blocks + (size_t(by) * across + bx) * blockBytes, flags);
            // Drops the part of an edge block that lies outside the image. With a width of 10, the
            // third block starts at column 8 and gives only its first two columns.
            for (uint32_t y = 0; y < 4 && by * 4 + y < height; ++y)
                for (uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x)
                    std::memcpy(&out[((size_t(by) * 4 + y) * width + bx * 4 + x) * 4], &rgba[(y * 4 + x) * 4], 4);
        }
    }
    return out;
}

// Lets the engine convert one level to ARGB 8888, then swaps bytes 0 and 2 of each pixel so that
// the result can be compared with SquishRgba.
Bytes RgbaOf(const uint8_t* pixels, ImgFormat format, uint32_t width, uint32_t height)
{
    const ImgSize size = {width, height};
    Bytes argb(size_t(width) * height * 4);
    uint8_t* const dst[1] = {argb.data()};
    const uint8_t* const src[1] = {pixels};
    ImgBlt(dst, nullptr, IMG_FORMAT_ARGB_8888, nullptr, src, nullptr, format, nullptr, &size, 1, 0, nullptr);
    for (size_t i = 0; i < argb.size(); i += 4)
        std::swap(argb[i], argb[i + 2]);   // BGRA words to RGBA bytes
    return argb;
}

std::u16string ArchiveName(uint32_t id)
{
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdName(id, name);
    return name;
}

// Widens byte by byte, which is right for ASCII text only.
std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// The sizes are stored low byte first: a width of 300 becomes 0x2C, 0x01. Pixels come in as red,
// green, blue and are written as blue, green, red; an incomplete triple at the end is left out.
Bytes MakeTga(uint32_t width, uint32_t height, const Bytes& rgb)
{
    Bytes file = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height),
                  uint8_t(height >> 8), 24, 0x20};
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        file.insert(file.end(), {rgb[i + 2], rgb[i + 1], rgb[i]});
    return file;
}

// Has a Python script write the file, so the engine's DDS reader is tested against something other
// than its own writer. Six colours make a cube map and one makes a plain texture. Each face is a
// solid colour, because both end points of a block are equal: 0xFF8000 becomes 0xFC00 in 5-6-5
// bits.
Bytes MakeDxt1Dds(uint32_t width, uint32_t height, uint32_t levelCount, const std::vector<uint32_t>& faceColours)
{
    // Written from the DDS layout alone: header, then each face's levels.
    static const char* const kScript = R"(
import struct, sys
w, h, levels, *colours = [int(v) for v in sys.stdin.read().split()]
def blocks(lw, lh):
    return max(1, (lw + 3) // 4) * max(1, (lh + 3) // 4)
def c565(rgb):
    r, g, b = rgb >> 16 & 255, rgb >> 8 & 255, rgb & 255
    return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)
flags = 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000 | (0x20000 if levels > 1 else 0)
caps = 0x1000 | (0x400008 if levels > 1 else 0) | (0x8 if len(colours) == 6 else 0)
caps2 = 0xFE00 if len(colours) == 6 else 0
head = struct.pack('<4s7I44x', b'DDS ', 124, flags, h, w, blocks(w, h) * 8, 0, levels)
head += struct.pack('<2I4s5I', 32, 4, b'DXT1', 0, 0, 0, 0, 0)
head += struct.pack('<4I4x', caps, caps2, 0, 0)
data = b''
for colour in colours:
    c = c565(colour)
    for level in range(levels):
        data += struct.pack('<HHI', c, c, 0) * blocks(max(1, w >> level), max(1, h >> level))
sys.stdout.write((head + data).hex())
)";
    // The script splits its input at white space and expects width, height and level count first,
    // then the colours.
    std::ostringstream input;
    input << width << ' ' << height << ' ' << levelCount;
    for (uint32_t colour : faceColours)
        input << ' ' << colour;
    // The file comes back as hexadecimal text, two digits a byte, so text handling of the output
    // can't damage it. The loop below ignores a single character left at the end.
    const std::string hex = KvRunPython(kScript, input.str());
    Bytes file;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        file.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return file;
}

// The standard fixes the sequence of mt19937, so a seed gives the same pixels on every platform. A
// negative alpha makes alpha random too. That draws an extra number for each pixel, so the colours
// of the same seed differ between the two forms.
Bytes NoiseArgb(uint32_t width, uint32_t height, uint32_t seed, int alpha)
{
    std::mt19937 random(seed);
    Bytes argb(size_t(width) * height * 4);
    for (size_t i = 0; i < argb.size(); ++i)
        argb[i] = (i % 4 == 3 && alpha >= 0) ? uint8_t(alpha) : uint8_t(random());
    return argb;
}

// Allocates the full chain but fills and announces level 0 only. The image belongs to the texture
// afterwards because of GR_TEX_TAKE_OVER, and the caller has to close the returned handle.
HGrTexture MakeTexture(const Bytes& argb, uint32_t width, uint32_t height, uint32_t flags, ImgFormat format)
{
    const ImgSize size = {width, height};
    uint8_t** const image = ImgMemAlloc(format, &size, 0, nullptr);
    const uint8_t* const src[1] = {argb.data()};
    ImgBlt(image, nullptr, format, nullptr, src, nullptr, IMG_FORMAT_ARGB_8888, nullptr, &size, 1, 0, nullptr);
    return GrTextureCreateFromImage(image, format, &size, 1, flags | GR_TEX_TAKE_OVER);
}

// Reads through the service table, as a back end would, and always as ARGB 8888 whatever the
// texture's own format is.
Bytes ReadLevel(uint32_t id, uint32_t level, ImgSize* outSize)
{
    ImgSize size;
    uint32_t levels = 0;
    uint32_t flags = 0;
    GrDdiServices.textureGetInfo(id, &size, &levels, &flags);
    // No side goes below one pixel: level 3 of an 8 x 4 texture is 1 x 1, although 4 >> 3 is 0.
    const uint32_t w = std::max(size.width >> level, 1u);
    const uint32_t h = std::max(size.height >> level, 1u);
    Bytes out(size_t(w) * h * 4);
    const DdiTextureBltArgs args = {IMG_FORMAT_ARGB_8888, w * 4, level};
    GrDdiServices.textureBlt(id, out.data(), &args);
    if (outSize != nullptr)
        *outSize = {w, h};
    return out;
}

uint32_t IdOf(HGrTexture texture)
{
    return GrTextureGetId(texture);
}

// Looks at all the records since the last reset and wants exactly one release in them. A test that
// caused releases earlier must reset the recorder first.
void ExpectReplaced(uint32_t id)
{
    const auto releases = ddirec::RecordsOf(DDI_OP_RELEASE);
    // Leaves this helper when the count is wrong, before releases[0] is read. The calling test
    // itself goes on.
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].As<DdiRelease>().kind, uint32_t(GR_KIND_TEXTURE));
    EXPECT_EQ(releases[0].As<DdiRelease>().id, id);
    EXPECT_TRUE(ddirec::RecordsOf(DDI_OP_UPDATE_TEXTURE).empty());
}

// The largest level 0 (bytes) any reader's content test reports for the
// data: small files may describe huge run-length images, and decoding those
// only takes time, so the fuzz runs skip them.
uint64_t DescribedBytes(const Bytes& file)
{
    using Info = bool (*)(const uint8_t*, uint32_t, ImgFormat*, ImgSize*, uint32_t*);
    const Info infos[] = {ImgAtexGetInfo, ImgBmpGetInfo, ImgDcxGetInfo, ImgPcxGetInfo, ImgPsdGetInfo, ImgTgaGetInfo,
                          [](const uint8_t* d, uint32_t n, ImgFormat* f, ImgSize* s, uint32_t* l) {
                              // ImgDdsGetInfo takes one more argument than the others, so a lambda
                              // without captures adapts it to the common function pointer type.
                              return ImgDdsGetInfo(d, n, f, s, l, nullptr);
                          }};
    uint64_t largest = 0;
    for (Info info : infos) {
        ImgFormat f;
        ImgSize s;
        uint32_t n;
        // The outputs are used only when the reader accepts the data, as they are not initialised
        // here. Several readers may accept the same bytes, and the largest size wins.
        if (info(file.data(), uint32_t(file.size()), &f, &s, &n))
            largest = std::max<uint64_t>(largest, ImgCalcLevelBytes(f, &s, 0));
    }
    return largest;
}

// Seed files of every reader, and a cube map.
std::vector<Bytes> FuzzSeeds()
{
    std::vector<Bytes> seeds;
    // Writes a filled image with the format's own saver. The fill depends on width and format, so
    // the seeds are the same in every run.
    const auto add = [&](imgtest::SaveFn save, ImgFormat format, uint32_t w, uint32_t h, uint32_t levels) {
        imgtest::Image image(format, w, h, levels);
        image.Fill(w * 3 + format);
        seeds.push_back(imgtest::Save(save, image));
    };
    add(ImgTgaSave, IMG_FORMAT_P_8, 8, 8, 1);
    add(ImgTgaSave, IMG_FORMAT_ARGB_8888, 16, 4, 1);
    add(ImgRleSave, IMG_FORMAT_P_8, 32, 8, 1);
    add(ImgBmpSave, IMG_FORMAT_RGB_565, 8, 4, 1);
    add(ImgPcxSave, IMG_FORMAT_RGB_888, 8, 8, 1);
    add(ImgDcxSave, IMG_FORMAT_P_8, 8, 8, 3);
    add(ImgPsdSave, IMG_FORMAT_RGB_888, 8, 4, 1);
    add(ImgDdsSave, IMG_FORMAT_DXT5, 16, 16, 3);
    add(ImgDdsSave, IMG_FORMAT_VU_88, 8, 8, 1);
    add(ImgDdsSave, IMG_FORMAT_R_32F, 8, 8, 1);
    add(ImgDdsSave, IMG_FORMAT_DXTN, 8, 8, 1);
    add(ImgAtexSave, IMG_FORMAT_DXT1, 16, 8, 2);
    seeds.push_back(MakeDxt1Dds(8, 8, 2, {1, 2, 3, 4, 5, 6}));
    return seeds;
}

// Random bytes, and seeds with flipped bytes, overwritten words, cuts and tails.
std::vector<Bytes> FuzzInputs(const std::vector<Bytes>& seeds, uint32_t seed, uint32_t perSeed)
{
    // One generator drives all the choices, so a seed and the same list of files reproduce every
    // input. Adding a draw anywhere changes all the inputs after it.
    std::mt19937 random(seed);
    std::vector<Bytes> inputs;
    for (uint32_t i = 0; i < 50; ++i) {
        // Lengths run from 0 to 299, so an empty input can occur.
        Bytes junk(random() % 300);
        for (uint8_t& b : junk)
            b = uint8_t(random());
        inputs.push_back(junk);
    }
    for (const Bytes& base : seeds) {
        for (uint32_t i = 0; i < perSeed; ++i) {
            Bytes file = base;
            switch (random() % 4) {
            case 0:
                // Changes one to six bytes. The XOR value is between 1 and 255 and never 0, so
                // each step really alters its byte.
                for (uint32_t n = 1 + random() % 6; n > 0; --n)
                    file[random() % file.size()] ^= uint8_t(1 + random() % 255);
                break;
            case 1: {
                // Puts the word near the start of the file and keeps all four bytes inside: with
                // 20 bytes the offset is at most 16. The seed must have at least 4 bytes. Two
                // thirds of the words are below 70000, small enough to pass as sizes or counts.
                const size_t at = random() % std::min<size_t>(file.size() - 3, 130);
                const uint32_t word = random() % 3 == 0 ? uint32_t(random()) : uint32_t(random() % 70000);
                std::memcpy(&file[at], &word, 4);
                break;
            }
            // Cuts the file to a shorter length, possibly to nothing. The seed must not be empty,
            // or the modulus would be zero.
            case 2: file.resize(random() % file.size()); break;
            default:
                for (uint32_t n = random() % 64; n > 0; --n)
                    file.push_back(uint8_t(random()));
            }
            inputs.push_back(file);
        }
    }
    return inputs;
}

// Gives each test a directory and an archive of its own, and a known state of the texture system,
// with a fresh budget and throttling on, whatever the test before it left.
void GrTexFileTest::SetUp()
{
    GrTest::SetUp();
    GrTextureFrameBegin();
    GrTextureSetThrottle(1);
    // The random suffix keeps test programs that run at the same time out of each other's
    // directories.
    std::random_device random;
    m_dir = std::filesystem::temp_directory_path() / ("kv-grtex-" + std::to_string(random()));
    std::filesystem::create_directories(m_dir);
    // Starts at an arbitrary non-zero value, so the failure message shows whether ArchiveOpen
    // wrote an error at all.
    uint32_t error = 99;
    m_archive = ArchiveOpen((m_dir / "Kv.dat").u16string().c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_NE(m_archive, nullptr) << error;
    // Files opened by id, as in AddToArchive, are found in the default archive, so this has to be
    // set before a test adds any.
    ArchiveSetDefault(m_archive);
}

// Undoes SetUp in reverse. The preloaded files are closed before the archive, the archive stops
// being the default before it is closed, and the directory is removed once nothing in it is open.
void GrTexFileTest::TearDown()
{
    EXPECT_EQ(GrTexture2dCount(), 0u) << "a test left a 2-D texture behind";
    EXPECT_EQ(GrTextureCubeCount(), 0u) << "a test left a cube texture behind";
    for (HFile file : m_preloaded)
        HandleClose(file);
    m_preloaded.clear();
    ArchiveSetDefault(nullptr);
    // GoogleTest calls TearDown even when SetUp failed, so the archive may be null here.
    HandleCloseSafe(m_archive);
    m_archive = nullptr;
    std::error_code ignored;
    // The overload with an error code does not throw, so a file that can't be deleted does not
    // fail the test.
    std::filesystem::remove_all(m_dir, ignored);
    GrTest::TearDown();
}

std::u16string GrTexFileTest::Path(const std::string& name) const
{
    return (m_dir / name).u16string();
}

void GrTexFileTest::WriteLoose(const std::string& name, const Bytes& bytes) const
{
    // The stream is a temporary and closes at the end of the statement, so the bytes are on their
    // way to the file before the caller opens it.
    std::ofstream(m_dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void GrTexFileTest::AddToArchive(uint32_t id, const Bytes& bytes) const
{
    // Goes to the default archive that SetUp has set. The handle is closed at the end so that a
    // test can open the file again for reading.
    const HFile file = FileOpenId(id, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, bytes.data(), uint32_t(bytes.size()));
    HandleClose(file);
}

// Waits until the file's data is available and keeps the handle open, so a test can then use the
// file without waiting for a read.
void GrTexFileTest::Preload(const std::u16string& name)
{
    const HFile file = FileOpen(name.c_str(), FILE_OPEN_READ, nullptr);
    ASSERT_NE(file, nullptr);
    // Stored before the wait, so that TearDown closes the file even when the assertion below
    // fails.
    m_preloaded.push_back(file);
    // Polls up to 10000 times with at least a millisecond between, so a file that never arrives
    // fails the test after ten seconds or more instead of hanging it.
    for (int i = 0; i < 10000 && !FileIsAvailable(file); ++i)
        Pause();
    ASSERT_TRUE(FileIsAvailable(file));
}

// Another thread writes the file, so it is read again from the start until it matches or the tries
// run out. The last bytes read are returned either way, and the caller's comparison shows what is
// wrong. A file that does not exist yet reads as empty.
Bytes GrTexFileTest::DiskOnceWritten(const std::string& name, const Bytes& expected) const
{
    const auto read = [&] {
        std::ifstream in(m_dir / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    };
    Bytes bytes = read();
    for (int i = 0; i < 10000 && bytes != expected; ++i) {
        Pause();
        bytes = read();
    }
    return bytes;
}

void GrTexFileTest::Frames(HGrDevice device, uint32_t count) const
{
    for (uint32_t i = 0; i < count; ++i)
        GrDeviceEndFrame(device);
}

}  // namespace grtex
