// GmName: the name and e-mail checks. See GmName.h: conveniences for the
// player, never a security boundary.
//
// A name check walks the input once: each character gets a class from the
// script's classifier and is allowed or not after the previous character's
// class; the length is weighed as it goes. The rules that look at the whole
// name (length, empty, one word, a trailing space, no character of the
// script) run at the end, then a name that is too long is cut to the buffer
// and marked from its end until the unmarked rest fits.
#include "Products/Kv/Text/GmName.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Token.h"

namespace {

constexpr char16_t MARK = u'#';
constexpr char16_t MIDDLE_DOT = 0x30FB;
constexpr char16_t LONG_MARK = 0x30FC;

enum NameClass : uint32_t {
    CLASS_CAPITAL,
    CLASS_SMALL,
    CLASS_SPACE,
    CLASS_DIGIT,
    CLASS_IDEOGRAPH,   // an ideograph the script allows
    CLASS_KANA,
    CLASS_MIDDLE_DOT,
    CLASS_LONG_MARK,
    CLASS_HANGUL,
    CLASS_OTHER,
};

// Rule bits of kinds 0 and 1 per script, and of kind 2.
constexpr uint32_t kScriptRules[GM_NAME_SCRIPT_COUNT] = {0x77, 0x77, 0x3B, 0x77, 0x17};
constexpr uint32_t kShortNameRules = 0x73;
// The rules every script applies: too long, too short, bad character.
constexpr uint32_t kAlwaysRules = GM_NAME_TOO_LONG | GM_NAME_TOO_SHORT | GM_NAME_BAD_CHARACTER;

constexpr uint32_t kMinimum[GM_NAME_SCRIPT_COUNT] = {4, 3, 3, 4, 3};
constexpr uint32_t kMaximum[2][GM_NAME_SCRIPT_COUNT] = {{16, 16, 19, 16, 19}, {16, 16, 31, 16, 31}};
constexpr uint32_t kShortMinimum = 2;
constexpr uint32_t kShortMaximum = 4;

// The ideograph class bit each script allows (scripts 2 and 4 allow none).
constexpr uint8_t kIdeographBit[GM_NAME_SCRIPT_COUNT] = {TOKEN_CJK_SIMPLIFIED, TOKEN_CJK_TRADITIONAL, 0,
                                                         TOKEN_CJK_JAPANESE_1, 0};

bool IsIdeograph(char16_t c) {
    return TextCharBlock(c) == TEXT_BLOCK_IDEOGRAPHS;
}

bool IsKana(char16_t c) {
    const int32_t block = TextCharBlock(c);
    return (block == TEXT_BLOCK_HIRAGANA || block == TEXT_BLOCK_KATAKANA) && c != MIDDLE_DOT && c != LONG_MARK;
}

NameClass Classify(char16_t c, uint32_t script) {
    if (c >= u'A' && c <= u'Z')
        return CLASS_CAPITAL;
    if (c >= u'a' && c <= u'z')
        return CLASS_SMALL;
    if (c == u' ')
        return CLASS_SPACE;
    if (c >= u'0' && c <= u'9')
        return CLASS_DIGIT;
    if (IsIdeograph(c))
        return kIdeographBit[script] && (TokenCjkClass(c) & kIdeographBit[script]) ? CLASS_IDEOGRAPH : CLASS_OTHER;
    if (script == 3) {
        if (c == MIDDLE_DOT)
            return CLASS_MIDDLE_DOT;
        if (c == LONG_MARK)
            return CLASS_LONG_MARK;
        if (IsKana(c))
            return CLASS_KANA;
    }
    if (script == 4 && TextCharBlock(c) == TEXT_BLOCK_HANGUL)
        return CLASS_HANGUL;
    return CLASS_OTHER;
}

bool IsLetter(NameClass c) {
    return c == CLASS_CAPITAL || c == CLASS_SMALL;
}

// Whether a character of class c may follow one of class previous.
bool MayFollow(NameClass previous, NameClass c, uint32_t script, uint32_t kind) {
    switch (c) {
    case CLASS_CAPITAL:
        return previous == CLASS_SPACE || previous == CLASS_OTHER || (kind == 2 && IsLetter(previous));
    case CLASS_SMALL:
        switch (script) {
        case 0:
        case 1:
            return IsLetter(previous) || previous == CLASS_IDEOGRAPH;
        case 3:
            return IsLetter(previous) || previous == CLASS_IDEOGRAPH || previous == CLASS_KANA;
        case 4:
            return IsLetter(previous) || previous == CLASS_DIGIT || previous == CLASS_HANGUL;
        default:
            return IsLetter(previous);
        }
    case CLASS_SPACE:
        return (script == 2 || script == 4) && previous != CLASS_SPACE;
    case CLASS_DIGIT:
        return script == 4;
    case CLASS_IDEOGRAPH:
    case CLASS_KANA:
    case CLASS_HANGUL:
        return true;
    case CLASS_MIDDLE_DOT:
        return IsLetter(previous) || previous == CLASS_IDEOGRAPH || previous == CLASS_KANA;
    case CLASS_LONG_MARK:
        return previous == CLASS_IDEOGRAPH || previous == CLASS_KANA;
    default:
        return false;
    }
}

// What a character takes from the remaining length: ideographs and kana
// (in script 3 also the middle dot and the long mark) 2, others 1.
uint32_t Cost(char16_t c, uint32_t script) {
    if (IsIdeograph(c) || IsKana(c))
        return 2;
    return script == 3 && (c == MIDDLE_DOT || c == LONG_MARK) ? 2 : 1;
}

void CheckName(uint32_t kind, char16_t* output, const char16_t* input, uint32_t bufferSize, uint32_t script,
               uint32_t* resultBits, uint32_t* remaining) {
    const uint32_t rules = GmNameGetRules(kind, script);
    uint32_t minimum = 0;
    uint32_t maximum = 0;
    GmNameGetLengths(kind, script, &minimum, &maximum);
    ED_ASSERT(minimum >= 2 && maximum >= minimum && (rules & kAlwaysRules) == kAlwaysRules);

    // The weight of each character walked, for the marks of a long name;
    // the input may be the output itself.
    TArray<uint8_t> weights(32);
    NameClass previous = kind == 2 ? CLASS_OTHER : CLASS_SPACE;
    uint32_t walked = 0;
    uint32_t weighted = 0;   // held against the minimum and maximum
    uint32_t cost = 0;       // taken from the remaining length
    bool badCharacter = false;
    bool digit = false;
    bool space = false;
    bool spaceFault = false;
    bool scriptCharacter = false;
    for (; walked < bufferSize && input[walked] != 0; ++walked) {
        const char16_t c = input[walked];
        const NameClass cls = Classify(c, script);
        const uint32_t charCost = Cost(c, script);
        const uint32_t weight = kind == 2 ? 1 : charCost;
        weights.Add(static_cast<uint8_t>(weight));
        weighted += weight;
        cost += charCost;
        char16_t shown = c;
        if (cls == CLASS_SPACE && (rules & GM_NAME_SPACE)) {
            spaceFault = true;
            shown = MARK;
        } else if (cls == CLASS_DIGIT && (script != 4 || (rules & GM_NAME_DIGIT))) {
            digit = true;
            shown = MARK;
        } else if (!MayFollow(previous, cls, script, kind)) {
            badCharacter = true;
            shown = MARK;
        }
        output[walked] = shown;
        space = space || cls == CLASS_SPACE;
        scriptCharacter = scriptCharacter || cls == CLASS_IDEOGRAPH || cls == CLASS_KANA || cls == CLASS_HANGUL;
        previous = cls;
    }
    const bool filled = walked == bufferSize;

    uint32_t bits = 0;
    if (weighted < minimum)
        bits |= GM_NAME_TOO_SHORT;
    if (walked == 0) {
        bits |= script == 2 ? GM_NAME_ONE_WORD : GM_NAME_NO_SCRIPT;
    } else {
        if (weighted > maximum)
            bits |= GM_NAME_TOO_LONG;
        if (badCharacter)
            bits |= GM_NAME_BAD_CHARACTER;
        if (digit)
            bits |= GM_NAME_DIGIT;
    }
    // previous is now the class of the last character walked.
    if (rules & GM_NAME_SPACE) {
        if (spaceFault)
            bits |= GM_NAME_SPACE;
    } else if (kind != 2) {
        if (walked > 0 && previous == CLASS_SPACE) {
            output[walked - 1] = MARK;
            bits |= GM_NAME_BAD_CHARACTER;
        }
        if (script == 2 && !space)
            bits |= GM_NAME_ONE_WORD;
    }
    if (script == 3 && walked > 0 && (previous == CLASS_SPACE || previous == CLASS_MIDDLE_DOT)) {
        output[walked - 1] = MARK;
        bits |= GM_NAME_BAD_CHARACTER;
    }
    if ((rules & GM_NAME_NO_SCRIPT) && !scriptCharacter)
        bits |= GM_NAME_NO_SCRIPT;
    if (filled)
        bits |= GM_NAME_TOO_LONG;

    uint32_t kept = walked;
    if (bits & GM_NAME_TOO_LONG) {
        // Cut to the buffer, then mark from the end until the unmarked rest
        // fits the maximum.
        if (kept > bufferSize - 1) {
            weighted -= weights[kept - 1];
            kept = bufferSize - 1;
        }
        for (uint32_t i = kept; i > 0 && weighted > maximum;) {
            --i;
            weighted -= weights[i];
            output[i] = MARK;
        }
    }
    output[kept] = 0;
    *resultBits = bits;
    *remaining = cost < maximum ? maximum - cost : 0;
}

}  // namespace

uint32_t GmNameNormalize(char16_t* name) {
    ED_ASSERT(name);
    auto isSpace = [](char16_t c) { return (c >= 9 && c <= 13) || c == 32; };
    uint32_t read = 0;
    uint32_t write = 0;
    uint32_t letters = 0;
    for (;;) {
        while (isSpace(name[read]))
            ++read;
        if (name[read] == 0)
            break;
        if (write > 0)
            name[write++] = u' ';
        for (bool first = true; name[read] != 0 && !isSpace(name[read]); first = false, ++letters)
            name[write++] = first ? StrCharUpper(name[read++]) : StrCharLower(name[read++]);
    }
    name[write] = 0;
    return letters < 2 ? GM_RESULT_MALFORMED : GM_RESULT_OK;
}

void GmNameCheck(uint32_t kind, char16_t* output, const char16_t* input, uint32_t bufferSize, uint32_t script,
                 uint32_t* resultBits, uint32_t* remaining) {
    ED_ASSERT(kind < GM_NAME_KIND_COUNT);
    ED_ASSERT(output && input && resultBits && remaining);
    ED_ASSERT(bufferSize != 0);
    ED_ASSERT(script < GM_NAME_SCRIPT_COUNT);
    CheckName(kind, output, input, bufferSize, script, resultBits, remaining);
}

uint32_t GmNameGetRules(uint32_t kind, uint32_t script) {
    ED_ASSERT(kind < GM_NAME_KIND_COUNT);
    if (kind == 2)
        return kShortNameRules;
    return script < GM_NAME_SCRIPT_COUNT ? kScriptRules[script] : 0;
}

void GmNameGetLengths(uint32_t kind, uint32_t script, uint32_t* minimum, uint32_t* maximum) {
    ED_ASSERT(kind < GM_NAME_KIND_COUNT && minimum && maximum);
    *minimum = *maximum = 0;
    if (script >= GM_NAME_SCRIPT_COUNT)
        return;
    *minimum = kind == 2 ? kShortMinimum : kMinimum[script];
    *maximum = kind == 2 ? kShortMaximum : kMaximum[kind][script];
}

const uint32_t* GmNameGetScripts(uint32_t kind, uint32_t territory, uint32_t* count) {
    ED_ASSERT(kind < GM_NAME_KIND_COUNT && count);
    // Per territory 0-6: the scripts of kinds 0 and 1 (the default first,
    // then Latin) and the one script of kind 2.
    static const uint32_t kLong[7][2] = {{2, 0}, {4, 2}, {2, 0}, {1, 2}, {3, 2}, {0, 2}, {0, 2}};
    static const uint32_t kLongCount[7] = {1, 2, 1, 2, 2, 2, 2};
    if (territory >= 7)
        territory = 0;
    *count = kind == 2 ? 1 : kLongCount[territory];
    return kLong[territory];
}

bool GmEmailCharValid(char16_t c, uint32_t flags) {
    if (c >= 0x80)
        return false;
    if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
        return true;
    switch (c) {
    case u'+':
    case u'-':
    case u'.':
    case u'@':
    case u'_':
        return true;
    case u';':
    case u'\\':
        return (flags & GM_EMAIL_BACKSLASH) != 0;
    default:
        return false;
    }
}

uint32_t GmNameCheckEmail(char16_t* output, const char16_t* input, uint32_t bufferSize, uint32_t flags) {
    ED_ASSERT(output && input && bufferSize != 0);
    // The input is copied first: output may be the input itself.
    TArray<char16_t> text(64);
    uint32_t length = 0;
    while (length < bufferSize && input[length] != 0)
        ++length;
    text.Append(input, length);
    const bool terminated = length < bufferSize;

    const char16_t* const pattern = (flags & GM_EMAIL_NO_DOMAIN_DOT) ? u"@" : u"@.";
    uint32_t next = 0;   // the pattern's next literal
    uint32_t result = GM_RESULT_OK;
    bool previousSeparator = false;   // the previous character was "." or an at sign
    for (uint32_t i = 0; i < length; ++i) {
        const char16_t c = text[i];
        const bool atSign = c == u'@' || ((flags & GM_EMAIL_BACKSLASH) && c == u'\\');
        const bool beforeAt = next == 0;   // the at sign not met yet
        bool expected = false;
        if (pattern[next] != 0 && (pattern[next] == u'@' ? atSign : c == pattern[next])) {
            ++next;
            expected = true;
            if (i == 0)
                result = GM_RESULT_MALFORMED;
        }
        bool valid = GmEmailCharValid(c, flags);
        if (terminated && i + 1 == length)
            valid = valid && (StrIsLetterW(c) || (c >= u'0' && c <= u'9'));
        if (c == u'+' && !beforeAt)
            valid = false;
        if (atSign && !expected)
            valid = false;
        const bool separator = c == u'.' || atSign;
        if (separator && previousSeparator)
            valid = false;
        previousSeparator = separator;
        output[i] = valid ? c : MARK;
        if (!valid)
            result = GM_RESULT_BAD_CHARACTER;
    }
    if (!terminated) {
        output[bufferSize - 1] = 0;
        return GM_RESULT_TOO_LONG;
    }
    output[length] = 0;
    if (pattern[next] != 0)
        result = GM_RESULT_MALFORMED;
    return result;
}
