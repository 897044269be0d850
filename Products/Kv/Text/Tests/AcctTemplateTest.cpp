// Template codes against a reference codec written from the code layout
// (templatecode.py): random valid builds both ways, the builds of every
// profession, the Part's edges (sizes, widths, trailing characters, kinds,
// older codes), invalid builds and truncations judged alike by both, the
// secondary-profession rule, and random texts that must never assert.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/BitIo.h"
#include "Products/Kv/Text/AcctTemplate.h"
#include "Products/Kv/Text/ConstAttrib.h"
#include "Products/Kv/Text/ConstSkill.h"
#include "Products/Kv/Text/Tests/ConstTestSupport.h"

using namespace consttest;

namespace {

std::string OracleStart()
{
    return std::string("import random, sys\nsys.dont_write_bytecode = True\nsys.path.insert(0, '") + KV_SOURCE_DIR +
           "/Products/Kv/Text/Tests')\nimport templatecode as tc\nrules = tc.Rules('" + KV_SOURCE_DIR + "')\n";
}

std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

std::string Narrow(const TArray<char16_t>& text)
{
    std::string out;
    for (char16_t c : text) {
        if (c == 0)
            break;
        out += static_cast<char>(c);
    }
    return out;
}

template <typename T>
std::vector<uint32_t> WordsOf(const T& t)
{
    const auto* w = reinterpret_cast<const uint32_t*>(&t);
    return std::vector<uint32_t>(w, w + sizeof(T) / 4);
}

template <typename T>
T FromWords(const std::vector<uint32_t>& words)
{
    T t{};
    EXPECT_EQ(words.size(), sizeof(T) / 4);
    std::memcpy(&t, words.data(), sizeof(T));
    return t;
}

std::string SkillCode(const SkillTemplate& t)
{
    TArray<char16_t> text;
    SkillTemplateToCode(&t, &text);
    return Narrow(text);
}

std::string EquipCode(const EquipTemplate& t)
{
    TArray<char16_t> text;
    EquipTemplateToCode(&t, &text);
    return Narrow(text);
}

// A line "<kind> <words...> <code>": the words and the code.
struct Line {
    std::string kind;
    std::vector<uint32_t> words;
    std::string code;
};

std::vector<Line> Parse(const std::vector<std::string>& lines)
{
    std::vector<Line> out;
    for (const std::string& text : lines) {
        std::istringstream in(text);
        Line line;
        in >> line.kind;
        std::vector<std::string> tokens;
        for (std::string token; in >> token;)
            tokens.push_back(token);
        if (tokens.empty())
            continue;
        line.code = tokens.back() == "-" ? "" : tokens.back();
        for (size_t i = 0; i + 1 < tokens.size(); ++i)
            line.words.push_back(static_cast<uint32_t>(std::stoul(tokens[i])));
        out.push_back(line);
    }
    return out;
}

// " w0 w1 ...".
std::string Joined(const std::vector<uint32_t>& words)
{
    std::string s;
    for (uint32_t w : words)
        s += " " + std::to_string(w);
    return s;
}

// What the C++ decoder of kind answers for a text: "skill <words>", "equip
// <words>" or "none" (with the template zeroed and the result word 0).
std::string Decoded(const std::string& kind, const std::string& code)
{
    const std::u16string text = Wide(code);
    std::string out = "none";
    if (kind == "skill") {
        SkillTemplate t;
        uint32_t result = 77;
        if (SkillTemplateFromCode(text.c_str(), &t, &result) == 1) {
            EXPECT_EQ(result, TEMPLATE_RESULT_VALID);
            out = "skill" + Joined(WordsOf(t));
        } else {
            EXPECT_EQ(result, TEMPLATE_RESULT_INVALID);
            EXPECT_EQ(WordsOf(t), WordsOf(SkillTemplate{}));
        }
    } else if (kind == "equip") {
        EquipTemplate t;
        uint32_t result = 77;
        if (EquipTemplateFromCode(text.c_str(), &t, &result) == 1) {
            EXPECT_EQ(result, TEMPLATE_RESULT_VALID);
            out = "equip" + Joined(WordsOf(t));
        } else {
            EXPECT_EQ(result, TEMPLATE_RESULT_INVALID);
            EXPECT_EQ(WordsOf(t), WordsOf(EquipTemplate{}));
        }
    } else {
        TArray<uint8_t> bytes;
        TemplateCodeFromText(text.c_str(), &bytes);
        BitIoReader reader;
        BitIoReaderInitArray(&reader, &bytes);
        SkillTemplate s;
        EquipTemplate e;
        const uint32_t found = TemplateDecodeAny(&reader, &s, &e);
        if (found == TEMPLATE_KIND_SKILL) {
            out = "skill" + Joined(WordsOf(s));
            EXPECT_EQ(WordsOf(e), WordsOf(EquipTemplate{}));
        } else if (found == TEMPLATE_KIND_EQUIP) {
            out = "equip" + Joined(WordsOf(e));
            EXPECT_EQ(WordsOf(s), WordsOf(SkillTemplate{}));
        } else {
            EXPECT_EQ(found, TEMPLATE_KIND_NONE);
            EXPECT_EQ(WordsOf(s), WordsOf(SkillTemplate{}));
            EXPECT_EQ(WordsOf(e), WordsOf(EquipTemplate{}));
        }
    }
    return out;
}

// Python that prints, for each line "<kind> <code>" on stdin, what the
// reference decoder of that kind answers, in the form of Decoded.
const char* kReferenceDecoder = R"(
for line in sys.stdin:
    kind, _, code = line.rstrip('\n').partition(' ')
    body, t = tc.decode(rules, code, kind)
    if body is None:
        print('none')
    else:
        words = tc.skill_fields(t) if body == 'skill' else tc.equip_fields(t)
        print(body + ''.join(' %d' % w for w in words))
)";

// The reference's answer for each (kind, code), next to ours.
void ExpectSameAnswers(const std::vector<std::pair<std::string, std::string>>& cases)
{
    std::string input;
    std::vector<std::string> mine;
    for (const auto& [kind, code] : cases) {
        input += kind + " " + code + "\n";
        mine.push_back(Decoded(kind, code));
    }
    const std::vector<std::string> reference = Lines(KvRunPython(OracleStart() + kReferenceDecoder, input));
    ASSERT_EQ(reference.size(), mine.size());
    for (size_t i = 0; i < mine.size(); ++i)
        ASSERT_EQ(mine[i], reference[i]) << cases[i].first << " " << cases[i].second;
}

// Random valid builds: skill templates, equipment templates, and one build
// of every profession, each "<S|E|P> <words> <code>".
const char* kRandomBuilds = R"(
rng = random.Random(11)
attrs = rules.attributes
holdable = {p: [s['id'] for s in rules.skills if s['templateFlag'] == 1 and s['profession'] == p and s['id']]
            for p in range(11)}

def build(p, s, k=None, fill=0.85):
    own = [a for a in attrs if a['profession'] == p]
    other = [a for a in attrs if a['profession'] == s and not a['primary']] if s else []
    pool = own + other
    chosen = rng.sample(pool, min(11, len(pool)) if k is None else rng.randint(0, min(11, len(pool))))
    skills = holdable[0] + holdable[p] + (holdable[s] if s else [])
    return {'primary': p, 'secondary': s, 'attributes': [(a['id'], rng.randint(0, 12)) for a in chosen],
            'skills': [rng.choice(skills) if rng.random() < fill else 0 for _ in range(8)]}

for n in range(1000):
    p = rng.randint(1, 10)
    s = rng.choice([0] + [q for q in range(1, 11) if q != p])
    t = build(p, s, k=True)
    print('S', ' '.join(map(str, tc.skill_fields(t))), tc.encode_skill(t).text())
for p in range(1, 11):
    t = build(p, p % 10 + 1, fill=1)
    print('P', ' '.join(map(str, tc.skill_fields(t))), tc.encode_skill(t).text())
for n in range(1000):
    items = []
    for _ in range(rng.randint(0, 7)):
        items.append({'slot': rng.randint(0, 7), 'item': rng.randint(0, 339), 'color': rng.choice([0] + list(range(2, 14))),
                      'modifiers': [rng.randint(0, 389) for _ in range(rng.randint(0, 3))]})
    t = {'items': items}
    print('E', ' '.join(map(str, tc.equip_fields(t))), tc.encode_equip(t).text() or '-')
)";

} // namespace

// The reference's codes of random valid builds are ours: both encoders write
// the same text, and our decoder reads the reference's text back to the
// same template, valid, in either decoder of its kind.
TEST(AcctTemplate, RandomBuildsAgreeWithTheReferenceBothWays)
{
    const std::vector<Line> lines = Parse(Lines(KvRunPython(OracleStart() + kRandomBuilds)));
    ASSERT_EQ(lines.size(), 2010u);
    size_t professions = 0;
    for (const Line& line : lines) {
        if (line.kind == "E") {
            const EquipTemplate t = FromWords<EquipTemplate>(line.words);
            ASSERT_EQ(EquipCode(t), line.code);
            ASSERT_EQ(Decoded("equip", line.code), "equip" + Joined(line.words));
            ASSERT_EQ(Decoded("any", line.code).substr(0, 5), "equip");
            continue;
        }
        professions += line.kind == "P";
        const SkillTemplate t = FromWords<SkillTemplate>(line.words);
        ASSERT_EQ(SkillCode(t), line.code) << line.kind;
        SkillTemplate back;
        uint32_t result;
        ASSERT_EQ(SkillTemplateFromCode(Wide(line.code).c_str(), &back, &result), 1u) << line.code;
        ASSERT_EQ(WordsOf(back), line.words);
        ASSERT_EQ(SkillCode(back), line.code);
        ASSERT_EQ(Decoded("any", line.code).substr(0, 5), "skill");
    }
    EXPECT_EQ(professions, 10u);
}

TEST(AcctTemplate, SizesAndWidths)
{
    // Primary 1 alone: 94 bits, 12 bytes, 16 characters.
    SkillTemplate alone{};
    alone.primary = 1;
    TArray<uint8_t> bytes;
    BitIoWriter writer;
    BitIoInit(&writer, &bytes);
    TemplateEncodeSkill(&writer, &alone);
    EXPECT_EQ(bytes.Count() * 8 + writer.bits, 94u);
    BitIoFlush(&writer);
    EXPECT_EQ(bytes.Count(), 12u);
    EXPECT_EQ(SkillCode(alone).size(), 16u);

    // The largest skill 3404 takes s = 4: 12-bit skill ids (94 + 8 x 4 bits).
    SkillTemplate wide = alone;
    wide.skills[5] = 3404;
    const std::string code = SkillCode(wide);
    EXPECT_EQ(code.size(), 22u);
    const std::string reference = KvRunPython(OracleStart() + R"(
r = tc.Reader(sys.stdin.read().strip())
r.read(8)
t = tc.read_skill_body(r)
print(t['s'], t['skills'][5])
)",
                                              code);
    EXPECT_EQ(reference, "4 3404\n");
    // An empty equipment template: header, widths 9 and 9, no items.
    EXPECT_EQ(EquipCode(EquipTemplate{}).size(), 4u);
}

TEST(AcctTemplate, TrailingCharactersKindsAndOlderCodes)
{
    const std::vector<std::string> codes = Lines(KvRunPython(OracleStart() + R"(
skill = {'primary': 3, 'secondary': 0, 'attributes': [(16, 12), (13, 3)], 'skills': [210, 211, 0, 0, 0, 0, 0, 2]}
equip = {'items': [{'slot': 2, 'item': 100, 'color': 5, 'modifiers': [7, 389]}]}
print(tc.encode_skill(skill).text())
print(tc.encode_equip(equip).text())
old = tc.Writer(); old.write(4, 1); tc.encode_equip(equip, old, header=False); print(old.text())
old = tc.Writer(); old.write(4, 0); tc.encode_skill(skill, writer=old, header=False); print(old.text())
)"));
    ASSERT_EQ(codes.size(), 4u);
    const std::string& skill = codes[0];
    const std::string& equip = codes[1];
    const std::string& oldEquip = codes[2];
    const std::string& oldSkill = codes[3];
    const std::string skillWords = Decoded("skill", skill);
    ASSERT_NE(skillWords, "none");
    // Characters outside the alphabet end the code.
    for (const char* tail : {"=", "==", "  ", " =", "\t", "=AAAA", " ABCD"})
        EXPECT_EQ(Decoded("skill", skill + tail), skillWords) << tail;
    // Each decoder refuses the other kind; either kind decodes in the any-decoder.
    EXPECT_EQ(Decoded("equip", skill), "none");
    EXPECT_EQ(Decoded("skill", equip), "none");
    EXPECT_EQ(Decoded("any", skill), skillWords);
    EXPECT_EQ(Decoded("any", equip), Decoded("equip", equip));
    // Older codes have no version: type 1 is equipment, type 0 skills.
    EXPECT_EQ(Decoded("any", oldEquip), Decoded("equip", equip));
    EXPECT_EQ(Decoded("any", oldSkill), skillWords);
    EXPECT_EQ(Decoded("skill", oldSkill), skillWords);
    EXPECT_EQ(Decoded("equip", oldEquip), Decoded("equip", equip));
    // Nothing at all, or a text that starts outside the alphabet.
    EXPECT_EQ(Decoded("skill", ""), "none");
    EXPECT_EQ(Decoded("any", "=" + skill), "none");
}

// Builds that break one rule each: both decoders refuse them alike.
TEST(AcctTemplate, InvalidBuildsAreRefusedAsTheReferenceRefusesThem)
{
    const std::vector<std::string> lines = Lines(KvRunPython(OracleStart() + R"(
base = {'primary': 5, 'secondary': 4, 'attributes': [(0, 12), (7, 3)], 'skills': [420, 314, 0, 0, 0, 0, 0, 0]}
def skill(**change):
    t = dict(base); t.update(change); return tc.encode_skill(t).text()
def equip(**change):
    item = {'slot': 1, 'item': 20, 'color': 0, 'modifiers': [3]}; item.update(change)
    return tc.encode_equip({'items': [item]}).text()
cases = [
    ('skill', 'valid', skill()),
    ('skill', 'third_profession_attribute', skill(attributes=[(0, 1), (17, 1)])),
    ('skill', 'profession_11_attribute', skill(attributes=[(26, 1)])),
    ('skill', 'primary_attribute_of_the_secondary', skill(attributes=[(6, 1)])),
    ('skill', 'rank_13', skill(attributes=[(0, 13)])),
    ('skill', 'attribute_46', skill(attributes=[(46, 1)])),
    ('skill', 'twelve_attributes', skill(attributes=[(0, 1)] * 12)),
    ('skill', 'primary_0', skill(primary=0)),
    ('skill', 'primary_11', skill(primary=11)),
    ('skill', 'secondary_11', skill(secondary=11)),
    ('skill', 'skill_of_a_third_profession', skill(skills=[420, 3, 0, 0, 0, 0, 0, 0])),
    ('skill', 'skill_no_template_holds', skill(skills=[420, 2000, 0, 0, 0, 0, 0, 0])),
    ('skill', 'skill_3405', skill(skills=[3405, 0, 0, 0, 0, 0, 0, 0])),
    ('skill', 'skill_4000', skill(skills=[4000, 0, 0, 0, 0, 0, 0, 0])),
    ('skill', 'wide_professions', tc.encode_skill(base, w=3).text()),
    ('equip', 'valid', equip()),
    ('equip', 'colour_1', equip(color=1)),
    ('equip', 'colour_14', equip(color=14)),
    ('equip', 'item_340', equip(item=340)),
    ('equip', 'modifier_390', equip(modifiers=[1, 390])),
    ('skill', 'version_1', tc.encode_equip({'items': []}, version=1).text()),
    ('equip', 'version_1', tc.encode_equip({'items': []}, version=1).text()),
]
for kind, name, code in cases:
    print(kind, name, code)
)"));
    ASSERT_EQ(lines.size(), 22u);
    std::vector<std::pair<std::string, std::string>> cases;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string kind, name, code;
        in >> kind >> name >> code;
        EXPECT_EQ(Decoded(kind, code) != "none", name == "valid" || name == "wide_professions") << name;
        cases.emplace_back(kind, code);
    }
    ExpectSameAnswers(cases);
}

// Cutting characters off a code: a cut that takes bytes of fields away
// leaves the reader short (invalid), unless what is left happens to read as
// a shorter build (an equipment code cut after its item count); a cut within
// the last byte's padding changes nothing. Both decoders agree on every cut.
TEST(AcctTemplate, TruncatedCodes)
{
    const std::vector<Line> lines = Parse(Lines(KvRunPython(OracleStart() + kRandomBuilds)));
    std::vector<std::pair<std::string, std::string>> cases;
    size_t cuts = 0, refused = 0;
    for (size_t i = 0; i < lines.size(); i += 20) {
        const Line& line = lines[i];
        const std::string kind = line.kind == "E" ? "equip" : "skill";
        const std::string full = Decoded(kind, line.code);
        TArray<uint8_t> bytes;
        TemplateCodeFromText(Wide(line.code).c_str(), &bytes);
        for (size_t length = 0; length < line.code.size(); ++length) {
            const std::string cut = line.code.substr(0, length);
            const std::string answer = Decoded(kind, cut);
            if ((length * 6 + 7) / 8 < bytes.Count() - 1) {
                EXPECT_NE(answer, full) << line.code << " cut to " << length;
                ++cuts;
                refused += answer == "none";
            }
            cases.emplace_back(kind, cut);
            cases.emplace_back("any", cut);
        }
    }
    EXPECT_GT(refused, cuts * 95 / 100);
    ExpectSameAnswers(cases);
}

TEST(AcctTemplate, DropSecondary)
{
    SkillTemplate t{};
    t.primary = 5;
    t.secondary = 4;
    t.attributeCount = 2;
    t.attributes[0] = 0;
    t.attributes[1] = 7;  // profession 4
    EXPECT_TRUE(SkillTemplateUsesSecondary(&t));
    EXPECT_TRUE(SkillTemplateDropSecondary(&t));
    EXPECT_EQ(t.secondary, 4u);

    t.attributeCount = 1;  // the profession-4 attribute beyond the count does not count
    t.skills[7] = 314;     // a profession-4 skill
    EXPECT_TRUE(SkillTemplateDropSecondary(&t));
    EXPECT_EQ(t.secondary, 4u);

    t.skills[7] = 420;     // profession 5
    EXPECT_FALSE(SkillTemplateUsesSecondary(&t));
    EXPECT_FALSE(SkillTemplateDropSecondary(&t));
    EXPECT_EQ(t.secondary, 0u);
    EXPECT_FALSE(SkillTemplateDropSecondary(&t));
    // Ids past the tables (a template not validated) are passed over.
    t.secondary = 4;
    t.attributeCount = 2;
    t.attributes[1] = 46;
    t.skills[0] = 4000;
    EXPECT_FALSE(SkillTemplateDropSecondary(&t));
}

// Codes are typed or pasted by players: random texts and damaged codes never
// assert, a refused one leaves a zeroed template and result 0 (Decoded
// checks both), an accepted one encodes back to a code of the same template.
// A sample is judged against the reference as well.
TEST(AcctTemplate, RandomTextsNeverAssert)
{
    const std::vector<Line> valid = Parse(Lines(KvRunPython(OracleStart() + kRandomBuilds)));
    std::mt19937 random(31337);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* kinds[] = {"skill", "equip", "any"};
    std::vector<std::pair<std::string, std::string>> sample;
    size_t accepted = 0;
    for (int i = 0; i < 100000; ++i) {
        std::string text;
        if (i % 2 == 0) {
            const size_t length = random() % 120;
            for (size_t k = 0; k < length; ++k)
                text += random() % 50 == 0 ? static_cast<char>(random() % 128) : alphabet[random() % 64];
        } else {
            // A valid code with a few characters changed, dropped or added.
            text = valid[random() % valid.size()].code;
            for (uint32_t k = random() % 4 + 1; k > 0 && !text.empty(); --k) {
                const size_t at = random() % text.size();
                switch (random() % 3) {
                case 0: text[at] = alphabet[random() % 64]; break;
                case 1: text.erase(at, 1); break;
                default: text.insert(at, 1, alphabet[random() % 64]); break;
                }
            }
        }
        const char* kind = kinds[i % 3];
        const std::string answer = Decoded(kind, text);
        if (answer != "none") {
            ++accepted;
            std::istringstream in(answer.substr(6));
            std::vector<uint32_t> words;
            for (uint32_t w; in >> w;)
                words.push_back(w);
            const std::string again = answer[0] == 's' ? SkillCode(FromWords<SkillTemplate>(words))
                                                       : EquipCode(FromWords<EquipTemplate>(words));
            ASSERT_EQ(Decoded(answer[0] == 's' ? "skill" : "equip", again), answer) << text;
        }
        if (i % 50 == 0)
            sample.emplace_back(kind, text.find('\n') == std::string::npos ? text : "");
    }
    EXPECT_GT(accepted, 1000u);
    ExpectSameAnswers(sample);
}
