// TextFixup: the grammar fix-ups, the last step of every decode.
//
// Format strings and their parameters cannot know the grammar of the words
// put together, so the strings carry small tags in square brackets: "[an]",
// "[s]", "[sep]", "[le]", a Korean particle. This module splits the fully
// substituted text into items (tags, markup, words, others), finds each
// tag's rule in the fix-up table (ConstFindTextFixup), and writes the
// article, suffix, particle or separator that the language and the nearby
// markers call for; everything else is copied, with backslash escapes
// removed.
//
// Invariants: the item array is empty between calls; only tag items carry a
// rule; a tag without a rule is turned into an other item, so it is copied
// with its brackets. The scans look only at the item array, never at the
// output, except where a rule edits the word just written (f:, pl:, the
// Italian and French endings).
#include <cstdint>

#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Products/Kv/Text/ConstText.h"
#include "Products/Kv/Text/textint.h"

namespace {

// Tag keys: StrHashIW of the tag names (the fix-up table's keys). The
// boundary b and the articles are known by their rule kinds.
constexpr uint32_t KEY_SEP = 2016226546u;
constexpr uint32_t KEY_LBRACKET = 1775630098u;
constexpr uint32_t KEY_RBRACKET = 1174086064u;
constexpr uint32_t KEY_FEMALE_ALT = 2181008818u;   // f:"
constexpr uint32_t KEY_PLURAL_ALT = 4079463698u;   // pl:"
constexpr uint32_t KEY_QUOTE_ALT = 3900393415u;    // " (the empty name)
constexpr uint32_t KEY_M = 193050466u;
constexpr uint32_t KEY_F = 1103992978u;
constexpr uint32_t KEY_N = 2612514483u;
constexpr uint32_t KEY_PM = 3537047912u;
constexpr uint32_t KEY_PF = 631346411u;
constexpr uint32_t KEY_PN = 469753480u;
constexpr uint32_t KEY_P = 2684214105u;
constexpr uint32_t KEY_PLUR = 1221997496u;
constexpr uint32_t KEY_SING = 2672008909u;
constexpr uint32_t KEY_U = 249582594u;
constexpr uint32_t KEY_PROPER = 207286252u;
constexpr uint32_t KEY_NOSEP = 797829054u;
constexpr uint32_t KEY_SPEAKER_MALE = 74965018u;
constexpr uint32_t KEY_SPEAKER_FEMALE = 2116279466u;
constexpr uint32_t KEY_AN = 756582372u;
constexpr uint32_t KEY_THE = 3227984926u;
constexpr uint32_t KEY_S = 866511554u;
constexpr uint32_t KEY_UN = 1201176704u;
constexpr uint32_t KEY_LE = 2679094220u;
constexpr uint32_t KEY_X = 4167578316u;
constexpr uint32_t KEY_AL = 3487412850u;
constexpr uint32_t KEY_DER = 2049259410u;
constexpr uint32_t KEY_DEN = 737787230u;
constexpr uint32_t KEY_DEM = 3689932589u;
constexpr uint32_t KEY_DES = 2181798029u;
constexpr uint32_t KEY_EIN = 3012626176u;
constexpr uint32_t KEY_EINEN = 2258728354u;
constexpr uint32_t KEY_EINEM = 380853237u;
constexpr uint32_t KEY_EINES = 1588564053u;
constexpr uint32_t KEY_E = 249582642u;
constexpr uint32_t KEY_EN = 1201176624u;
constexpr uint32_t KEY_ER = 2001996044u;
constexpr uint32_t KEY_IL = 3890052522u;
constexpr uint32_t KEY_A = 1526871743u;
constexpr uint32_t KEY_I = 1863163165u;
constexpr uint32_t KEY_HI = 1846361893u;
constexpr uint32_t KEY_UNDERSCORE = 936022371u;
constexpr uint32_t KEY_EL = 1725821766u;
constexpr uint32_t KEY_ES = 2942741603u;
constexpr uint32_t KEY_KO_I_GA = 3848065850u;        // 이가
constexpr uint32_t KEY_KO_EUN_NEUN = 1189525309u;    // 은는
constexpr uint32_t KEY_KO_EUL_REUL = 4070312078u;    // 을를
constexpr uint32_t KEY_KO_GWA_WA = 256045730u;       // 과와
constexpr uint32_t KEY_KO_EURO_RO = 1933144769u;     // 으로로

enum Language : uint32_t {
    LANGUAGE_ENGLISH = 0,
    LANGUAGE_KOREAN = 1,
    LANGUAGE_FRENCH = 2,
    LANGUAGE_GERMAN = 3,
    LANGUAGE_ITALIAN = 4,
    LANGUAGE_SPANISH = 5,
};

// Gender and number of the noun an article stands before, as the markers
// give it; also the column of the article tables.
enum Gender : uint32_t {
    GENDER_MASCULINE = 0,
    GENDER_FEMININE = 1,
    GENDER_MASCULINE_PLURAL = 2,
    GENDER_FEMININE_PLURAL = 3,
    GENDER_NEUTER = 4,
    // Only the Italian and Spanish scan gives it; their tables have no
    // column of their own for it and use the masculine plural.
    GENDER_NEUTER_PLURAL = 5,
};

constexpr uint16_t WORD_ESCAPE = u'\\';
constexpr uint16_t CHAR_SPACE = u' ';

// Code units 0-47, 58-64, 91-96 and 123-191; every other unit is a word
// character (digits, Latin letters, Latin-1 letters, all other scripts).
bool IsSeparator(uint16_t c) {
    return c <= 47 || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 191);
}

bool IsDigit(uint16_t c) {
    return c >= u'0' && c <= u'9';
}

bool IsRunWord(uint16_t c) {
    return c == TERM_INTERMEDIATE || c == CONCAT_LITERAL;
}

// One call of TextFixupApply.
struct Fixup {
    const uint16_t* text;
    TextFixupItem* items;
    uint32_t count;
    TArray<uint16_t>* out;
    uint32_t language;
    uint32_t option;
    int speakerFemale;   // -1 until the first f: tag asks
};

// Tags ---------------------------------------------------------------------------------

const ConstTextFixup* RuleOf(const TextFixupItem& item) {
    return item.kind == TEXT_FIXUP_TAG ? item.rule : nullptr;
}

bool IsRule(const TextFixupItem& item, uint32_t kind) {
    const ConstTextFixup* const rule = RuleOf(item);
    return rule && rule->value == kind;
}

bool IsMarker(const TextFixupItem& item, uint32_t key) {
    const ConstTextFixup* const rule = RuleOf(item);
    return rule && rule->value == TEXT_FIXUP_RULE_MARKER && rule->key == key;
}

// Articles and boundaries end the scans of a tag's neighbours.
bool EndsScan(const TextFixupItem& item) {
    return IsRule(item, TEXT_FIXUP_RULE_BOUNDARY) || IsRule(item, TEXT_FIXUP_RULE_ARTICLE);
}

// The characters between a tag's brackets: [*first, *end); whether the tag
// is closed by its "]". An item cut short by an escape or a run boundary
// lacks one bracket or the other.
bool TagContent(const uint16_t* text, const TextFixupItem& item, uint32_t* first, uint32_t* end) {
    *first = item.first + (text[item.first] == u'[' ? 1 : 0);
    *end = item.end;
    const bool closed = *end > *first && text[*end - 1] == u']';
    if (closed)
        --*end;
    return closed;
}

// A quoted tag (closed, with at least three characters between its
// brackets, the last a double quote, e.g. f:"Queen") is named by its text up
// to and including the first double quote; its payload is the text between
// that quote and the last one. Any other tag is named by its whole content.
// Gives the name's range and the payload's (empty for an unquoted tag).
void TagName(const uint16_t* text, const TextFixupItem& item, uint32_t* first, uint32_t* end, uint32_t* payloadFirst,
             uint32_t* payloadEnd) {
    const bool closed = TagContent(text, item, first, end);
    *payloadFirst = *payloadEnd = *end;
    if (!closed || *end - *first < 3 || text[*end - 1] != u'"')
        return;
    uint32_t quote = *first;
    while (text[quote] != u'"')
        ++quote;
    *payloadFirst = quote + 1;
    *payloadEnd = *end - 1 > quote ? *end - 1 : quote + 1;
    *end = quote + 1;
}

// Output -------------------------------------------------------------------------------

void Put(Fixup& f, const char16_t* s) {
    for (; *s; ++s)
        f.out->Add(static_cast<uint16_t>(*s));
}

void PutRange(Fixup& f, uint32_t first, uint32_t end) {
    for (uint32_t i = first; i < end; ++i)
        f.out->Add(f.text[i]);
}

// Deletes the word characters at the end of the output, back to the last
// separator character.
void DeleteLastWord(Fixup& f) {
    while (!f.out->Empty() && !IsSeparator(f.out->Back()))
        f.out->Shrink(f.out->Count() - 1);
}

// When an article is left out, the space after it goes too: the item after
// the tag loses its first character when it is an other item that starts
// with a space (run boundaries before it are never copied anyway).
void DropSpace(Fixup& f, uint32_t index) {
    if (index + 1 >= f.count)
        return;
    TextFixupItem& next = f.items[index + 1];
    if (next.kind != TEXT_FIXUP_OTHER)
        return;
    uint32_t i = next.first;
    while (i < next.end && IsRunWord(f.text[i]))
        ++i;
    if (i < next.end && f.text[i] == CHAR_SPACE)
        next.first = i + 1;
}

// Writes an article form; a form ending in an apostrophe joins the word
// (l', un'), so the space after the tag goes.
void PutArticle(Fixup& f, uint32_t index, const char16_t* form) {
    Put(f, form);
    const char16_t* last = form;
    while (last[0] && last[1])
        ++last;
    if (*last == u'\'')
        DropSpace(f, index);
}

// Scans --------------------------------------------------------------------------------

// Backward from a suffix tag: pn, pf, plur, p, pm mean plural; sing, an
// article, a boundary or the text's start mean singular.
bool PluralBackward(const Fixup& f, uint32_t index) {
    for (uint32_t i = index; i-- > 0;) {
        const TextFixupItem& item = f.items[i];
        if (EndsScan(item) || IsMarker(item, KEY_SING))
            return false;
        if (IsMarker(item, KEY_PN) || IsMarker(item, KEY_PF) || IsMarker(item, KEY_PLUR) || IsMarker(item, KEY_P) ||
            IsMarker(item, KEY_PM))
            return true;
    }
    return false;
}

// Whether a word item starts with something other than a digit: a plur
// marker after such a word belongs to another number than the noun's.
bool IsNonNumberWord(const Fixup& f, const TextFixupItem& item) {
    return item.kind == TEXT_FIXUP_WORD && !IsDigit(f.text[item.first]);
}

// Forward from an article: pn, pf, p, pm mean plural; plur means plural
// unless a word not starting with a digit came before it (then the scan
// goes on); sing, an article, a boundary or the end mean singular.
bool PluralForward(const Fixup& f, uint32_t index) {
    bool wordSeen = false;
    for (uint32_t i = index + 1; i < f.count; ++i) {
        const TextFixupItem& item = f.items[i];
        wordSeen = wordSeen || IsNonNumberWord(f, item);
        if (EndsScan(item) || IsMarker(item, KEY_SING))
            return false;
        if (IsMarker(item, KEY_PN) || IsMarker(item, KEY_PF) || IsMarker(item, KEY_P) || IsMarker(item, KEY_PM))
            return true;
        if (IsMarker(item, KEY_PLUR) && !wordSeen)
            return true;
    }
    return false;
}

// Forward from an article: the first of m/pm (masculine), n/pn (neuter),
// f/pf (feminine); an article, a boundary or the end give neuter.
Gender GenderForward(const Fixup& f, uint32_t index) {
    for (uint32_t i = index + 1; i < f.count; ++i) {
        const TextFixupItem& item = f.items[i];
        if (EndsScan(item))
            break;
        if (IsMarker(item, KEY_M) || IsMarker(item, KEY_PM))
            return GENDER_MASCULINE;
        if (IsMarker(item, KEY_N) || IsMarker(item, KEY_PN))
            return GENDER_NEUTER;
        if (IsMarker(item, KEY_F) || IsMarker(item, KEY_PF))
            return GENDER_FEMININE;
    }
    return GENDER_NEUTER;
}

// Forward from an Italian or Spanish article: the first gender marker gives
// the gender (neuter when an article, a boundary or the end comes first);
// p and plur (unless after a word not starting with a digit) set plural,
// sing clears it; a plural result makes m, f, n plural.
Gender GenderNumberForward(const Fixup& f, uint32_t index) {
    bool plural = false;
    bool wordSeen = false;
    for (uint32_t i = index + 1; i < f.count; ++i) {
        const TextFixupItem& item = f.items[i];
        wordSeen = wordSeen || IsNonNumberWord(f, item);
        if (EndsScan(item))
            break;
        if (IsMarker(item, KEY_P) || (IsMarker(item, KEY_PLUR) && !wordSeen))
            plural = true;
        else if (IsMarker(item, KEY_SING))
            plural = false;
        else if (IsMarker(item, KEY_M))
            return plural ? GENDER_MASCULINE_PLURAL : GENDER_MASCULINE;
        else if (IsMarker(item, KEY_F))
            return plural ? GENDER_FEMININE_PLURAL : GENDER_FEMININE;
        else if (IsMarker(item, KEY_N))
            return plural ? GENDER_NEUTER_PLURAL : GENDER_NEUTER;
        else if (IsMarker(item, KEY_PM))
            return GENDER_MASCULINE_PLURAL;
        else if (IsMarker(item, KEY_PF))
            return GENDER_FEMININE_PLURAL;
        else if (IsMarker(item, KEY_PN))
            return GENDER_NEUTER_PLURAL;
    }
    return plural ? GENDER_NEUTER_PLURAL : GENDER_NEUTER;
}

// Whether a marker (proper, u) stands before the next article or boundary.
bool MarkerForward(const Fixup& f, uint32_t index, uint32_t key) {
    for (uint32_t i = index + 1; i < f.count; ++i) {
        const TextFixupItem& item = f.items[i];
        if (EndsScan(item))
            return false;
        if (IsMarker(item, key))
            return true;
    }
    return false;
}

// The first word item after the tag, or null.
const TextFixupItem* NextWord(const Fixup& f, uint32_t index) {
    for (uint32_t i = index + 1; i < f.count; ++i)
        if (f.items[i].kind == TEXT_FIXUP_WORD)
            return &f.items[i];
    return nullptr;
}

// The nearest word item before the tag, or null.
const TextFixupItem* PreviousWord(const Fixup& f, uint32_t index) {
    for (uint32_t i = index; i-- > 0;)
        if (f.items[i].kind == TEXT_FIXUP_WORD)
            return &f.items[i];
    return nullptr;
}

// Whether the speaker is female: the first speaker tag in the text decides;
// without one, a decode option other than 0 means female.
bool SpeakerFemale(Fixup& f) {
    if (f.speakerFemale < 0) {
        f.speakerFemale = f.option != 0;
        for (uint32_t i = 0; i < f.count; ++i) {
            if (IsMarker(f.items[i], KEY_SPEAKER_MALE) || IsMarker(f.items[i], KEY_SPEAKER_FEMALE)) {
                f.speakerFemale = IsMarker(f.items[i], KEY_SPEAKER_FEMALE);
                break;
            }
        }
    }
    return f.speakerFemale != 0;
}

// Whether a digit-group separator is switched off: a nosep marker before the
// tag, scanning back over words and tags to the first other item or boundary.
bool NoSeparator(const Fixup& f, uint32_t index) {
    for (uint32_t i = index; i-- > 0;) {
        const TextFixupItem& item = f.items[i];
        if (item.kind == TEXT_FIXUP_OTHER || IsRule(item, TEXT_FIXUP_RULE_BOUNDARY))
            return false;
        if (IsMarker(item, KEY_NOSEP))
            return true;
    }
    return false;
}

// Generic effects ----------------------------------------------------------------------

// What a tag does in every language, chosen by its key.
void ApplyGeneric(Fixup& f, uint32_t index) {
    const TextFixupItem& item = f.items[index];
    switch (item.rule->key) {
    case KEY_RBRACKET:
        Put(f, u"]");
        break;
    case KEY_LBRACKET:
        Put(f, u"[");
        break;
    case KEY_SEP:
        if (!NoSeparator(f, index))
            Put(f, f.language >= LANGUAGE_FRENCH && f.language <= LANGUAGE_SPANISH ? u"." : u",");
        break;
    case KEY_FEMALE_ALT:
    case KEY_PLURAL_ALT:
    case KEY_QUOTE_ALT: {
        const bool replace = item.rule->key == KEY_FEMALE_ALT ? SpeakerFemale(f) : PluralBackward(f, index);
        if (replace) {
            uint32_t first = 0;
            uint32_t end = 0;
            uint32_t payloadFirst = 0;
            uint32_t payloadEnd = 0;
            TagName(f.text, item, &first, &end, &payloadFirst, &payloadEnd);
            DeleteLastWord(f);
            PutRange(f, payloadFirst, payloadEnd);
        }
        break;
    }
    default:
        break;
    }
}

// Articles -----------------------------------------------------------------------------

bool IsIndefinite(uint32_t language, uint32_t key) {
    switch (language) {
    case LANGUAGE_ENGLISH:
        return key == KEY_AN;
    case LANGUAGE_GERMAN:
        return key == KEY_EIN || key == KEY_EINEN || key == KEY_EINEM || key == KEY_EINES;
    default:
        return key == KEY_UN;
    }
}

// The definite article of an indefinite one's language and case.
uint32_t DefiniteOf(uint32_t language, uint32_t key) {
    switch (language) {
    case LANGUAGE_FRENCH:
        return KEY_LE;
    case LANGUAGE_ITALIAN:
        return KEY_IL;
    case LANGUAGE_SPANISH:
        return KEY_EL;
    default:
        switch (key) {
        case KEY_EINEN:
            return KEY_DEN;
        case KEY_EINEM:
            return KEY_DEM;
        case KEY_EINES:
            return KEY_DES;
        default:
            return KEY_DER;
        }
    }
}

// Lower case for the letter tests: A-Z and the Latin-1 capitals.
char16_t Lower(uint16_t c) {
    return StrCharLowerW(static_cast<char16_t>(c));
}

void ApplyEnglishArticle(Fixup& f, uint32_t index, uint32_t key) {
    // A proper name takes no article in English, definite or indefinite.
    if (MarkerForward(f, index, KEY_PROPER)) {
        DropSpace(f, index);
        return;
    }
    if (key == KEY_THE) {
        Put(f, u"the");
        return;
    }
    const TextFixupItem* const word = NextWord(f, index);
    if (!word) {
        Put(f, u"a(n)");
        return;
    }
    const char16_t c = Lower(f.text[word->first]);
    Put(f, c == u'8' || c == u'a' || c == u'e' || c == u'i' || c == u'o' || c == u'u' ? u"an" : u"a");
}

void ApplyFrenchArticle(Fixup& f, uint32_t index, uint32_t key) {
    if (PluralForward(f, index)) {
        Put(f, key == KEY_UN ? u"des" : u"les");
        return;
    }
    if (key == KEY_LE) {
        const TextFixupItem* const word = NextWord(f, index);
        const char16_t c = word ? Lower(f.text[word->first]) : 0;
        if (c == u'a' || c == u'e' || c == u'i' || c == u'o' || c == u'u' || c == u'y') {
            PutArticle(f, index, u"l'");
            return;
        }
    }
    static const char16_t* const kForms[2][3] = {
        {u"un", u"une", u"un(e)"},
        {u"le", u"la", u"le(la)"},
    };
    const Gender gender = GenderForward(f, index);
    Put(f, kForms[key == KEY_LE][gender == GENDER_MASCULINE ? 0 : gender == GENDER_FEMININE ? 1 : 2]);
}

void ApplyGermanArticle(Fixup& f, uint32_t index, uint32_t key, bool indefinite) {
    const bool plural = PluralForward(f, index);
    if (indefinite && plural) {
        DropSpace(f, index);
        return;
    }
    // Columns: plural, masculine, feminine, neuter.
    struct Row {
        uint32_t key;
        const char16_t* forms[4];
    };
    static const Row kRows[] = {
        {KEY_DER, {u"die", u"der", u"die", u"das"}},       {KEY_DEN, {u"die", u"den", u"die", u"das"}},
        {KEY_DEM, {u"den", u"dem", u"der", u"dem"}},       {KEY_DES, {u"der", u"des", u"der", u"des"}},
        {KEY_EIN, {u"", u"ein", u"eine", u"ein"}},         {KEY_EINEN, {u"", u"einen", u"eine", u"ein"}},
        {KEY_EINEM, {u"", u"einem", u"einer", u"einem"}}, {KEY_EINES, {u"", u"eines", u"einer", u"eines"}},
    };
    for (const Row& row : kRows) {
        if (row.key != key)
            continue;
        if (plural) {
            Put(f, row.forms[0]);
            return;
        }
        const Gender gender = GenderForward(f, index);
        Put(f, row.forms[gender == GENDER_MASCULINE ? 1 : gender == GENDER_FEMININE ? 2 : 3]);
        return;
    }
    EdAssert("German article", __FILE_NAME__, __LINE__);
}

bool IsItalianVowel(char16_t c) {
    switch (c) {
    case u'a': case u'e': case u'i': case u'o': case u'u':
    case u'\u00E0': case u'\u00E4': case u'\u00E8': case u'\u00EB': case u'\u00EC':
    case u'\u00EF': case u'\u00F2': case u'\u00F6': case u'\u00F9': case u'\u00FC':
        return true;
    default:
        return false;
    }
}

// The class of the next word's start for the Italian articles: 1 a vowel,
// h or y (but i followed by a vowel is 2); 2 gn, pn, ps, s and a consonant,
// x, z; 0 any other start; 3 no next word.
uint32_t ItalianClass(const Fixup& f, uint32_t index) {
    const TextFixupItem* const word = NextWord(f, index);
    if (!word)
        return 3;
    const char16_t c = Lower(f.text[word->first]);
    const bool hasSecond = word->end - word->first >= 2;
    const char16_t d = hasSecond ? Lower(f.text[word->first + 1]) : 0;
    if ((c == u'i' || c == u'\u00EC' || c == u'\u00EF') && hasSecond && IsItalianVowel(d))
        return 2;
    if (IsItalianVowel(c) || c == u'h' || c == u'y')
        return 1;
    if ((c == u'g' && d == u'n') || (c == u'p' && (d == u'n' || d == u's')) || (c == u's' && hasSecond && !IsItalianVowel(d)) ||
        c == u'x' || c == u'z')
        return 2;
    return 0;
}

// The table column of a gender: masculine, feminine, masculine plural,
// feminine plural, neuter (the neuter plural reads the masculine plural).
uint32_t Column(Gender gender) {
    return gender == GENDER_NEUTER_PLURAL ? uint32_t{GENDER_MASCULINE_PLURAL} : uint32_t{gender};
}

void ApplyItalianArticle(Fixup& f, uint32_t index, uint32_t key) {
    const uint32_t wordClass = ItalianClass(f, index);
    if (wordClass == 3)
        return;
    static const char16_t* const kForms[2][3][5] = {
        {
            {u"un", u"una", u"dei", u"delle", u"un"},
            {u"un", u"un'", u"degli", u"delle", u"un"},
            {u"uno", u"una", u"degli", u"delle", u"uno"},
        },
        {
            {u"il", u"la", u"i", u"le", u"il"},
            {u"l'", u"l'", u"gli", u"le", u"l'"},
            {u"lo", u"la", u"gli", u"le", u"lo"},
        },
    };
    PutArticle(f, index, kForms[key == KEY_IL][wordClass][Column(GenderNumberForward(f, index))]);
}

void ApplySpanishArticle(Fixup& f, uint32_t index, uint32_t key) {
    static const char16_t* const kForms[2][5] = {
        {u"un", u"una", u"unos", u"unas", u"un"},
        {u"el", u"la", u"los", u"las", u"el"},
    };
    Put(f, kForms[key == KEY_EL][Column(GenderNumberForward(f, index))]);
}

void ApplyArticle(Fixup& f, uint32_t index) {
    const ConstTextFixup* const rule = f.items[index].rule;
    ED_ASSERT(rule->value == TEXT_FIXUP_RULE_ARTICLE);
    if (MarkerForward(f, index, KEY_U)) {
        DropSpace(f, index);
        return;
    }
    const uint32_t language = rule->language;
    uint32_t key = rule->key;
    if (language == LANGUAGE_ENGLISH) {
        ApplyEnglishArticle(f, index, key);
        return;
    }
    bool indefinite = IsIndefinite(language, key);
    if (indefinite && MarkerForward(f, index, KEY_PROPER)) {
        key = DefiniteOf(language, key);
        indefinite = false;
    }
    switch (language) {
    case LANGUAGE_FRENCH:
        ApplyFrenchArticle(f, index, key);
        break;
    case LANGUAGE_GERMAN:
        ApplyGermanArticle(f, index, key, indefinite);
        break;
    case LANGUAGE_ITALIAN:
        ApplyItalianArticle(f, index, key);
        break;
    case LANGUAGE_SPANISH:
        ApplySpanishArticle(f, index, key);
        break;
    default:
        EdAssert("article language", __FILE_NAME__, __LINE__);
    }
}

// Suffixes -----------------------------------------------------------------------------

// A suffix rule's key and the text it puts (null: nothing).
struct SuffixText {
    uint32_t key;
    const char16_t* text;
};

// The suffixes added to the word as they are.
constexpr SuffixText kPlainSuffixes[] = {
    {KEY_S, u"s"}, {KEY_X, u"x"}, {KEY_ES, u"es"}, {KEY_EN, u"en"}, {KEY_ER, u"er"}, {KEY_N, u"n"},
};

// The Italian endings, which replace the word's final vowel.
constexpr SuffixText kItalianEndings[] = {
    {KEY_E, u"e"}, {KEY_A, u"a"}, {KEY_I, u"i"}, {KEY_HI, u"hi"}, {KEY_UNDERSCORE, nullptr},
};

// The row of key in rows, or null.
template <size_t N>
const SuffixText* SuffixOf(const SuffixText (&rows)[N], uint32_t key) {
    for (const SuffixText& row : rows)
        if (row.key == key)
            return &row;
    return nullptr;
}

void ApplySuffix(Fixup& f, uint32_t index) {
    const ConstTextFixup* const rule = f.items[index].rule;
    ED_ASSERT(rule->value == TEXT_FIXUP_RULE_SUFFIX);
    if (!PluralBackward(f, index))
        return;
    if (const SuffixText* plain = SuffixOf(kPlainSuffixes, rule->key)) {
        Put(f, plain->text);
        return;
    }
    if (rule->key == KEY_AL) {
        // French -al nouns: cheval, chevaux.
        if (!f.out->Empty() && f.out->Back() == u'l') {
            f.out->Shrink(f.out->Count() - 1);
            Put(f, u"ux");
        }
        return;
    }
    if (rule->language == LANGUAGE_GERMAN) {
        ED_ASSERT(rule->key == KEY_E);
        Put(f, u"e");
        return;
    }
    ED_ASSERT(rule->language == LANGUAGE_ITALIAN);
    if (f.out->Empty() || !IsItalianVowel(Lower(f.out->Back())))
        return;
    f.out->Shrink(f.out->Count() - 1);
    const SuffixText* const ending = SuffixOf(kItalianEndings, rule->key);
    ED_ASSERT(ending != nullptr);
    if (ending != nullptr && ending->text != nullptr)
        Put(f, ending->text);
}

// Korean particles ---------------------------------------------------------------------

// The class of the last character before a particle: 1 a Hangul syllable
// without a final consonant or a digit read so (2, 4, 5, 9), 0 another
// syllable or digit, 3 anything else or no word.
uint32_t KoreanClass(const Fixup& f, uint32_t index) {
    const TextFixupItem* const word = PreviousWord(f, index);
    if (!word)
        return 3;
    const uint16_t c = f.text[word->end - 1];
    if (c >= 0xAC00 && c <= 0xD7A3)
        return (c - 0xAC00) % 28 == 0 ? 1 : 0;
    if (IsDigit(c))
        return c == u'2' || c == u'4' || c == u'5' || c == u'9' ? 1 : 0;
    return 3;
}

void ApplyParticle(Fixup& f, uint32_t index) {
    const ConstTextFixup* const rule = f.items[index].rule;
    ED_ASSERT(rule->value == TEXT_FIXUP_RULE_PARTICLE);
    struct Row {
        uint32_t key;
        const char16_t* forms[3];   // class 0, class 1, class 3
    };
    static const Row kRows[] = {
        {KEY_KO_I_GA, {u"\uC774", u"\uAC00", u"\uC774(\uAC00)"}},
        {KEY_KO_EUN_NEUN, {u"\uC740", u"\uB294", u"\uC740(\uB294)"}},
        {KEY_KO_EUL_REUL, {u"\uC744", u"\uB97C", u"\uC744(\uB97C)"}},
        {KEY_KO_GWA_WA, {u"\uACFC", u"\uC640", u"\uACFC(\uC640)"}},
        {KEY_KO_EURO_RO, {u"\uC73C\uB85C", u"\uB85C", u"(\uC73C)\uB85C"}},
    };
    const uint32_t wordClass = KoreanClass(f, index);
    for (const Row& row : kRows) {
        if (row.key == rule->key) {
            Put(f, row.forms[wordClass == 3 ? 2 : wordClass]);
            return;
        }
    }
    EdAssert("Korean particle", __FILE_NAME__, __LINE__);
}

// One tag: its generic effect, then its language's rule.
void ApplyTag(Fixup& f, uint32_t index) {
    const ConstTextFixup* const rule = f.items[index].rule;
    ApplyGeneric(f, index);
    if (rule->language > LANGUAGE_SPANISH)
        return;
    switch (rule->value) {
    case TEXT_FIXUP_RULE_ARTICLE:
        ApplyArticle(f, index);
        break;
    case TEXT_FIXUP_RULE_SUFFIX:
        ApplySuffix(f, index);
        break;
    case TEXT_FIXUP_RULE_PARTICLE:
        ApplyParticle(f, index);
        break;
    default:
        break;
    }
}

// Copies an item: every character but words 1 and 3, with escapes removed
// (an unescaped backslash is dropped, the character after it copied
// whatever it is).
void TextFixupCopy(TArray<uint16_t>* output, const uint16_t* first, const uint16_t* end) {
    bool escaped = false;
    for (const uint16_t* p = first; p < end; ++p) {
        if (IsRunWord(*p))
            continue;
        if (!escaped && *p == WORD_ESCAPE) {
            escaped = true;
            continue;
        }
        escaped = false;
        output->Add(*p);
    }
}

// Tokenizing ---------------------------------------------------------------------------

// The text as wide characters into the scratch string (words 1 and 3
// left out), terminated; returns the character count.
uint32_t ScratchDisplayText(TextFixupState* state, const uint16_t* text) {
    state->chars.Shrink(0);
    for (const uint16_t* p = text; *p; ++p)
        if (!IsRunWord(*p))
            state->chars.Add(static_cast<char16_t>(*p));
    const uint32_t count = state->chars.Count();
    state->chars.Add(0);
    return count;
}

void LogMissingRule(TextFixupState* state, const uint16_t* text, const TextFixupItem& item, uint32_t key,
                    uint32_t language, uint32_t position, bool secretText) {
    constexpr uint32_t kTagShown = 15;
    state->chars.Shrink(0);
    for (uint32_t i = item.first; i < item.end && i - item.first < kTagShown; ++i)
        state->chars.Add(static_cast<char16_t>(text[i]));
    state->chars.Add(0);
    LogMsg(LOG_LEVEL_ERROR, "Invalid text fixup %S hash %u language %u position %u", state->chars.Data(), key, language,
           position);
    // A deciphered secret string must not reach the log (which goes into
    // mailed crash reports): its length is enough to find it.
    const uint32_t length = ScratchDisplayText(state, text);
    if (secretText)
        LogMsg(LOG_LEVEL_ERROR, "in text string of %u characters", length);
    else
        LogMsg(LOG_LEVEL_ERROR, "in text string \"%S\"", state->chars.Data());
}

// Splits the text into items and gives every tag its rule.
void TextFixupTokenize(TextFixupState* state, const uint16_t* text, uint32_t language, bool secretText) {
    TArray<TextFixupItem>& items = state->items;
    ED_ASSERT(items.Empty());
    uint32_t escape = 0;
    bool inTag = false;
    bool inMarkup = false;
    for (uint32_t i = 0; text[i] != TERM_FINAL; ++i) {
        const uint16_t c = text[i];
        TextFixupItemKind kind = TEXT_FIXUP_OTHER;
        bool starts = false;
        if (IsRunWord(c)) {
            kind = TEXT_FIXUP_OTHER;
        } else {
            if (escape > 0)
                --escape;
            if (escape > 0) {
                kind = TEXT_FIXUP_OTHER;   // the escaped character
            } else if (c == WORD_ESCAPE) {
                escape = 2;
                kind = TEXT_FIXUP_OTHER;
            } else if (c == u'[') {
                inTag = true;
                kind = TEXT_FIXUP_TAG;
                starts = true;
            } else if (inTag) {
                kind = TEXT_FIXUP_TAG;
                inTag = c != u']';
            } else if (c == u'<' || inMarkup) {
                kind = TEXT_FIXUP_MARKUP;
                inMarkup = c != u'>';
            } else {
                kind = IsSeparator(c) ? TEXT_FIXUP_OTHER : TEXT_FIXUP_WORD;
            }
        }
        if (starts || items.Empty() || items.Back().kind != kind)
            items.Add(TextFixupItem{i, i + 1, kind, nullptr});
        else
            items.Back().end = i + 1;
    }

    for (uint32_t index = 0; index < items.Count(); ++index) {
        TextFixupItem& item = items[index];
        if (item.kind != TEXT_FIXUP_TAG)
            continue;
        uint32_t first = 0;
        uint32_t end = 0;
        uint32_t payloadFirst = 0;
        uint32_t payloadEnd = 0;
        TagName(text, item, &first, &end, &payloadFirst, &payloadEnd);
        state->chars.Shrink(0);
        for (uint32_t i = first; i < end; ++i)
            state->chars.Add(static_cast<char16_t>(text[i]));
        state->chars.Add(0);
        const uint32_t key = StrHashIW(state->chars.Data(), end - first);
        // Attached (0) when the nearest item before it that is not a tag is
        // a word, else free-standing (1).
        uint32_t position = 1;
        for (uint32_t i = index; i-- > 0;) {
            if (items[i].kind != TEXT_FIXUP_TAG) {
                position = items[i].kind == TEXT_FIXUP_WORD ? 0 : 1;
                break;
            }
        }
        const ConstTextFixup* rule = ConstFindTextFixup(key, language, position);
        if (!rule && language != LANGUAGE_ENGLISH)
            rule = ConstFindTextFixup(key, LANGUAGE_ENGLISH, position);
        if (!rule) {
            LogMissingRule(state, text, item, key, language, position, secretText);
            item.kind = TEXT_FIXUP_OTHER;
            continue;
        }
        item.rule = rule;
    }
}

}  // namespace

void TextFixupApply(TArray<uint16_t>* output, const uint16_t* text, uint32_t language, uint32_t option,
                    bool secretText) {
    ED_ASSERT(output && text && language < TEXT_LANGUAGE_COUNT);
    TextFixupState* const state = &TextContextGet()->fixup;
    TextFixupTokenize(state, text, language, secretText);
    output->Shrink(0);
    Fixup f{text, state->items.Data(), state->items.Count(), output, language, option, -1};
    for (uint32_t index = 0; index < f.count; ++index) {
        const TextFixupItem& item = f.items[index];
        if (item.kind == TEXT_FIXUP_TAG)
            ApplyTag(f, index);
        else
            TextFixupCopy(output, text + item.first, text + item.end);
    }
    output->Add(0);
    state->items.Shrink(0);
}
