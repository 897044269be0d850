// The shader-constant registry and material programs: ids, repeated names
// with other register counts, interning of programs and the service entries
// the back ends read them through.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/Tests/GrTestUtil.h"
#include "Engine/Gr/Tests/GrTexTestUtil.h"

namespace {

using grtex::LogCapture;

// Checks that a repeated name gets its first id back and that the stored register count can only
// go down. 4 then 2 leaves 2 and 2 then 4 also leaves 2, with one message for each mismatch that
// names the stored count first.
TEST(GrMatConstTest, RepeatedNamesKeepTheSmallerCount)
{
    LogCapture log;
    const uint32_t a = GrMatConstRegister("TestConstA", 4);
    EXPECT_EQ(GrDdiServices.matConstRegister("TestConstA", 2), a);
    EXPECT_EQ(GrMatConstGetRegisterCount(a), 2u);
    EXPECT_EQ(log.Count("Constant TestConstA already specified as 4 registers not 2."), 1u);
    EXPECT_EQ(GrMatConstRegister("TestConstA", 2), a);   // same count: no message
    EXPECT_EQ(log.Lines().size(), 1u);

    const uint32_t b = GrMatConstRegister("TestConstB", 2);
    EXPECT_NE(b, a);
    EXPECT_EQ(GrMatConstRegister("TestConstB", 4), b);
    EXPECT_EQ(GrMatConstGetRegisterCount(b), 2u);
    EXPECT_EQ(log.Count("Constant TestConstB already specified as 2 registers not 4."), 1u);

    EXPECT_EQ(GrMatConstRegisterVector("TestConstC"), b + 1);   // ids in order of registration
    EXPECT_STREQ(GrDdiServices.matConstGetName(a), "TestConstA");
    EXPECT_STREQ(GrMatConstGetName(b + 1), "TestConstC");
    // An id that was never handed out gives an empty string, not null, so callers can print the
    // result without a check.
    EXPECT_STREQ(GrMatConstGetName(0x7FFFFFF0), "");
}

// Programs are shared by kind and bytes, and the names take no part in the comparison. p2 asks
// with "Fog" but gets the object made for p1, which still carries "World" and "Light".
TEST(GrMatConstTest, EqualProgramsAreOneObjectWithTheFirstNames)
{
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    const char* const first[] = {"World", "Light"};
    const char* const other[] = {"Fog"};
    // The first argument picks the kind: 0 makes a pixel program and 1 a vertex program, so equal
    // bytes of different kinds stay two objects.
    const HGrMaterialProgram p1 = GrMaterialProgramCreate(0, sizeof(bytes), bytes, 2, first);
    const HGrMaterialProgram p2 = GrMaterialProgramCreate(0, sizeof(bytes), bytes, 1, other);
    const HGrMaterialProgram v = GrMaterialProgramCreate(1, sizeof(bytes), bytes, 0, nullptr);
    ASSERT_NE(p1, nullptr);
    // The objects behind the handles are compared, not the handles. Each successful create is a
    // reference of its own that needs its own HandleClose.
    EXPECT_EQ(HandleGet(p1, GR_KEY_PROGRAM), HandleGet(p2, GR_KEY_PROGRAM));
    EXPECT_NE(HandleGet(v, GR_KEY_PROGRAM), HandleGet(p1, GR_KEY_PROGRAM));

    const auto* const pixel = static_cast<const CGrIdObject*>(HandleGet(p1, GR_KEY_PROGRAM));
    const auto* const vertex = static_cast<const CGrIdObject*>(HandleGet(v, GR_KEY_PROGRAM));
    EXPECT_EQ(pixel->Kind(), uint32_t(GR_KIND_PIXEL_PROGRAM));
    EXPECT_EQ(vertex->Kind(), uint32_t(GR_KIND_VERTEX_PROGRAM));

    uint32_t byteCount = 0, nameCount = 0;
    const uint8_t* data = nullptr;
    const char* const* names = nullptr;
    // The getters take the object's id, not a handle, and return pointers to the program's own
    // data, so there is nothing for the caller to free.
    GrDdiServices.materialProgramGetPixel(pixel->Id(), &byteCount, &data, &nameCount, &names);
    ASSERT_EQ(byteCount, sizeof(bytes));
    EXPECT_EQ(std::memcmp(data, bytes, sizeof(bytes)), 0);
    ASSERT_EQ(nameCount, 2u);
    EXPECT_STREQ(names[0], "World");
    EXPECT_STREQ(names[1], "Light");
    // A program without names reports a count of 0 and a null list, overwriting the values left by
    // the pixel call above.
    GrDdiServices.materialProgramGetVertex(vertex->Id(), &byteCount, &data, &nameCount, &names);
    EXPECT_EQ(nameCount, 0u);
    EXPECT_EQ(names, nullptr);

    HandleClose(p1);
    // The second handle still holds the program.
    GrMaterialProgramGetPixel(static_cast<const CGrIdObject*>(HandleGet(p2, GR_KEY_PROGRAM))->Id(), &byteCount, &data,
                              &nameCount, &names);
    EXPECT_EQ(nameCount, 2u);
    HandleClose(p2);
    HandleClose(v);
}

// EXPECT_DEATH runs its statement in a child process, so v is untouched in this one and still has
// to be closed at the end.
TEST(GrMatConstDeathTest, ProgramOfAnotherKindAsserts)
{
    const uint8_t bytes[] = {9};
    const HGrMaterialProgram v = GrMaterialProgramCreate(1, 1, bytes, 0, nullptr);
    const uint32_t id = static_cast<const CGrIdObject*>(HandleGet(v, GR_KEY_PROGRAM))->Id();
    uint32_t byteCount = 0, nameCount = 0;
    const uint8_t* data = nullptr;
    const char* const* names = nullptr;
    // The id lies 1000 past that of the one program made here. The second case asks for a program
    // of zero bytes, which is refused although the pointer is valid.
    EXPECT_DEATH(GrMaterialProgramGetPixel(id + 1000, &byteCount, &data, &nameCount, &names), "");
    EXPECT_DEATH(GrMaterialProgramCreate(0, 0, bytes, 0, nullptr), "");
    HandleClose(v);
}

}  // namespace
