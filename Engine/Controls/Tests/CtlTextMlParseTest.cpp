// The marked-up text parser: tags and the tag stack, values, named colours,
// images, every logged line, and random and mutated markup.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/Tests/CtlTestSupport.h"
#include "Engine/Gr/GrBuild.h"
#include "TestSupport/KvTest.h"

namespace {

using namespace CtlTextMl;

// Feeds short markup strings to the parser and compares the outcome with literal expectations.
// Markup() walks a text and calls a Sink for its runs, breaks, bullets and images; the Transcript
// sink turns those calls into one compact string, so a whole parse is checked with a single
// comparison. The parser's complaints go to the log, where CaptureLog collects them in g_log. That
// vector is shared by the tests, so it has to be cleared before a parse whose lines are compared.
// The last test drops the transcripts and only checks that mutated text keeps the parser inside
// its input.
std::vector<std::string> g_log;

// Stores a line as its level, a colon and the text, which is why the expected lines begin with
// "2:", for errors and warnings alike. Characters beyond ASCII become '?' so that the line fits a
// narrow string.
void CaptureLog(int32_t level, const char16_t* text)
{
    std::string line = std::to_string(level) + ":";
    for (; *text != 0; ++text) line += *text < 0x80 ? char(*text) : '?';
    g_log.push_back(line);
}

// The state each parse starts from. Transcript leaves out a field that still has its value here
// (effects, text colour, link and indent 0, style -1), so an unstyled run shows as its quoted text
// alone. If one of those values changes, the conditions in Transcript::Text must change with it.
constexpr State kDefaults = {0, 0xFF64BEEB, 256, 0xFF78D2FF, 0, 0, -1, 0, 0};

std::string Hex(uint32_t v)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%X", v);
    return buffer;
}

// Takes a count because a run handed to the sink points into the middle of the markup and has no
// terminator of its own.
std::string Narrow(const char16_t* text, uint32_t count)
{
    std::string s;
    for (uint32_t i = 0; i < count; ++i) s += text[i] < 0x80 ? char(text[i]) : '?';
    return s;
}

// Writes every piece as a short transcript: text runs with the parts of the
// state that differ from the defaults, breaks, bullets and images.
class Transcript : public Sink {
public:
    std::string out;
    // Number of text runs to accept. It is counted down before it is tested, so the default of ~0u
    // amounts to no limit in these short texts.
    uint32_t stopAfter = ~0u;
    std::vector<Image> images;
    // One copy of the state per text run, in order, so states[1] belongs to the second run. It
    // serves fields the transcript does not print, such as the link colours.
    std::vector<State> states;

    bool Text(const State& s, const char16_t* text, uint32_t count) override
    {
        // The letters after the closing quote name the field: e effects and c colour in hex, s
        // style, L link id and i indent in decimal. A bold and underlined run reads "both"e101.
        out += "\"" + Narrow(text, count) + "\"";
        if (s.effects != 0) out += "e" + Hex(s.effects);
        if (s.textColour != 0) out += "c" + Hex(s.textColour);
        if (s.style != -1) out += "s" + std::to_string(s.style);
        // Printed as signed so that a link without an id, stored as ~0u, reads L-1.
        if (s.inLink != 0) out += "L" + std::to_string(int32_t(s.linkId));
        if (s.indent != 0) out += "i" + std::to_string(s.indent);
        states.push_back(s);
        // With stopAfter at 2 the first run leaves 1 and returns true; the second leaves 0 and
        // returns false, which ends the walk.
        return --stopAfter != 0;
    }
    void Break(const State&, uint32_t tag) override
    {
        out += tag == TAG_BR ? "|br|" : tag == TAG_BRX ? "|brx|" : "|p|";
    }
    void Picture(const State&, const Image& image) override
    {
        out += "[img]";
        images.push_back(image);
    }
    void Bullet(const State&) override { out += "*"; }
};

class CtlTextMlParse : public CtlTest {
protected:
    void SetUp() override
    {
        CtlTest::SetUp();
        // Cleared before the sink is added, so a test starts with only the lines it causes itself.
        g_log.clear();
        LogAddSink(CaptureLog);
    }
    void TearDown() override
    {
        // Removed before the base class tears down, so lines logged during that are not captured.
        LogRemoveSink(CaptureLog);
        CtlTest::TearDown();
    }
    // Parses with the defaults and returns the transcript so far. A Transcript passed in is not
    // reset: its text, images and states pile up over several calls, and the caller clears what it
    // wants fresh.
    static std::string Run(const char16_t* text, Transcript* t = nullptr, uint32_t imageCount = 0,
                           const HGrMaterial* images = nullptr)
    {
        Transcript local;
        Transcript* sink = t != nullptr ? t : &local;
        Markup(kDefaults, text, imageCount, images, sink);
        return sink->out;
    }
};

struct Case {
    const char16_t* text;
    const char* transcript;
    // An empty list is a check too: the parse must then log nothing.
    std::vector<std::string> log;   // every line, in order
};

// Runs each case on a cleared log and compares transcript and log separately, so one wrong case
// does not hide the next. The markup is added to a failure message because the loop would
// otherwise not tell which case failed.
void Check(const std::vector<Case>& cases, std::string (*run)(const char16_t*))
{
    for (const Case& c : cases) {
        g_log.clear();
        EXPECT_EQ(run(c.text), c.transcript) << Narrow(c.text, uint32_t(std::u16string(c.text).size()));
        EXPECT_EQ(g_log, c.log) << Narrow(c.text, uint32_t(std::u16string(c.text).size()));
    }
}

// A free function, so that it fits the plain function pointer Check takes. It passes no images and
// starts a fresh Transcript on each call.
std::string RunPlain(const char16_t* text)
{
    Transcript t;
    Markup(kDefaults, text, 0, nullptr, &t);
    return t.out;
}

// Ends with the opening quote of the context; each case appends the quoted markup and the closing
// quote with its full stop.
const char* const kInvalidTag = "2:CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"";

// Effects combine as bits: bold is 1, underline 100 and <s> 80 in hex, so bold with underline
// gives 101. A closing tag removes its own kind even when it is not the innermost: after
// <b><u></b> the underline stays, e100. A closing tag with nothing open changes no state but still
// ends the run, hence "a""b".
TEST_F(CtlTextMlParse, TagsAndTheTagStack)
{
    // A value of <quote> counts the characters taken literally: 3 covers exactly "<b>", 99 stops
    // at the end of the text, and no value means the whole rest. <brk> matches br and leaves k to
    // be read as a parameter, so it breaks and logs. An unfinished tag is logged and dropped, with
    // no text shown for it. Six colour digits get alpha FF, while 0x80102030 keeps its own. <c>
    // without a value is white, and </c> brings back the colour around it. <li> adds a bullet and
    // one more indent level, so inside <indent> its text is at i2.
    Check(
        {
            {u"<b>bold <u>both</b> underlined</u>", "\"bold \"e1\"both\"e101\" underlined\"e100", {}},
            {u"a</b>b", "\"a\"\"b\"", {}},
            {u"a<BR>b<Br>c", "\"a\"|br|\"b\"|br|\"c\"", {}},
            {u"a<brx>b<p>c", "\"a\"|brx|\"b\"|p|\"c\"", {}},
            {u"a<brk>b",
             "\"a\"|br|\"b\"",
             {"2:CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"k>\"."}},
            {u"<quote=3><b>x", "\"<b>\"\"x\"", {}},
            {u"<quote=99><b>x", "\"<b>x\"", {}},
            {u"a<quote><b>x</b>", "\"a\"\"<b>x</b>\"", {}},
            {u"<xyz>a", "\"a\"", {std::string(kInvalidTag) + "<xyz>\"."}},
            {u"<xyz", "", {std::string(kInvalidTag) + "<xyz\"."}},
            {u"x<b", "\"x\"", {std::string(kInvalidTag) + "<b\"."}},
            {u"x<b color=#ffffff", "\"x\"", {std::string(kInvalidTag) + "<b color=#ffffff\"."}},
            {u"<s><i>", "", {std::string(kInvalidTag) + "<i>\"."}},
            {u"<s>a</s><S>b", "\"a\"e80\"b\"e80", {}},
            {u"<c=#ff0000>red</c>x", "\"red\"cFFFF0000\"x\"", {}},
            {u"<c>w<c=0x80102030>v</c>w", "\"w\"cFFFFFFFF\"v\"c80102030\"w\"cFFFFFFFF", {}},
            {u"<c=@ItemRare>r<c=@itemunique>u", "\"r\"cFFFFD24F\"u\"cFF00FF00", {}},
            {u"<font=3>f</font><font>g", "\"f\"s3\"g\"", {}},
            {u"<a=5>x</a><a>y", "\"x\"L5\"y\"L-1", {}},
            {u"<indent>a<li>b</li>c</indent>d", "\"a\"i1*\"b\"i2\"c\"i1\"d\"", {}},
            {u"a</br>b", "\"a\"\"b\"", {}},
        },
        RunPlain);
}

TEST_F(CtlTextMlParse, ContextsAreCutAfterTheirTagAndAt256Characters)
{
    // The quoted context is 256 characters at most: "<xyz " takes 5 of them, which leaves 251 of
    // the 300 letters. The cut concerns only the log; the parser still skips the whole tag and
    // goes on with "after".
    const std::u16string longTag = u"<xyz " + std::u16string(300, u'a') + u">after";
    g_log.clear();
    EXPECT_EQ(RunPlain(longTag.c_str()), "\"after\"");
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0], std::string(kInvalidTag) + "<xyz " + std::string(251, 'a') + "\".");
    g_log.clear();
    // Here the context ends at the > of the faulty tag, well before the limit, so neither the tail
    // nor the valid <b> shows up in it.
    RunPlain(u"<zz>tail<b>more>");
    EXPECT_EQ(g_log, (std::vector<std::string>{std::string(kInvalidTag) + "<zz>\"."}));
}

// A link with a colour but no hover colour gets one by adding 30 to each channel: 0x10, 0x20, 0x30
// become 0x2E, 0x3E, 0x4E. A nested link takes over the outer link's colour but not its id. The
// third link opens after both are closed and again starts from the defaults, as its text flags of
// 256 show.
TEST_F(CtlTextMlParse, LinkColours)
{
    Transcript t;
    Run(u"<a=5 color=#102030>x<a hoverColor=#010203>y</a></a><a color=#F0F0F0>z", &t);
    ASSERT_EQ(t.states.size(), 3u);
    EXPECT_EQ(t.states[0].linkId, 5u);
    EXPECT_EQ(t.states[0].linkColour, 0xFF102030u);
    EXPECT_EQ(t.states[0].linkHoverColour, 0xFF2E3E4Eu);   // (46, 62, 78)
    EXPECT_EQ(t.states[1].linkId, ~0u);                    // the inner link has no id
    EXPECT_EQ(t.states[1].linkColour, 0xFF102030u);
    EXPECT_EQ(t.states[1].linkHoverColour, 0xFF010203u);
    EXPECT_EQ(t.states[2].linkHoverColour, 0xFFFFFFFFu);   // 240 + 30 stops at 255
    EXPECT_EQ(t.states[2].linkTextFlags, 256u);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(CtlTextMlParse, ValuesAndTheirLogLines)
{
    // Gives the $ lookup a name to find. The case below asks for $header, so the match ignores
    // case and yields style 4.
    FrDefineTextStyle(4, 0, 0, 0xFFFFFFFF, u"Header");
    const std::string unsignedError =
        "2:CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: \"";
    const std::string colourError = "2:CtlTextMl::ConvertParamSeries() ERROR: Invalid color detected. Context: \"";
    const std::string nonHex =
        "2:CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character was found in some text that should be a "
        "set of six hex digits. Both upper and lower case letters are accepted. Example of a correct number: "
        "\"#32F00d\". Context: \"";
    const std::string separator =
        "2:CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator was found inside of text for an "
        "unsigned integer. If this is because of a numerical substitution being made during text decoding, please "
        "use \"[nosep]\" to remove these digit serperators. Context: \"";
    const std::string longName(81, 'A');
    // A name far too long for any entry: the lookup must fail cleanly, and the name still appears
    // whole in the log as it is below the context limit.
    const std::u16string longText = u"<c=@" + std::u16string(longName.begin(), longName.end()) + u">x";
    // A value that cannot be read leaves its tag working as if it had none: <c> is white, <font>
    // keeps style -1. With #ff00 the > stands where a fifth digit is due, so the specific line
    // comes first and the parameter's line second. A digit separator only warns, and the number
    // ends there: 1,5 gives 1. 4294967295 is the largest value that fits; its white looks just
    // like the fallback for 4294967296, so only the log tells the two apart. A bad parameter does
    // not cancel its tag: <b nonsense=1 > is still bold.
    Check(
        {
            {u"<c=#ff00>x", "\"x\"cFFFFFFFF", {nonHex + "#ff00>\".", unsignedError + "#ff00>\"."}},
            {u"<c=#FfA0b1>x", "\"x\"cFFFFA0B1", {}},
            {u"<font=1,5>x", "\"x\"s1", {separator + "1,5>\"."}},
            {u"<font=2.5 >x", "\"x\"s2", {separator + "2.5 >\"."}},
            {u"<font=$header>x", "\"x\"s4", {}},
            {u"<font=$Nope>x", "\"x\"", {colourError + "$Nope>\"."}},
            {u"<c=@Nope>x", "\"x\"cFFFFFFFF", {colourError + "@Nope>\"."}},
            {longText.c_str(), "\"x\"cFFFFFFFF", {colourError + "@" + longName + ">\"."}},
            {u"<c=0x123456789>x", "\"x\"cFFFFFFFF", {unsignedError + "0x123456789>\"."}},
            {u"<c=4294967296>x", "\"x\"cFFFFFFFF", {unsignedError + "4294967296>\"."}},
            {u"<c=4294967295>x", "\"x\"cFFFFFFFF", {}},
            {u"<c=zz>x", "\"x\"cFFFFFFFF", {unsignedError + "zz>\"."}},
            {u"<a color=12>x", "\"x\"L-1", {}},
            {u"<a color=>x", "\"x\"L-1", {colourError + ">\"."}},
            {u"<font=1 =2>x",
             "\"x\"s1",
             {"2:CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and ignored. Full Context: "
              "\"<font=1 =2>\".",
              "2:CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"=2>\"."}},
            {u"<b nonsense=1 >x",
             "\"x\"e1",
             {"2:CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"nonsense=1 >\"."}},
            {u"<b halign=middle>x",
             "\"x\"e1",
             {"2:CtlTextMl::ConvertParamSeries() ERROR: Unknown alignment name detected. Context: \"middle>\"."}},
        },
        RunPlain);
}

TEST_F(CtlTextMlParse, Coordinates)
{
    // The field consumed is how far the cursor must have moved. On success it stands just past the
    // closing parenthesis, 10 characters for "(200, 100)" and 8 for "( 3 ,4 )", blanks included.
    // On failure it must not move at all, so the caller can quote the text from the start of the
    // value.
    struct CoordCase {
        const char16_t* text;
        bool ok;
        float a, b;
        size_t consumed;
        std::string log;
    } cases[] = {
        {u"(200, 100)>", true, 200, 100, 10, ""},
        {u"( 3 ,4 )", true, 3, 4, 8, ""},
        {u"200, 100)>", false, 0, 0, 0,
         "2:CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left parenthesis. "
         "Example: \"(200, 100)\" Context: \"200, 100)>\"."},
        {u"(200)>", false, 0, 0, 0,
         "2:CtlTextMl::ConvertParamCoordinateFloat() ERROR: 2 dimensions were expected, but only 1 dimension(s) "
         "could be parsed out. Context: \"(200)>\"."},
        {u"(>", false, 0, 0, 0,
         "2:CtlTextMl::ConvertParamCoordinateFloat() ERROR: 2 dimensions were expected, but only 0 dimension(s) "
         "could be parsed out. Context: \"(>\"."},
        {u"(200 100)>", false, 0, 0, 0,
         "2:CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension delimeter was expected, but could not be "
         "found. Context: \"(200 100)>\"."},
        {u"(200, 100>", false, 0, 0, 0,
         "2:CtlTextMl::ConvertParamCoordinateFloat() ERROR: 2 dimensions were expected, but the coordinate's end "
         "was not found after 2 dimensions were parsed out. Context: \"(200, 100>\"."},
        {u"(200, 100", false, 0, 0, 0,
         "2:CtlTextMl::ConvertParamCoordinateFloat() ERROR: 2 dimensions were expected, but the coordinate's end "
         "was not found after 2 dimensions were parsed out. Context: \"(200, 100\"."},
    };
    // The numbers are compared only on success, as nothing is promised about the output array
    // after a failure.
    for (const CoordCase& c : cases) {
        g_log.clear();
        const char16_t* cursor = c.text;
        float out[2] = {};
        EXPECT_EQ(ConvertParamCoordinateFloat(&cursor, 2, out), c.ok);
        EXPECT_EQ(size_t(cursor - c.text), c.consumed);
        if (c.ok) {
            EXPECT_EQ(out[0], c.a);
            EXPECT_EQ(out[1], c.b);
            EXPECT_TRUE(g_log.empty());
        } else {
            EXPECT_EQ(g_log, std::vector<std::string>{c.log});
        }
    }
    // Through a tag: the specific line, then the parameter's, and the parse
    // goes on after the failed coordinate.
    g_log.clear();
    // The coordinate lacks its comma, yet the tag is still bold, and the c behind the closing
    // parenthesis is read as the next parameter and reported by itself.
    EXPECT_EQ(RunPlain(u"<b size=(1 2) c>x"), "\"x\"e1");
    // The first of the three is the coordinate parser's own line, whose wording the table above
    // covers; only the two that follow it are compared here.
    ASSERT_EQ(g_log.size(), 3u);
    EXPECT_EQ(g_log[1],
              "2:CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"(1 2) c>\".");
    EXPECT_EQ(g_log[2], "2:CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"c>\".");
}

// The length is passed in because a name inside markup is not terminated. It has to match
// completely: neither the beginning "Item" nor the longer "ItemRareX" finds ItemRare. An unknown
// name returns 0, which no colour found here can equal since they carry alpha FF.
TEST_F(CtlTextMlParse, NamedColours)
{
    EXPECT_EQ(NamedColour(u"ItemRare", 8), 0xFFFFD24Fu);
    EXPECT_EQ(NamedColour(u"warning", 7), 0xFFED0002u);
    EXPECT_EQ(NamedColour(u"CinName", 7), 0xFFFFD373u);
    EXPECT_EQ(NamedColour(u"SkillDull", 9), 0xFFA0A0A0u);
    EXPECT_EQ(NamedColour(u"Item", 4), 0u);
    EXPECT_EQ(NamedColour(u"ItemRareX", 9), 0u);
}

TEST_F(CtlTextMlParse, Images)
{
    const uint32_t green = 0xFF00FF00;
    // The one image handed to the parser, so index 0 is valid and index 1 is already out of range.
    const HGrMaterial material = GrBuildSolidMaterialEx(&green, 0, 0);
    const std::string pre = "2:CtlTextMl::MarkupTagImage() ";
    Transcript t;
    // An error drops the image and leaves the transcript empty, whereas a warning keeps it. A zero
    // in either direction is enough to refuse a size, be it the placement or the artwork.
    struct ImageCase {
        const char16_t* text;
        const char* transcript;
        std::vector<std::string> log;
    } cases[] = {
        {u"<img=0 size=(16,8)>", "[img]", {}},
        {u"<img=1 size=(16,16)>",
         "",
         {pre + "ERROR: The image index of an image tag is 1, but only 1 image filenames have been specified (max "
                "image index = 0). Context: \"<img=1 size=(16,16)>\"."}},
        {u"<img=0 fileId=7 size=(4,4)>",
         "[img]",
         {pre + "WARNING: It does not make sense to specify both an image index and a file ID. Only one will be "
                "used. Context: \"<img=0 fileId=7 size=(4,4)>\"."}},
        {u"<img size=(4,4)>",
         "",
         {pre + "ERROR: Either the image index or file ID of an image tag must be specified. Examples: \"img=3\" or "
                "\"img fileId=1337\". Context: \"<img size=(4,4)>\"."}},
        {u"<img=0>",
         "",
         {pre + "ERROR: The placement size of an image tag must be specified. Example: \"size=(32,32)\" Context: "
                "\"<img=0>\"."}},
        {u"<img=0 size=(4,0)>",
         "",
         {pre + "ERROR: All size parameters must have dimensions greater than zero. Context: \"<img=0 size=(4,0)>\"."}},
        {u"<img=0 size=(4,4) viewSize=(2,2)>",
         "[img]",
         {pre + "WARNING: It does not make sense to specify a view size without also specifying the artwork size. "
                "Context: \"<img=0 size=(4,4) viewSize=(2,2)>\"."}},
        {u"<img=0 size=(4,4) artSize=(0,2)>",
         "",
         {pre + "ERROR: All size parameters must have dimensions greater than zero. Context: \"<img=0 size=(4,4) "
                "artSize=(0,2)>\"."}},
    };
    for (const ImageCase& c : cases) {
        g_log.clear();
        // The same Transcript serves the whole table, so its text has to be emptied for each case.
        t.out.clear();
        Run(c.text, &t, 1, &material);
        EXPECT_EQ(t.out, c.transcript) << Narrow(c.text, uint32_t(std::u16string(c.text).size()));
        EXPECT_EQ(g_log, c.log);
    }
    // Defaults and explicit values.
    t.images.clear();
    // The first tag gives only a size, so artwork and view take it over as 16 x 8 from position
    // 0,0, aligned left, with consumeV 0 and textFlow 1. The second sets each of these to
    // something else, so a value that was ignored would show.
    Run(u"<img=0 size=(16,8)><img=0 size=(10,20) artSize=(64,64) viewPos=(8,4) viewSize=(32,16) halign=right "
        u"consumeV=1 textFlow=0>",
        &t, 1, &material);
    ASSERT_EQ(t.images.size(), 2u);
    const Image& a = t.images[0];
    EXPECT_EQ(a.halign, ALIGN_LEFT);
    EXPECT_EQ(a.consumeV, 0u);
    EXPECT_EQ(a.textFlow, 1u);
    EXPECT_EQ(std::vector<float>(a.artSize, a.artSize + 2), (std::vector<float>{16, 8}));
    EXPECT_EQ(std::vector<float>(a.viewSize, a.viewSize + 2), (std::vector<float>{16, 8}));
    EXPECT_EQ(std::vector<float>(a.viewPos, a.viewPos + 2), (std::vector<float>{0, 0}));
    const Image& b = t.images[1];
    EXPECT_EQ(b.halign, ALIGN_RIGHT);
    EXPECT_EQ(b.consumeV, 1u);
    EXPECT_EQ(b.textFlow, 0u);
    EXPECT_EQ(std::vector<float>(b.artSize, b.artSize + 2), (std::vector<float>{64, 64}));
    EXPECT_EQ(std::vector<float>(b.viewPos, b.viewPos + 2), (std::vector<float>{8, 4}));
    EXPECT_EQ(std::vector<float>(b.viewSize, b.viewSize + 2), (std::vector<float>{32, 16}));
    // The test created the material and closes it once the last parse that uses it is done.
    HandleClose(material);
}

TEST_F(CtlTextMlParse, TheSinkStopsTheWalk)
{
    Transcript t;
    t.stopAfter = 2;
    // The first break still arrives because only Text can stop the walk. After "b" neither the
    // second break nor "c" is reported.
    EXPECT_EQ(Run(u"a<br>b<br>c", &t), "\"a\"|br|\"b\"");
}

// Random and mutated markup: no crash, sanitizer report or assertion, and
// every run the sink sees lies inside the text.
TEST_F(CtlTextMlParse, RandomAndMutatedMarkup)
{
    const uint32_t green = 0xFF00FF00;
    const HGrMaterial material = GrBuildSolidMaterialEx(&green, 0, 0);
    const std::u16string seeds[] = {
        u"<b>bold <u>both</b> underlined</u><br>x<brx>y<p>z",
        u"<a=5 color=#102030 hoverColor=@ItemRare>link</a><c=#ff0000>red</c><font=$x>f</font>",
        u"<indent><li>one</li><li>two</li></indent><quote=4><b>x<quote>",
        u"<img=0 size=(16,16) artSize=(32, 32) viewPos=(1,2) viewSize=(3,4) halign=center consumeV=1 textFlow=0>",
        u"<c=0xFF00FF00>g</c><c=1,000>h<img=3><img fileId=0 size=(1,1)>",
    };
    // Markup punctuation, digits, letters and one character beyond ASCII. The draws below use the
    // array length less 1 to leave out the terminator.
    const char16_t alphabet[] = u"<>/=#@$(),. 0123456789abcfxABCFX\u3002ilpquorteszgdnmhwkv";
    // A fixed seed makes the sequence the same on each run, so a failing round can be reproduced.
    std::mt19937 random(1234);
    for (int round = 0; round < 3000; ++round) {
        std::u16string text = seeds[round % 5];
        const int mutations = 1 + int(random() % 8);
        for (int m = 0; m < mutations && !text.empty(); ++m) {
            // May equal the size, which lets an insertion append at the end. Erasing and
            // overwriting need a real character, hence their checks.
            const size_t at = random() % (text.size() + 1);
            const char16_t c = alphabet[random() % (sizeof alphabet / sizeof alphabet[0] - 1)];
            switch (random() % 3) {
            case 0: text.insert(at, 1, c); break;
            case 1:
                if (at < text.size()) text.erase(at, 1);
                break;
            default:
                if (at < text.size()) text[at] = c;
                break;
            }
        }
        // Each seventh round, starting with the first, throws the seed away for 0 to 63 random
        // characters, which also covers the empty text.
        if (round % 7 == 0) {
            text.clear();
            for (int i = int(random() % 64); i > 0; --i) text += alphabet[random() % (sizeof alphabet / sizeof alphabet[0] - 1)];
        }
        // Checks the pointers alone. A run may end exactly at the end of the text, so the upper
        // comparison allows equality, and returning true keeps the walk going to the end.
        struct Bounds : Sink {
            const std::u16string* text;
            bool Text(const State&, const char16_t* run, uint32_t count) override
            {
                EXPECT_GE(run, text->data());
                EXPECT_LE(run + count, text->data() + text->size());
                return true;
            }
        } sink;
        sink.text = &text;
        // c_str() and data() give the same address, so the sink can compare the runs it gets
        // directly with the string's own bounds.
        Markup(kDefaults, text.c_str(), 1, &material, &sink);
    }
    HandleClose(material);
}

}  // namespace
