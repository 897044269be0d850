// The MP3 decoder against mpg123 on files lame makes from sox's signals
// (mpg123 the program for whole files, libmpg123 on the same bits for paths
// lame never writes), and the decoder's edge cases.
#include "Engine/Sound/Mp3.h"

#include <gtest/gtest.h>
#include <mpg123.h>

#include <fcntl.h>
#include <unistd.h>

#include <set>

#include "Engine/Sound/Tests/Mp3Bits.h"
#include "Engine/Sound/Tests/Mp3Fixture.h"
#include "TestSupport/KvTest.h"

namespace {

using namespace mp3test;

// The matrix: 1-2 s each. Square waves and "clicks" (slow squares) make
// lame switch to short blocks.
const Recipe kMatrix[] = {
    {"stereo128", 44100, 2, "synth 1.5 sine 440 sine 587", "-m s -b 128"},
    {"jointTones", 44100, 2, "synth 1.5 sine 220-4400 sine 330", "-m j -V 2"},
    {"jointNoise", 44100, 2, "synth 1.5 pinknoise whitenoise", "-m j -V 2"},
    {"jointClicks", 44100, 2, "synth 1.5 square 3 square 5", "-m j -V 2"},
    {"mono64", 44100, 1, "synth 1.5 sine 1000", "-m m -b 64"},
    {"forcedNoise320", 44100, 2, "synth 1.5 whitenoise pinknoise", "-m f -b 320"},
    {"resample32", 44100, 2, "synth 1.5 sine 440 sine 660", "--resample 32 -b 96"},
    {"noReservoir", 44100, 2, "synth 1.5 pinknoise sine 500", "--nores -b 128"},
    {"checksum", 44100, 2, "synth 1.5 sine 700 pinknoise", "-p -b 128"},
    {"castanets", 48000, 2, "synth 1.5 square 9 whitenoise synth square amod 7", "-b 160"},
    {"mpeg2_22050", 22050, 2, "synth 1.5 sine 300-5000 pinknoise", "-m j -V 4"},
    {"mpeg2_24000", 24000, 1, "synth 1.5 square 3", "-b 48"},
    {"mpeg2_16000", 16000, 2, "synth 1.5 whitenoise sine 400", "-m j -b 64"},
    {"mpeg25_8000", 8000, 1, "synth 1.5 sine 300-3000", "-b 16"},
    {"mpeg25_11025", 11025, 2, "synth 1.5 pinknoise square 5", "-m j -b 32"},
    {"mpeg25_12000", 12000, 2, "synth 1.5 sine 500 sine 900", "-m s -b 40"},
    {"fullScaleSquare", 44100, 2, "synth 1 square 220 square 330", "-b 192"},
    {"silence", 44100, 2, "trim 0 1", "-b 128"},
};

const Recipe& MatrixRecipe(const std::string& name)
{
    for (const Recipe& desc : kMatrix)
        if (desc.name == name)
            return desc;
    ADD_FAILURE() << "no fixture " << name;
    return kMatrix[0];
}

TEST(Mp3, MatrixMatchesMpg123)
{
    Mp3TableUseReset();
    std::set<uint32_t> blockTypes;
    for (const Recipe& desc : kMatrix) {
        SCOPED_TRACE(desc.name + " (" + desc.lame + ")");
        const Bytes& mp3 = Encode(desc);
        ASSERT_FALSE(mp3.empty());
        const std::vector<int16_t> reference = Reference(desc.name);
        ASSERT_FALSE(reference.empty());
        const Decoded ours = Decode(mp3);
        ASSERT_TRUE(ours.opened);
        EXPECT_EQ(desc.channels, uint32_t(ours.format.channels));
        EXPECT_EQ(desc.name.find("resample32") == 0 ? 32000u : desc.rate, uint32_t(ours.format.samplesPerSec));
        ASSERT_EQ(reference.size(), ours.pcm.size());
        if (desc.name == "silence") {
            EXPECT_EQ(std::vector<int16_t>(reference.size(), 0), ours.pcm);
            continue;
        }
        const Comparison c = Compare(ours.pcm, reference, desc.channels);
        for (uint32_t ch = 0; ch < desc.channels; ++ch)
            EXPECT_GE(c.snrDb[ch], 80.0) << "channel " << ch;
        EXPECT_LE(c.maxDiff, 4);
        for (const FrameBits& frame : LocateFrames(mp3))
            for (const GranuleBits& g : frame.granules)
                blockTypes.insert(g.windowSwitching ? g.blockType : 0);
    }
    // Every block type was decoded, and every Huffman table that has codes.
    EXPECT_EQ((std::set<uint32_t>{0, 1, 2, 3}), blockTypes);
    for (uint32_t table = 1; table < 34; ++table) {
        if (table != 4 && table != 14) {
            EXPECT_GT(Mp3TableUseCount(table), 0u) << "Huffman table " << table << " was never used";
        }
    }
}

TEST(Mp3, FrameBytes)
{
    Mp3BuildTables();
    struct Case {
        uint32_t rate, channels, bytes;
    };
    const Case cases[] = {{22050, 2, 2304}, {44100, 1, 2304}, {32000, 2, 4608}, {8000, 1, 1152}, {31999, 2, 2304}};
    for (const Case& c : cases)
        EXPECT_EQ(c.bytes, Mp3GetFrameBytes(c.rate, c.channels, 2)) << c.rate << " Hz, " << c.channels;
    KV_EXPECT_ASSERTS("Mp3\\.cpp", "channels == 1 \\|\\| channels == 2", Mp3GetFrameBytes(44100, 3, 2));
    KV_EXPECT_ASSERTS("Mp3\\.cpp", "bytesPerSample == 2", Mp3GetFrameBytes(44100, 2, 1));
}

TEST(Mp3, CallsBeforeTheTablesAssert)
{
    // A fresh process (the threadsafe style runs the test binary again), so
    // the tables of this one do not count.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const uint8_t data[4] = {0xFF, 0xFB, 0x90, 0x00};
    Mp3Context* context = nullptr;
    KV_EXPECT_ASSERTS("Mp3\\.cpp", "Mp3BuildTables has not been called",
                      context = new Mp3Context(); Mp3Open(context, data, sizeof(data), nullptr));
    KV_EXPECT_ASSERTS("Mp3\\.cpp", "Mp3BuildTables has not been called", Mp3GetFrameBytes(44100, 2, 2));
    GTEST_FLAG_SET(death_test_style, "fast");
    delete context;
}

TEST(Mp3, FormatAndChecksumHeader)
{
    struct Case {
        const char* name;
        uint16_t channels;
        uint32_t rate;
        uint32_t headerLength;
    };
    Mp3BuildTables();
    const Case cases[] = {{"stereo128", 2, 44100, 4}, {"mono64", 1, 44100, 4}, {"checksum", 2, 44100, 6},
                          {"mpeg25_8000", 1, 8000, 4}, {"mpeg2_22050", 2, 22050, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes& mp3 = Encode(MatrixRecipe(c.name));
        auto context = std::make_unique<Mp3Context>();
        SndWaveFormat format;
        std::memset(&format, 0xCC, sizeof(format));
        ASSERT_TRUE(Mp3Open(context.get(), mp3.data(), uint32_t(mp3.size()), &format));
        const SndWaveFormat expected = {1, c.channels, c.rate, c.rate * c.channels * 2, uint16_t(c.channels * 2), 16, 0};
        EXPECT_EQ(0, std::memcmp(&expected, &format, sizeof(format)));
        EXPECT_EQ(c.headerLength, context->headerLength);
        EXPECT_TRUE(Mp3Open(context.get(), mp3.data(), uint32_t(mp3.size()), nullptr));
    }
}

TEST(Mp3, LeadingBytesWithoutSync)
{
    const Bytes& mp3 = Encode(MatrixRecipe("jointTones"));
    const Decoded plain = Decode(mp3);
    for (uint32_t lead : {1u, 3000u, 4094u, 4095u, 5000u}) {
        SCOPED_TRACE(lead);
        Bytes data(lead, 0);
        data.insert(data.end(), mp3.begin(), mp3.end());
        const Decoded decoded = Decode(data);
        // The search gives up after 4,096 bytes; the sync word's two bytes
        // count, so 4,094 bytes before it are the most that still open.
        EXPECT_EQ(lead <= 4094, decoded.opened);
        if (decoded.opened) {
            EXPECT_EQ(plain.pcm, decoded.pcm);
        }
    }
    EXPECT_FALSE(Decode(Bytes()).opened);
    EXPECT_FALSE(Decode(Bytes(100, 0xFF)).opened);   // sync words, no valid header
}

TEST(Mp3, ShortRoomDropsOneFrame)
{
    const Bytes& mp3 = Encode(MatrixRecipe("stereo128"));
    const Decoded plain = Decode(mp3);
    ASSERT_GT(plain.pcm.size(), 3u * 2304);
    auto context = std::make_unique<Mp3Context>();
    ASSERT_TRUE(Mp3Open(context.get(), mp3.data(), uint32_t(mp3.size()), nullptr));
    std::vector<uint8_t> buffer(8192, 0xAA);
    uint8_t* write = buffer.data();
    uint32_t room = 4607;
    EXPECT_EQ(MP3_RESULT_NO_ROOM, Mp3DecodeChunk(context.get(), &write, &room));
    EXPECT_EQ(buffer.data(), write);
    EXPECT_EQ(4607u, room);
    EXPECT_EQ(0xAA, buffer[0]);
    room = 4608;
    EXPECT_EQ(MP3_RESULT_FRAME, Mp3DecodeChunk(context.get(), &write, &room));
    EXPECT_EQ(0u, room);
    EXPECT_EQ(buffer.data() + 4608, write);
    // What came is the second frame.
    EXPECT_EQ(0, std::memcmp(buffer.data(), plain.pcm.data() + 2304, 4608));
}

TEST(Mp3, InfoTagFrameDecodesAsSilence)
{
    // lame without -t writes an Info frame first; mpg123 skips it, the
    // decoder gives it as one frame of silence.
    const Recipe tagged = {"tagged", 44100, 2, "synth 1 sine 440 sine 880", "-b 128"};
    const Bytes& plainMp3 = Encode(tagged);
    ASSERT_FALSE(plainMp3.empty());
    const std::string wav = Path("tagged.wav"), mp3 = Path("taggedInfo.mp3");
    ASSERT_TRUE(mp3test::Run("lame --quiet -b 128 '" + wav + "' '" + mp3 + "'"));
    const Bytes data = ReadFile(mp3);
    const Decoded withInfo = Decode(data);
    const Decoded without = Decode(plainMp3);
    ASSERT_EQ(without.pcm.size() + 2304, withInfo.pcm.size());
    EXPECT_EQ(std::vector<int16_t>(2304, 0), std::vector<int16_t>(withInfo.pcm.begin(), withInfo.pcm.begin() + 2304));
    EXPECT_TRUE(std::equal(without.pcm.begin(), without.pcm.end(), withInfo.pcm.begin() + 2304));
}

TEST(Mp3, EndsAtARateChange)
{
    const Bytes& first = Encode(MatrixRecipe("stereo128"));
    const Bytes& second = Encode({"at48k", 48000, 2, "synth 1 sine 300 sine 500", "-b 128"});
    Bytes spliced = first;
    spliced.insert(spliced.end(), second.begin(), second.end());
    const Decoded alone = Decode(first);
    const Decoded decoded = Decode(spliced);
    EXPECT_EQ(alone.pcm, decoded.pcm);
    EXPECT_EQ(alone.results.size(), decoded.results.size());
    EXPECT_EQ(MP3_RESULT_END, decoded.results.back());
}

TEST(Mp3, StartInsideTheReservoirReportsTheEnd)
{
    const Bytes& mp3 = Encode(MatrixRecipe("jointNoise"));
    const std::vector<FrameBits> frames = LocateFrames(mp3);
    uint32_t skipped = 0;
    for (const FrameBits& f : frames) {
        // main_data_begin is the first field after the header (and checksum).
        const uint32_t begin = ReadBits(mp3, f.offset * 8 + 32, f.mpeg1 ? 9 : 8);
        if (begin == 0 || f.offset == 0)
            continue;
        const Decoded decoded = Decode(Bytes(mp3.begin() + f.offset, mp3.end()));
        ASSERT_TRUE(decoded.opened);
        EXPECT_EQ(std::vector<int32_t>{MP3_RESULT_END}, decoded.results);
        EXPECT_TRUE(decoded.pcm.empty());
        if (++skipped == 3)
            break;
    }
    EXPECT_EQ(3u, skipped);
}

// libmpg123 decoding the same bytes frame by frame: the frames it decoded
// without complaint, by frame number. libmpg123 reports a frame it refuses
// (a granule whose Huffman data overrun part 2-3, say) only on standard
// error, so that is read through a pipe after every frame.
struct Mpg123Result {
    std::map<size_t, std::vector<int16_t>> frames;
    std::set<size_t> refused;
};

Mpg123Result Mpg123Frames(const Bytes& data, uint32_t channels)
{
    Mpg123Result out;
    int pipeFds[2];
    if (pipe2(pipeFds, O_NONBLOCK) != 0)
        return out;
    fflush(stderr);
    const int savedStderr = dup(2);
    dup2(pipeFds[1], 2);
    auto refusedSinceLast = [&] {
        char text[4096];
        bool any = false;
        while (read(pipeFds[0], text, sizeof(text)) > 0)
            any = true;
        return any;
    };

    mpg123_init();
    int error = 0;
    std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> handle(mpg123_new(nullptr, &error), mpg123_delete);
    mpg123_handle* h = handle.get();
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    mpg123_format_none(h);
    for (long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
        mpg123_format(h, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(h);
    mpg123_feed(h, data.data(), data.size());
    for (;;) {
        off_t number = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int result = mpg123_decode_frame(h, &number, &audio, &bytes);
        if (result == MPG123_NEW_FORMAT)
            continue;
        if (result != MPG123_OK)
            break;
        if (refusedSinceLast())
            out.refused.insert(size_t(number));
        std::vector<int16_t>& pcm = out.frames[size_t(number)];
        pcm.resize(bytes / 2);
        std::memcpy(pcm.data(), audio, bytes);
    }
    dup2(savedStderr, 2);
    close(savedStderr);
    close(pipeFds[0]);
    close(pipeFds[1]);
    return out;
}

// Per-frame PCM of the decoder.
std::vector<std::vector<int16_t>> OurFrames(const Bytes& data)
{
    std::vector<std::vector<int16_t>> frames;
    Mp3BuildTables();
    auto context = std::make_unique<Mp3Context>();
    if (!Mp3Open(context.get(), data.data(), uint32_t(data.size()), nullptr))
        return frames;
    for (;;) {
        std::vector<int16_t> pcm(MP3_MAX_FRAME_BYTES / 2);
        uint8_t* write = reinterpret_cast<uint8_t*>(pcm.data());
        uint32_t room = MP3_MAX_FRAME_BYTES;
        if (Mp3DecodeChunk(context.get(), &write, &room) <= 0)
            break;
        pcm.resize((MP3_MAX_FRAME_BYTES - room) / 2);
        frames.push_back(std::move(pcm));
    }
    return frames;
}

struct BitCase {
    const char* name;
    Recipe desc;
    bool intensity;   // set the intensity bit of every joint-stereo header
    bool mixed;       // set mixed_block_flag in every short-block granule
    bool libmpg123Rules;   // decode with libmpg123's intensity rules (see below)
};

TEST(Mp3, PathsLameNeverWritesMatchLibmpg123)
{
    // libmpg123 differs from the standards in two intensity details, kept
    // out of these files: it codes the last short band (12) by intensity even
    // when the right channel holds data there (the files are low-passed below
    // the last bands), and in MPEG-2 and 2.5 it takes position 7 as the
    // illegal one rather than the largest value of the factor's length (the
    // decoder takes libmpg123's rule for these cases only; the standard's
    // rule has its own test below).
    const BitCase cases[] = {
        {"intensity MPEG-1", {"isTones", 44100, 2, "synth 1.5 sine 220-4400 sine 330", "-m j -V 2 --lowpass 15"},
         true, false, false},
        {"intensity MPEG-1 noise", {"isNoise", 44100, 2, "synth 1.5 pinknoise whitenoise", "-m j -V 2 --lowpass 15"},
         true, false, false},
        {"intensity MPEG-2", {"isMpeg2", 22050, 2, "synth 2 sine 300-5000 sine 450", "-m j -V 4 --lowpass 8"},
         true, false, true},
        {"intensity MPEG 2.5", {"isMpeg25", 11025, 2, "synth 1.5 pinknoise square 5", "-m j -b 32 --lowpass 4"},
         true, false, true},
        {"mixed blocks MPEG-1", MatrixRecipe("castanets"), false, true, false},
        {"mixed blocks and intensity", {"isClicks", 44100, 2, "synth 1.5 pinknoise sine 300 synth square amod 3 vol 0.5", "-m j -V 2 --lowpass 15"},
         true, true, false},
    };
    for (const BitCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data = Encode(c.desc);
        ASSERT_FALSE(data.empty());
        uint32_t changed = 0;
        for (const FrameBits& f : LocateFrames(data)) {
            if (c.intensity && f.mode == 1) {
                SetBit(data, f.offset * 8 + 27);
                ++changed;
            }
            // Only where the first factor length is 0: a mixed block reads one
            // factor fewer of that length, so elsewhere the change would move
            // every later bit of the granule.
            if (c.mixed)
                for (const GranuleBits& g : f.granules)
                    if (g.windowSwitching && g.blockType == 2 && g.scalefacCompress < 4) {
                        SetBit(data, g.mixedBit);
                        ++changed;
                    }
        }
        ASSERT_GT(changed, 5u);
        Mp3TestSetLibmpg123Intensity(c.libmpg123Rules);
        const std::vector<std::vector<int16_t>> ours = OurFrames(data);
        Mp3TestSetLibmpg123Intensity(false);
        const Mpg123Result theirs = Mpg123Frames(data, c.desc.channels);
        ASSERT_GT(ours.size(), 10u);
        // Frames libmpg123 refused are left out, and the two after each (their
        // reservoir and overlap come from the refused one); at least 90% remain.
        std::vector<int16_t> a, b;
        for (const auto& [number, pcm] : theirs.frames)
            if (number < ours.size() && pcm.size() == ours[number].size() && !theirs.refused.count(number) &&
                !(number > 0 && theirs.refused.count(number - 1)) && !(number > 1 && theirs.refused.count(number - 2))) {
                a.insert(a.end(), ours[number].begin(), ours[number].end());
                b.insert(b.end(), pcm.begin(), pcm.end());
            }
        EXPECT_GE(a.size(), ours.size() * ours[0].size() * 9 / 10);
        const Comparison cmp = Compare(a, b, c.desc.channels);
        for (uint32_t ch = 0; ch < c.desc.channels; ++ch)
            EXPECT_GE(cmp.snrDb[ch], 80.0) << "channel " << ch;
    }
}

TEST(Mp3, ACutFrameDecodesWithZerosForItsMissingBytes)
{
    // A stream cut inside a frame's main data decodes that frame with zeros
    // in place of the missing bytes: exactly what libmpg123 gives for the
    // stream padded with zeros to the frame's end, and one frame more than
    // libmpg123 gives for the cut stream itself (it drops an incomplete frame).
    // A cut in a frame's header or side information ends the stream before
    // that frame, as libmpg123 does. The bytes after the cut are never read:
    // each cut is decoded from an exact-size copy (AddressSanitizer) and from
    // a copy followed by noise, which must not change the result.
    // Without the bit reservoir a frame's granules lie in its own main data,
    // so the zeros are decoded; with it they may lie in earlier frames.
    for (const char* recipe : {"noReservoir", "jointClicks"}) {
        const Bytes& mp3 = Encode(MatrixRecipe(recipe));
        const std::vector<FrameBits> frames = LocateFrames(mp3);
        ASSERT_GT(frames.size(), 3u);
        const uint32_t channels = frames.back().channels;
        size_t zeroFilled = 0, zeroFilledCompared = 0, ended = 0;
        for (uint32_t cut = frames.back().offset - 40; cut < frames.back().offset + frames.back().size; cut += 6) {
            SCOPED_TRACE(std::string(recipe) + " cut at " + std::to_string(cut));
            size_t at = 0;   // the frame the cut falls into
            while (frames[at].offset + frames[at].size <= cut)
                ++at;
            const FrameBits& f = frames[at];
            const uint32_t sideEnd = f.offset + 4 + (f.mpeg1 ? (f.channels == 1 ? 17 : 32) : (f.channels == 1 ? 9 : 17));
            const bool inMainData = cut >= sideEnd;
            const Bytes cutData(mp3.begin(), mp3.begin() + cut);
            const std::vector<std::vector<int16_t>> ours = OurFrames(cutData);
            Bytes noisy = cutData;
            for (uint32_t i = 0; i < 64; ++i)
                noisy.push_back(uint8_t(0x5A + i * 37));
            {
                Mp3BuildTables();
                auto context = std::make_unique<Mp3Context>();
                ASSERT_TRUE(Mp3Open(context.get(), noisy.data(), cut, nullptr));
                for (const std::vector<int16_t>& expected : ours) {
                    std::vector<int16_t> pcm(MP3_MAX_FRAME_BYTES / 2);
                    uint8_t* write = reinterpret_cast<uint8_t*>(pcm.data());
                    uint32_t room = MP3_MAX_FRAME_BYTES;
                    ASSERT_EQ(Mp3DecodeChunk(context.get(), &write, &room), MP3_RESULT_FRAME);
                    pcm.resize((MP3_MAX_FRAME_BYTES - room) / 2);
                    ASSERT_EQ(pcm, expected);
                }
                std::vector<uint8_t> spare(MP3_MAX_FRAME_BYTES);
                uint8_t* write = spare.data();
                uint32_t room = MP3_MAX_FRAME_BYTES;
                EXPECT_EQ(Mp3DecodeChunk(context.get(), &write, &room), MP3_RESULT_END);
            }
            const Mpg123Result theirsCut = Mpg123Frames(cutData, channels);
            EXPECT_EQ(ours.size(), theirsCut.frames.size() + (inMainData ? 1 : 0));
            EXPECT_EQ(ours.size(), at + (inMainData ? 1 : 0));
            Bytes padded = cutData;
            if (inMainData)
                padded.resize(f.offset + f.size, 0);
            const Mpg123Result theirs = Mpg123Frames(padded, channels);
            ASSERT_EQ(ours.size(), theirs.frames.size());
            // Zeros in place of granule data can make its Huffman codes run
            // past part 2-3, which the two decoders end differently: such a
            // frame (libmpg123 reports it) is left out of the comparison.
            for (const size_t refused : theirs.refused)
                EXPECT_TRUE(inMainData && refused == at) << refused;
            std::vector<int16_t> a, b;
            for (const auto& [number, pcm] : theirs.frames) {
                ASSERT_LT(number, ours.size());
                ASSERT_EQ(pcm.size(), ours[number].size()) << number;
                if (theirs.refused.count(number) != 0)
                    continue;
                zeroFilledCompared += inMainData && number == at ? 1 : 0;
                a.insert(a.end(), ours[number].begin(), ours[number].end());
                b.insert(b.end(), pcm.begin(), pcm.end());
            }
            const Comparison cmp = Compare(a, b, channels);
            for (uint32_t ch = 0; ch < channels; ++ch)
                EXPECT_GE(cmp.snrDb[ch], 80.0) << "channel " << ch;
            EXPECT_LE(cmp.maxDiff, 4);
            ++(inMainData ? zeroFilled : ended);
        }
        EXPECT_GT(zeroFilled, 10u);
        EXPECT_GT(zeroFilledCompared, 5u);
        EXPECT_GT(ended, 3u);
    }
}

} // namespace
