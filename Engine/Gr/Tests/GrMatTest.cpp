// Materials of every form, asked for their passes, chunks, programs and
// collages through the service table as a back end asks. AMAT images come
// from Tests/amat.py, written from the format's tables alone.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrMatInt.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/Tests/GrTexTestUtil.h"
#include "TestSupport/KvTest.h"

namespace {

using grtex::Bytes;
using grtex::LogCapture;
using Words = std::vector<int64_t>;
// Fills fields of the terminator record in the expected words below. The words are 64 bits wide so
// that this value, unsigned flags and a signed -1 can stand in one list without wrapping.
constexpr int64_t X = 0x7FFFFFFF;

// Hands the commands to the amat.py script and returns what it prints. A failure is recorded but
// does not stop the test: the caller then gets an empty string and its reading loop runs zero
// times, which is why callers also check how many answers they read.
std::string Amat(const std::string& commands)
{
    std::ifstream file(std::string(KV_SOURCE_DIR "/Engine/Gr/Tests/amat.py"));
    std::stringstream script;
    script << file.rdbuf();
    const std::string output = KvRunPython(script.str(), commands);
    EXPECT_FALSE(output.empty()) << "amat.py did not answer";
    return output;
}

// Turns two digits at a time into a byte. The test on i + 1 keeps an empty string harmless and
// drops a single digit left at the end, so "0a1" gives the one byte 0x0a.
Bytes FromHex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The named example images of amat.py.
std::map<std::string, Bytes> Images(const std::vector<std::string>& names)
{
    // All names go into one batch of commands, so the script is started once however many images
    // are wanted.
    std::string commands;
    for (const std::string& name : names)
        commands += "image " + name + "\n";
    std::map<std::string, Bytes> images;
    std::istringstream lines(Amat(commands));
    // The answer is read as pairs of words, a name and its hex digits. An image of no bytes would
    // leave its second word out and shift the pairs after it, so the named images need at least
    // one byte.
    for (std::string name, hex; lines >> name >> hex;)
        images[name] = FromHex(hex);
    // Catches a name the script does not know. Without it, a lookup with operator[] in the test
    // would quietly insert an empty image. A name asked for twice fails here too, as the map keeps
    // one entry.
    EXPECT_EQ(images.size(), names.size());
    return images;
}

// Looks for the text anywhere inside a line, so a table row can give the end of a message and
// leave out the directory that stands before the file name. An empty text matches any line, so
// callers test for that first.
bool Logged(const LogCapture& log, const std::string& text)
{
    for (const std::string& line : log.Lines())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Flattens a record into nine words in the fixed order of the tables below: argument flags, colour
// mode, alpha mode, layer flags, texture, coordinate source, transform, pixel program, vertex
// program. -1 means that the field names nothing.
Words WordsOf(const GrLayerRecord& r)
{
    return {int64_t(r.argFlags), int64_t(r.colourMode), int64_t(r.alphaMode), int64_t(r.layerFlags),
            r.texture, r.coordSource, r.transform, r.pixelProgram, r.vertexProgram};
}

GrMaterialRenderInfo Info(HGrMaterial material)
{
    GrMaterialRenderInfo info{};
    GrMaterialGetRenderInfo(GrMaterialFromHandle(material), &info);
    return info;
}

// What one request for a pass gave back. The result is 1 when the definition answered with its own
// pass and 0 when the default pass was put in its place; last is set on the final pass.
struct PassAnswer {
    uint32_t result;
    std::vector<Words> records;
    uint32_t last;
    uint32_t flags;
};

// Asks the definition for pass p as a back end does.
PassAnswer Pass(uint32_t definitionId, uint32_t p, std::vector<uint32_t>* limits)
{
    // The default pass takes two records and can be written whatever the limit, so the buffer
    // never has fewer than two.
    std::vector<GrLayerRecord> records(std::max<uint32_t>((*limits)[p], 2));
    PassAnswer answer{};
    // The call receives the whole limit array, not just entry p. It reads the entry as the room
    // available and writes back the number of records it used, so a later pass has to be asked
    // with the same array.
    answer.result = GrDdiServices.materialDefGetPass(definitionId, p, limits->data(), records.data(), &answer.flags,
                                                     &answer.last);
    // The entry now holds the number of records written: a pass of two layers asked with a limit
    // of 8 leaves 3 here, the layers plus the terminator.
    for (uint32_t k = 0; k < (*limits)[p]; ++k)
        answer.records.push_back(WordsOf(records[k]));
    return answer;
}

// Asks for the first pass with a fresh limit array, so repeated calls don't see the counts that
// earlier ones wrote back.
PassAnswer Pass0(HGrMaterial material, uint32_t limit = 8)
{
    std::vector<uint32_t> limits(8, limit);
    return Pass(Info(material).definitionId, 0, &limits);
}

// The terminator that closes a pass: alpha mode 24 marks it and the colour mode holds the pass's
// blend op, here 0. The terminator of the default pass differs from it by a coordinate source of
// -1, so a comparison can tell the two apart.
const Words kEnd0 = {0, 0, 24, 0, -1, X, -1, -1, -1};
const std::vector<Words> kDefaultPass = {{0x10, 0, 16, 0, -1, -1, -1, -1, -1}, {0, 0, 24, 0, -1, -1, -1, -1, -1}};

// The base class supplies the loose files, paths and archive that the file tests use. Textures are
// handles owned by the test that makes them and are closed there.
class GrMatTest : public grtex::GrTexFileTest {
protected:
    HGrTexture Texture(uint32_t seed) { return grtex::MakeTexture(grtex::NoiseArgb(4, 4, seed), 4, 4, 0); }
};

// Compares the translation functions with answers worked out by the script, one line for each
// value: the kind, the input and the expected output.
TEST_F(GrMatTest, FileTranslationsMatchTheFormatTables)
{
    std::istringstream lines(Amat("translate 7 400\n"));
    uint32_t checked = 0;
    for (std::string kind; lines >> kind; ++checked) {
        // 64 bits hold both the unsigned flag words and the negative numbers a coordinate source
        // can have; the casts below bring them back to the type of each function.
        int64_t in = 0, out = 0;
        lines >> in >> out;
        if (kind == "op")
            EXPECT_EQ(GrMaterialFileOp(uint32_t(in)), uint32_t(out)) << in;
        else if (kind == "sort")
            EXPECT_EQ(GrMaterialFileSortOrder(uint32_t(in)), uint32_t(out)) << in;
        else if (kind == "texarray")
            EXPECT_EQ(GrMaterialFileCoordSource(int32_t(in)), int32_t(out)) << in;
        else if (kind == "flags")
            EXPECT_EQ(GrMaterialFileLayerFlags(uint32_t(in)), uint32_t(out)) << std::hex << in;
        else if (kind == "mflags")
            EXPECT_EQ(GrMaterialFileDefFlags(uint32_t(in)), uint32_t(out)) << std::hex << in;
        else
            ADD_FAILURE() << kind;
    }
    // The loop passes when it reads nothing, so the count is what proves that the script answered
    // in full.
    EXPECT_GT(checked, 800u);
    // Bits 0x1 and 0x2 each ask for a colour combine. With both set neither wins, and the result
    // is 0.
    EXPECT_EQ(GrMaterialFileLayerFlags(0x3), 0u);   // two colour combines: all cleared
}

// Finds chunks by their tag in a raw image. Eight bytes of file header are followed by chunks,
// each with a tag and a size of four bytes before its data.
TEST_F(GrMatTest, ChunkWalk)
{
    auto images = Images({"empty16", "short15", "twochunks", "size_past_end"});
    const Bytes& e = images["empty16"];
    ASSERT_EQ(e.size(), 16u);
    // The smallest image that can hold a chunk: 8 bytes of file header and 8 of chunk header end
    // exactly at 16. With 15 bytes the chunk header does not fit and the search gives null. The
    // returned pointer is at the tag, not at the data.
    EXPECT_EQ(GrMaterialFindChunk(e.data(), 16, GrFourCc("XYZW")), e.data() + 8);
    EXPECT_EQ(GrMaterialFindChunk(images["short15"].data(), 15, GrFourCc("XYZW")), nullptr);
    const Bytes& s = images["size_past_end"];
    // A chunk is found by its header even in an image whose sizes don't add up, but the search
    // must then end with null instead of stepping past the last byte.
    EXPECT_NE(GrMaterialFindChunk(s.data(), uint32_t(s.size()), GR_CHUNK_GRMT), nullptr);
    EXPECT_EQ(GrMaterialFindChunk(s.data(), uint32_t(s.size()), GR_CHUNK_GRSN), nullptr);

    // The first of two 'GRMT' chunks counts: sort index 3 (order 4), not 8.
    const HGrTexture t = Texture(1);
    const Bytes& two = images["twochunks"];
    const HGrMaterial m = GrMaterialCreateFromData(uint32_t(two.size()), two.data(), 1, &t, 0, nullptr, 0);
    EXPECT_EQ(Info(m).sortOrder, 4u);
    HandleClose(m);
    HandleClose(t);
}

// Follows three well-formed images from their bytes to the records, counts and ids that a back end
// reads.
TEST_F(GrMatTest, MinimalAndLayerImages)
{
    auto images = Images({"minimal", "grsn_example", "dx9s"});
    const HGrTexture t0 = Texture(1), t1 = Texture(2);
    const Bytes& minimal = images["minimal"];
    const HGrMaterial m = GrMaterialCreateFromData(uint32_t(minimal.size()), minimal.data(), 1, &t0, 0, nullptr, 0);
    EXPECT_EQ(GrMaterialIsEnabled(GrMaterialFromHandle(m)), 1u);
    EXPECT_EQ(Info(m).sortOrder, 2u);
    const PassAnswer a = Pass0(m);
    EXPECT_EQ(a.result, 1u);
    EXPECT_EQ(a.last, 1u);
    // One layer with texture 0 and coordinate set 0, then the terminator. Being also the last
    // pass, it sets last to 1.
    EXPECT_EQ(a.records, (std::vector<Words>{{0x1, 0, 16, 0, 0, 0, -1, -1, -1}, kEnd0}));
    EXPECT_EQ(GrDdiServices.materialDefIsFile(Info(m).definitionId), 1u);

    const HGrTexture both[] = {t0, t1};
    // The image stores an index into this list, not a transform number. The first layer's index
    // leads to the entry 5, which is what its record shows.
    const uint32_t list[] = {5};
    const Bytes& example = images["grsn_example"];
    const HGrMaterial g = GrMaterialCreateFromData(uint32_t(example.size()), example.data(), 2, both, 1, list, 0);
    // The layers come in the order of the image, not of the textures: texture 1 is drawn first and
    // texture 0 is combined with it by op 6.
    EXPECT_EQ(Pass0(g).records, (std::vector<Words>{{0x1, 0, 16, 0x42, 1, 1, 5, -1, -1},
                                                    {0x1, 6, 16, 0, 0, 0, -1, -1, -1},
                                                    kEnd0}));
    // The counts are the highest number in use plus one, not the number of entries: coordinate
    // sources 1 and 0 need 2 sets, and the single transform 5 needs 6.
    EXPECT_EQ(GrMaterialGetCoordSetCount(GrMaterialFromHandle(g)), 2u);
    EXPECT_EQ(GrMaterialGetTransformCount(GrMaterialFromHandle(g)), 6u);

    // The collage's ids as the back end reads them.
    uint32_t count = 0;
    const uint32_t* ids = nullptr;
    // The ids come in the order of the texture array, so the texture number in a record is an
    // index into this list.
    GrDdiServices.collageGetTextureIds(Info(g).collageId, &count, &ids);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(ids[0], grtex::IdOf(t0));
    EXPECT_EQ(ids[1], grtex::IdOf(t1));

    // 'DX9S' is handed over as it is stored.
    const Bytes& dx = images["dx9s"];
    const HGrMaterial d = GrMaterialCreateFromData(uint32_t(dx.size()), dx.data(), 1, &t0, 0, nullptr, 0);
    // Starts at 9 so that the 0 checked below proves the call wrote it.
    uint32_t flags = 0, transformCount = 9;
    const uint32_t* transforms = nullptr;
    const uint8_t* chunk = GrDdiServices.materialDefGetChunk(Info(d).definitionId, GR_CHUNK_DX9S, &flags,
                                                             &transformCount, &transforms);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(transformCount, 0u);
    uint32_t size = 0;
    // The pointer is at the chunk's tag, so the size is at byte 4 and the data at byte 8. memcpy
    // is used because nothing promises that the address is aligned for a 32-bit read.
    std::memcpy(&size, chunk + 4, 4);
    // This has to be an ASSERT: the loop reads 40 bytes of data and must not run when the size is
    // another.
    ASSERT_EQ(size, 40u);
    for (uint32_t i = 0; i < 40; ++i)
        EXPECT_EQ(chunk[8 + i], i);
    HandleClose(d);
    HandleClose(g);
    HandleClose(m);
    HandleClose(t0);
    HandleClose(t1);
}

// Puts one damaged or mismatched image at a time through the file path and checks two answers that
// are independent of each other: whether the material is enabled and whether its pass is the
// default one.
TEST_F(GrMatTest, FailureTable)
{
    auto images = Images({"short7", "bad_signature", "bad_version", "no_grmt", "no_grsn", "texarrayrange9",
                          "transformrange9", "two_textures", "cube_mask", "two_transforms", "short_grmt",
                          "grsn_outside", "grsn_short", "bad_indices"});
    struct Row {
        const char* image;
        const char* message;   // a part of the logged line, or "" for none
        // What GrMaterialIsEnabled answers. It is no guide to the pass, as all four combinations
        // with the next field occur in the table.
        uint32_t enabled;
        // True when the request for a pass must answer 0 and write kDefaultPass.
        bool defaultPass;
    };
    // Four groups. A file that fails its first checks is disabled and draws the default pass. A
    // bad or missing 'GRMT', or settings that don't suit the arguments, disable the material but
    // it still answers with its own pass. Missing or damaged layer data leaves it enabled with the
    // default pass. A texture type mismatch is logged and changes neither answer.
    const Row rows[] = {
        {"short7", "short7.amat': No or insufficient data", 0, true},
        {"bad_signature", "bad_signature.amat': Incorrect signature", 0, true},
        {"bad_version", "bad_version.amat': Incorrect version", 0, true},
        {"no_grmt", "", 0, false},
        {"no_grsn", "", 1, true},
        {"texarrayrange9", "Material texArrayRange 9 invalid.", 0, false},
        {"transformrange9", "Material texTransformRange 9 invalid.", 0, false},
        {"two_textures", "Material expected 2 textures but got 1.", 0, false},
        {"cube_mask", "cube_mask.amat' texture types 0x1 don't match collage 0x0!", 1, false},
        {"two_transforms", "expected 2 texture transform indices but got 0.", 0, false},
        {"short_grmt", "", 0, false},
        {"grsn_outside", "", 1, true},
        {"grsn_short", "", 1, true},
    };
    const HGrTexture t = Texture(3);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.image);
        LogCapture log;
        const std::string name = std::string(row.image) + ".amat";
        // Each image becomes a real file because the messages quote its name, and the name ties a
        // message to its row.
        WriteLoose(name, images[row.image]);
        const HGrMaterial m = GrMaterialCreateFromFile(Path(name).c_str(), 1, &t, 0, nullptr, 0);
        EXPECT_EQ(GrMaterialIsEnabled(GrMaterialFromHandle(m)), row.enabled);
        // A row without a message leaves the log unchecked. It does not claim that nothing was
        // logged.
        if (*row.message != '\0') {
            EXPECT_TRUE(Logged(log, row.message)) << (log.Lines().empty() ? "" : log.Lines().back());
        }
        const PassAnswer a = Pass0(m);
        EXPECT_EQ(a.result, row.defaultPass ? 0u : 1u);
        if (row.defaultPass) {
            EXPECT_EQ(a.records, kDefaultPass);
        }
        HandleClose(m);
    }
    {
        // Indices beyond the collage and the transform list: logged once,
        // drawn without texture and transform.
        LogCapture log;
        const Bytes& bad = images["bad_indices"];
        const HGrMaterial m = GrMaterialCreateFromData(uint32_t(bad.size()), bad.data(), 1, &t, 0, nullptr, 0);
        EXPECT_EQ(Pass0(m).records, (std::vector<Words>{{0x1, 0, 16, 0, -1, 0, -1, -1, -1}, kEnd0}));
        Pass0(m);
        // Two lines in all for the two bad indices, although the pass was asked for twice. A back
        // end may ask again and again, so the message must not be repeated with each request.
        EXPECT_EQ(log.Lines().size(), 2u);
        HandleClose(m);
    }
    {
        LogCapture log;
        // A loose file that is missing disables the material at once. A missing archive file is
        // treated differently: the material stays enabled and waits for it.
        const HGrMaterial m = GrMaterialCreateFromFile(Path("missing.amat").c_str(), 1, &t, 0, nullptr, 0);
        EXPECT_TRUE(Logged(log, "missing.amat' file not found"));
        EXPECT_EQ(GrMaterialIsEnabled(GrMaterialFromHandle(m)), 0u);
        HandleClose(m);
    }
    HandleClose(t);
}

// Covers two properties of file materials: several definitions share the data read from one file,
// and a file may arrive after the material was made.
TEST_F(GrMatTest, FilesAreSharedAndReadLater)
{
    auto images = Images({"minimal"});
    const HGrTexture t = Texture(4);
    WriteLoose("shared.amat", images["minimal"]);
    const std::u16string path = Path("shared.amat");
    const HGrMaterial a = GrMaterialCreateFromFile(path.c_str(), 1, &t, 0, nullptr, 0);
    // The path is the same but the creation flags are not, so a second definition is made. The
    // chunk pointers below are equal because both definitions lead to the same loaded data.
    const HGrMaterial b = GrMaterialCreateFromFile(path.c_str(), 1, &t, 0, nullptr, 0x1);
    EXPECT_NE(Info(a).definitionId, Info(b).definitionId);
    // Null is accepted for the three results the caller does not want.
    const uint8_t* ca = GrMaterialDefGetChunk(Info(a).definitionId, GR_CHUNK_GRMT, nullptr, nullptr, nullptr);
    const uint8_t* cb = GrMaterialDefGetChunk(Info(b).definitionId, GR_CHUNK_GRMT, nullptr, nullptr, nullptr);
    EXPECT_NE(ca, nullptr);
    EXPECT_EQ(ca, cb);   // one material data, read once
    HandleClose(a);
    HandleClose(b);

    // An archive file that is not there yet: the default pass until the
    // file appears and the poll reads it.
    LogCapture log;
    const std::u16string name = grtex::ArchiveName(0x1234);
    // Creation succeeds without the file. Until it is read, the request for a pass answers 0 while
    // the material already counts as enabled.
    const HGrMaterial m = GrMaterialCreateFromFile(name.c_str(), 1, &t, 0, nullptr, 0);
    EXPECT_EQ(Pass0(m).result, 0u);
    EXPECT_EQ(GrMaterialIsEnabled(GrMaterialFromHandle(m)), 1u);
    AddToArchive(0x1234, images["minimal"]);
    // Adding the entry changes nothing by itself; the file is picked up through these calls.
    // Eleven of them are enough for it to be found and read.
    for (int frame = 0; frame < 11; ++frame)
        GrMaterialPollFiles();
    // The handle is the one made before the file existed. Materials in use change over to the
    // loaded pass without being created again.
    const PassAnswer answer = Pass0(m);
    EXPECT_EQ(answer.result, 1u);
    EXPECT_EQ(answer.records, (std::vector<Words>{{0x1, 0, 16, 0, 0, 0, -1, -1, -1}, kEnd0}));
    EXPECT_EQ(GrMaterialIsEnabled(GrMaterialFromHandle(m)), 1u);
    // Waiting for an archive file is a normal state, so neither the absence nor the late arrival
    // may be logged.
    EXPECT_TRUE(log.Lines().empty());
    HandleClose(m);
    HandleClose(t);
}

// Feeds random bytes through creation, the passes and the chunk search. No result is compared: the
// test is that the calls return, without an assertion or a crash.
TEST_F(GrMatTest, RandomImagesEndWithoutFaults)
{
    const HGrTexture t0 = Texture(5), t1 = Texture(6);
    const HGrTexture both[] = {t0, t1};
    const uint32_t list[] = {0, 1, 2};
    uint32_t images = 0;
    for (int seed = 1; seed <= 4; ++seed) {
        std::istringstream lines(Amat("random " + std::to_string(seed) + " 5000\n"));
        for (std::string hex; lines >> hex; ++images) {
            // The script writes "-" for an image of no bytes, since an empty word could not be
            // read from the stream.
            const Bytes bytes = hex == "-" ? Bytes{} : FromHex(hex);
            // The data pointer of an empty vector may be null. This gives creation a real address
            // together with a size of 0.
            const uint8_t none = 0;
            const HGrMaterial m = GrMaterialCreateFromData(uint32_t(bytes.size()), bytes.empty() ? &none : bytes.data(),
                                                           2, both, 3, list, 0);
            const uint32_t id = Info(m).definitionId;
            // Varies the room from 2 to 8 records with the image number: image 0 gets 2, image 6
            // gets 8 and image 7 starts again at 2.
            std::vector<uint32_t> limits(16, 2 + images % 7);
            // Stops at 16 passes, the size of the limit array, even if a definition never reports
            // its last one.
            for (uint32_t p = 0; p < 16; ++p) {
                const PassAnswer a = Pass(id, p, &limits);
                if (a.last)
                    break;
            }
            GrMaterialDefGetChunk(id, GR_CHUNK_DX9S, nullptr, nullptr, nullptr);
            HandleClose(m);
        }
    }
    // Four seeds of 5000 images. A script that stopped early would otherwise go unnoticed.
    EXPECT_EQ(images, 20000u);
    HandleClose(t0);
    HandleClose(t1);
}

// Materials made from equal arguments are one object, and textures that can't be seen are dropped
// from the collage.
TEST_F(GrMatTest, LayerFormInterningAndTrimming)
{
    const HGrTexture t[3] = {Texture(7), Texture(8), Texture(9)};
    const uint32_t ops[] = {0};
    const HGrMaterial a = GrMaterialCreate(1, t, ops, nullptr, nullptr, nullptr, 0, 0);
    const HGrMaterial b = GrMaterialCreate(1, t, ops, nullptr, nullptr, nullptr, 0, 0);
    EXPECT_EQ(GrMaterialFromHandle(a), GrMaterialFromHandle(b));
    // One of two references goes away. The pass is read through b afterwards to show that the
    // shared material is still alive.
    HandleClose(a);
    EXPECT_EQ(Pass0(b).records, (std::vector<Words>{{0x1, 0, 16, 0, 0, 0, -1, -1, -1}, kEnd0}));
    HandleClose(b);

    // {7, 0, 13}: the layer under op 0 is hidden.
    const uint32_t hidden[] = {7, 0, 13};
    // Op 0 on the second layer replaces whatever the first one drew, so the first texture is not
    // needed.
    const HGrMaterial h = GrMaterialCreate(3, t, hidden, nullptr, nullptr, nullptr, 0, 0);
    uint32_t count = 0;
    const uint32_t* ids = nullptr;
    // Of the three textures passed in, the collage keeps t[1] and t[2]. Texture numbers in the
    // records count within this shortened list.
    GrCollageGetTextureIds(Info(h).collageId, &count, &ids);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(ids[0], grtex::IdOf(t[1]));
    EXPECT_EQ(ids[1], grtex::IdOf(t[2]));
    HandleClose(h);
    for (HGrTexture texture : t)
        HandleClose(texture);
}

// Checks how the sort order and the definition flags follow from the ops, the creation flags and
// the order asked for.
TEST_F(GrMatTest, SortOrdersAndCreationFlags)
{
    const HGrTexture t[3] = {Texture(10), Texture(11), Texture(12)};
    struct Row {
        std::vector<uint32_t> ops;
        uint32_t flags;
        // The order the caller asks for; 0 leaves the choice to the material.
        uint32_t order;
        uint32_t wantOrder;
        uint32_t defSet;     // definition flags that must be set
        uint32_t defClear;   // and clear
        const char* message;
    };
    // Definition flag 0x4000000 goes with blended materials, which sort at 11 where opaque ones
    // get 2. An order that doesn't suit is logged and replaced: 5 for op 0 becomes 2, and 2 for op
    // 3 becomes 11. Op 7 alone is blended, but {7, 1} is opaque because the layer above covers it.
    const Row rows[] = {
        {{0}, 0, 0, 2, 0x4, 0x4000000, ""},
        {{0}, 0, 5, 2, 0x4, 0, "Sort order 5 not valid for opaque material"},
        {{3}, 0, 2, 11, 0x4000000 | 0x8000000, 0, "Sort order 2 not valid for translucent material"},
        {{0}, 0x80, 0, 2, 0x10, 0x4, ""},
        {{0}, 0x200000, 0, 13, 0x8 | 0x1000000, 0x4, ""},
        {{0}, 0x100000, 0, 12, 0x800000 | 0x4, 0, ""},
        {{0}, 0x400000, 0, 14, 0x2000000, 0, ""},
        {{0}, 0x1, 1, 1, 0x2 | 0x2000, 0, ""},
        {{3, 3, 3}, 0, 0, 11, 0x4000000, 0x400000, ""},
        {{3, 13}, 0, 0, 11, 0x4000000 | 0x400000, 0, ""},
        {{1}, 0, 0, 2, 0, 0x4000000, ""},
        {{7}, 0, 0, 11, 0x4000000 | 0x400000, 0, ""},
        {{7, 1}, 0, 0, 2, 0, 0x4000000, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "flags " << std::hex << row.flags << " ops " << row.ops.size());
        LogCapture log;
        const HGrMaterial m =
            GrMaterialCreate(uint32_t(row.ops.size()), t, row.ops.data(), nullptr, nullptr, nullptr, row.flags, row.order);
        const GrMaterialRenderInfo info = Info(m);
        EXPECT_EQ(info.sortOrder, row.wantOrder);
        // Comparing with the whole mask demands that all of its bits are set; a plain test for
        // non-zero would accept one of them.
        EXPECT_EQ(info.definitionFlags & row.defSet, row.defSet);
        EXPECT_EQ(info.definitionFlags & row.defClear, 0u);
        if (*row.message != '\0') {
            EXPECT_TRUE(Logged(log, row.message));
        } else {
            // Here an empty message does mean silence: a valid or automatic order must not log.
            EXPECT_TRUE(log.Lines().empty());
        }
        HandleClose(m);
    }
    // Op 7 with a strict alpha test on every layer counts as opaque.
    const uint32_t ops[] = {7};
    const uint32_t strict[] = {0x40000};
    // The same op without the layer flag is the {7} row above, where 0x4000000 is set. The flag
    // alone makes the difference.
    const HGrMaterial s = GrMaterialCreate(1, t, ops, strict, nullptr, nullptr, 0, 0);
    EXPECT_EQ(Info(s).definitionFlags & 0x4000000, 0u);
    HandleClose(s);
    for (HGrTexture texture : t)
        HandleClose(texture);
}

// Builds materials from explicit passes and from programs, and checks the longer terminator that
// both forms produce.
TEST_F(GrMatTest, PassAndProgramForms)
{
    const HGrTexture t0 = Texture(13), t1 = Texture(14);
    // Pass form: one pass of two layers, the second without a texture.
    const uint32_t blend[] = {7};
    // Layers in each pass. The per-layer arrays that follow run through all passes in a row, so
    // the counts must add up to their length, here 2.
    const uint32_t counts[] = {2};
    const uint32_t args[] = {0x1, 0x10};
    // The null entry goes with argument flag 0x10 of the second layer, the flag that the
    // untextured layer of the default pass has too.
    const HGrTexture textures[] = {t0, nullptr};
    const uint32_t colour[] = {0, 13};
    const uint32_t alpha[] = {16, 16};
    const HGrMaterial m = GrMaterialCreateEx(1, blend, counts, 2, args, textures, colour, alpha, nullptr, nullptr,
                                             nullptr, 0, 0);
    // The missing texture shows as -1. The terminator carries the blend op 7, and in this form X
    // also fills its argument flags and its transform.
    const std::vector<Words> pass = {{0x1, 0, 16, 0, 0, 0, -1, -1, -1},
                                     {0x10, 13, 16, 0, -1, 0, -1, -1, -1},
                                     {X, 7, 24, 0, -1, X, X, -1, -1}};
    EXPECT_EQ(Pass0(m).records, pass);
    uint32_t count = 0;
    const uint32_t* ids = nullptr;
    GrCollageGetTextureIds(Info(m).collageId, &count, &ids);
    // A null texture takes no place in the collage, so two layers give one id.
    EXPECT_EQ(count, 1u);
    // A limit below the pass's records: the default pass.
    std::vector<uint32_t> limits = {2};
    // Two layers and a terminator need three records and the limit allows two. The definition does
    // not split a pass that was given explicitly; it answers 0 and the default pass.
    const PassAnswer low = Pass(Info(m).definitionId, 0, &limits);
    EXPECT_EQ(low.result, 0u);
    // Still 2, now as the length of the default pass and not as the limit passed in.
    EXPECT_EQ(limits[0], 2u);
    EXPECT_EQ(low.records, kDefaultPass);
    HandleClose(m);

    // Program form: the terminator names the programs.
    const uint8_t code[] = {0xAB, 0xCD};
    const HGrMaterialProgram pixel = GrMaterialProgramCreate(0, 2, code, 0, nullptr);
    const HGrMaterialProgram vertex = GrMaterialProgramCreate(1, 2, code, 0, nullptr);
    const uint32_t layers[] = {2};
    const HGrTexture both[] = {t0, t1};
    // A coordinate source of 0 or more names a set of the mesh; the negative one names none. That
    // is why the material reports one coordinate set for its two layers.
    const int32_t sources[] = {0, -2};
    const uint32_t programBlend[] = {0};
    const HGrMaterial p = GrMaterialCreateFromPrograms(1, &pixel, &vertex, layers, both, nullptr, sources, nullptr,
                                                       programBlend, 0, 0);
    const int64_t pixelId = static_cast<CGrIdObject*>(HandleGet(pixel, GR_KEY_PROGRAM))->Id();
    const int64_t vertexId = static_cast<CGrIdObject*>(HandleGet(vertex, GR_KEY_PROGRAM))->Id();
    // The program ids stand in the terminator and not in the layers, since one pair of programs
    // serves the whole pass. The negative source is kept as -2 and adds layer flag 0x1000000.
    EXPECT_EQ(Pass0(p).records, (std::vector<Words>{{0x3, 0, 16, 0, 0, 0, -1, -1, -1},
                                                    {0x3, 0, 16, 0x1000000, 1, -2, -1, -1, -1},
                                                    {X, 0, 24, 0, -1, X, X, pixelId, vertexId}}));
    const uint32_t flags = Info(p).definitionFlags;
    EXPECT_EQ(flags & (0x10000000 | 0x20000000 | 0x100000), 0x10000000u | 0x20000000u | 0x100000u);
    EXPECT_EQ(GrMaterialGetCoordSetCount(GrMaterialFromHandle(p)), 1u);
    HandleClose(pixel);   // the material's definition still holds the programs
    HandleClose(vertex);
    uint32_t bytes = 0, names = 0;
    const uint8_t* data = nullptr;
    const char* const* list = nullptr;
    // Both program handles are closed by now, so the getter finds the program only because the
    // definition holds a reference.
    GrDdiServices.materialProgramGetPixel(uint32_t(pixelId), &bytes, &data, &names, &list);
    EXPECT_EQ(bytes, 2u);
    HandleClose(p);
    HandleClose(t0);
    HandleClose(t1);
}

TEST_F(GrMatTest, ShrinkingLimitsAsABackEndDoes)
{
    // Layer form {0, 7} with flags {0, 0x22}: under limits {2, 8} the first
    // pass holds the combine, the second draws texture 0 blended with 7.
    const HGrTexture t[2] = {Texture(15), Texture(16)};
    const uint32_t ops[] = {0, 7};
    const uint32_t flags[] = {0, 0x22};
    const uint32_t sources[] = {0, 1};
    const HGrMaterial m = GrMaterialCreate(2, t, ops, flags, sources, nullptr, 0, 0);
    const uint32_t id = Info(m).definitionId;
    std::vector<uint32_t> limits = {8, 8};
    // With enough room both layers fit into one pass: two records and the terminator. The call
    // also overwrites limits[0] with 3.
    EXPECT_EQ(Pass(id, 0, &limits).records.size(), 3u);
    // Set again from scratch because the request above changed the first entry.
    limits = {2, 8};
    const PassAnswer p0 = Pass(id, 0, &limits);
    // Two records leave room for one layer beside the terminator, so the first pass takes the
    // combine with texture 1 and reports that it is not the last.
    EXPECT_EQ(p0.records, (std::vector<Words>{{0x403, 13, 0, 0x22, 1, 1, -1, -1, -1}, kEnd0}));
    EXPECT_EQ(p0.last, 0u);
    // Takes the array as the first request left it. The limit of pass 0 decides where the layers
    // were divided, so a changed entry would make pass 1 start elsewhere.
    const PassAnswer p1 = Pass(id, 1, &limits);
    // The op that joined the two layers in a single pass, 7, is now the blend op in the
    // terminator, and the layer itself is drawn plainly with op 0.
    EXPECT_EQ(p1.records, (std::vector<Words>{{0x3, 0, 0, 0, 0, 0, -1, -1, -1}, {0, 7, 24, 0, -1, X, -1, -1, -1}}));
    EXPECT_EQ(p1.last, 1u);
    HandleClose(m);
    for (HGrTexture texture : t)
        HandleClose(texture);
}

// Misuse that must stop the program in place of being logged and tolerated like a bad file.
TEST_F(GrMatTest, Assertions)
{
    const HGrTexture t = Texture(17);
    const uint32_t ops[] = {0};
    const HGrMaterial m = GrMaterialCreate(1, &t, ops, nullptr, nullptr, nullptr, 0, 0);
    const uint32_t id = Info(m).definitionId;
    // This material was built from layers, so its definition has no file data in which a chunk
    // could be looked up.
    EXPECT_DEATH(GrMaterialDefGetChunk(id, GR_CHUNK_DX9S, nullptr, nullptr, nullptr), "");
    auto images = Images({"minimal"});
    const Bytes& minimal = images["minimal"];
    // The data is valid and passes elsewhere with flags 0. The creation flag alone, which the
    // layer form accepts, makes the call fail.
    EXPECT_DEATH(GrMaterialCreateFromData(uint32_t(minimal.size()), minimal.data(), 1, &t, 0, nullptr, 0x200000), "");
    // An order that is merely unsuitable is logged and replaced, but 17 is outside the range and
    // asserts.
    EXPECT_DEATH(GrMaterialCreate(1, &t, ops, nullptr, nullptr, nullptr, 0, 17), "");
    const uint32_t badFlags[] = {0x200000};   // texture-less without a combine
    EXPECT_DEATH(GrMaterialCreate(1, &t, ops, badFlags, nullptr, nullptr, 0, 0), "");
    HandleClose(m);
    HandleClose(t);
}

}  // namespace

namespace {

// The device's material preparation reaches the back end, which asks the
// definition for its passes through the table it was handed, lowering its
// limit when a pass does not fit, as a back end with two texture stages does.
TEST_F(GrMatTest, BackEndPreparesThroughTheServiceTable)
{
    const HGrTexture t[3] = {Texture(18), Texture(19), Texture(20)};
    const uint32_t ops[] = {0, 3, 3};
    const HGrMaterial m = GrMaterialCreate(3, t, ops, nullptr, nullptr, nullptr, 0, 0);
    std::vector<std::vector<Words>> passes;
    // The function runs inside GrDevicePrepareMaterial and writes to passes by reference, so
    // passes is declared before the device and outlives it.
    ddirec::SetScript(DDI_OP_PREPARE_MATERIAL, [&](const ddirec::Context& context, DdiRecord* record) {
        // Records arrive as the common type; the operation this function was registered for says
        // which structure it really is.
        const uint32_t id = reinterpret_cast<DdiPrepareMaterial*>(record)->definitionId;
        // Two texture stages and the terminator make three records, the same number as the array
        // below can hold.
        std::vector<uint32_t> limits(8, 3);
        for (uint32_t p = 0; p < 8; ++p) {
            GrLayerRecord records[3];
            uint32_t flags = 0, last = 0;
            // A result of 0 would mean the default pass, which this material never needs. Both
            // returns are cast because a lambda without a declared return type must return one
            // type throughout.
            if (!context.services->materialDefGetPass(id, p, limits.data(), records, &flags, &last))
                return uint32_t(DDI_FAILED);
            std::vector<Words> words;
            // limits[p] is now the length of the pass: 3 for the first and 2 for the second.
            for (uint32_t k = 0; k < limits[p]; ++k)
                words.push_back(WordsOf(records[k]));
            passes.push_back(words);
            if (last)
                break;
        }
        return uint32_t(DDI_OK);
    });
    {
        GrScopedDevice device;
        EXPECT_EQ(GrDevicePrepareMaterial(device.Get(), m), 1u);
        const std::vector<ddirec::Exec> prepared = ddirec::RecordsOf(DDI_OP_PREPARE_MATERIAL);
        // One call on the device makes one record, whatever the number of passes the back end then
        // asks for.
        ASSERT_EQ(prepared.size(), 1u);
        EXPECT_EQ(prepared[0].As<DdiPrepareMaterial>().definitionId, Info(m).definitionId);
    }
    // Three layers on two stages: the first pass draws textures 0 and 1 and the second draws
    // texture 2. Its op 3 moves into the terminator as the blend op, because the layers below are
    // already in the target and the stage has nothing to combine with.
    EXPECT_EQ(passes, (std::vector<std::vector<Words>>{
                          {{0x1, 0, 16, 0, 0, 0, -1, -1, -1}, {0x1, 3, 16, 0, 1, 0, -1, -1, -1}, kEnd0},
                          {{0x1, 0, 16, 0, 2, 0, -1, -1, -1}, {0, 3, 24, 0, -1, X, -1, -1, -1}}}));
    HandleClose(m);
    for (HGrTexture texture : t)
        HandleClose(texture);
}

}  // namespace
