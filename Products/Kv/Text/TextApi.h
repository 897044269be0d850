// TextApi: encoded texts, the texts the whole client builds, stores and hands
// to the decoder instead of display strings.
//
// An encoded text is a string of 16-bit words ending in the word 0: string
// ids with typed parameters (numbers, literal wide strings, nested encoded
// texts), joined into one text. Its words are `uint16_t`, never `char16_t`,
// so an encoded text cannot be passed where a display string is expected.
//
// Building calls return texts in the calling thread's pool of word buffers:
// a result stays valid until that thread's next TextBufferRecycleAll (once a
// frame) and is never freed by the caller; a caller that keeps a text copies
// it (TextLength + 1 words). The TextBuffer* forms build into an array the
// caller owns.
//
// Parameters are (kind, value) pairs ended by kind 0, as in
//     TextEncodeIdArgs(2652, 1, count, 7, u"name", 10, nested, 0)
// Kinds 1-6 and 13-15 take a 32-bit number, 7-9 a wide string
// (const char16_t*), 10-12 an encoded text. The value's type is checked
// against the kind: a wrong C++ type does not compile, and a value of the
// wrong form for its kind is an assertion.
//
// Every building call checks its arguments and its result with assertions
// (programming errors). A text from outside the process (a server message,
// a file, a stored record) is checked with TextIsValidEncoded, which never
// asserts, before it reaches any other call.
//
// All state is per thread (the text context in property slot 6); there are
// no locks. A thread without a property context of its own uses the default
// context's text state: only one such thread may use these calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "Base/rtl/Array.h"

// An encoded text: its first word; the text runs to its first 0 word.
using EncodedText = const uint16_t*;

// String id 1 is no text: its record is empty by design (a text that shows
// nothing, as the loading frame's remaining time while none is known).
constexpr uint32_t TEXT_ID_NONE = 1;

// Parameter kinds ---------------------------------------------------------------

constexpr uint32_t TEXT_PARAM_KIND_MAX = 15;

// Kinds 1-6 and 13-15: a 32-bit number (13-15 carry player numbers).
constexpr bool TextKindIsNumeric(uint32_t kind) {
    return (kind >= 1 && kind <= 6) || (kind >= 13 && kind <= 15);
}
// Kinds 7-9: a literal wide string.
constexpr bool TextKindIsLiteral(uint32_t kind) {
    return kind >= 7 && kind <= 9;
}
// Kinds 10-12: a nested encoded text.
constexpr bool TextKindIsText(uint32_t kind) {
    return kind >= 10 && kind <= 12;
}

// The form of a parameter's value, as the caller gave it.
enum TextParamForm : uint32_t {
    TEXT_PARAM_NUMBER,   // number
    TEXT_PARAM_STRING,   // string
    TEXT_PARAM_TEXT,     // text
    TEXT_PARAM_NULL,     // a null pointer (an assertion for every kind)
};

// One (kind, value) pair of a parameter list.
struct TextParam {
    uint32_t kind;
    TextParamForm form;
    union {
        uint32_t number;
        const char16_t* string;
        EncodedText text;
    };

    static constexpr TextParam Number(uint32_t kind, uint32_t value) {
        TextParam p{kind, TEXT_PARAM_NUMBER, {}};
        p.number = value;
        return p;
    }
    static constexpr TextParam String(uint32_t kind, const char16_t* value) {
        TextParam p{kind, TEXT_PARAM_STRING, {}};
        p.string = value;
        return p;
    }
    static constexpr TextParam Text(uint32_t kind, EncodedText value) {
        TextParam p{kind, TEXT_PARAM_TEXT, {}};
        p.text = value;
        return p;
    }
};

// Building into the thread's pool (the core calls take an array of pairs) ---

// A new text of one segment: string id with count parameters.
EncodedText TextEncodeIdPairs(uint32_t id, const TextParam* params, uint32_t count);
// A new text of one segment whose id (and key, when present) are copied from
// the id words of an existing segment.
EncodedText TextEncodeWordsPairs(EncodedText idWords, const TextParam* params, uint32_t count);
// A copy of text with a further segment concatenated; an empty text (a lone
// terminator) gives the new segment alone.
EncodedText TextAppendIdPairs(EncodedText text, uint32_t id, const TextParam* params, uint32_t count);
// TextEncodeIdPairs without parameters.
EncodedText TextEncodeId(uint32_t id);
// TextAppendIdPairs without parameters.
EncodedText TextAppendId(EncodedText text, uint32_t id);
// A copy of a with b (not empty) concatenated; an empty a gives a copy of b.
EncodedText TextConcat(EncodedText a, EncodedText b);

// Turns a player number into that player's name as an encoded text, or null
// when the player is unknown. It may build texts itself.
typedef EncodedText (*TextRewriteCallback)(uint32_t number);
// A copy of text (valid) in which every numeric parameter of a kind from
// first to last is replaced by the callback's answer: a nested text of kind
// (k - first + 10), or, for a null answer, an empty literal of kind
// (k - first + 7). A result that is not a valid text becomes the text of
// string id 0. Everything else is copied as it stands.
EncodedText TextRewriteParams(EncodedText text, uint32_t first, uint32_t last, TextRewriteCallback callback);

// Building into a caller's array ------------------------------------------------

// Empties the array and encodes one segment into it; returns its first word.
EncodedText TextBufferEncodeIdPairs(TArray<uint16_t>* array, uint32_t id, const TextParam* params, uint32_t count);
// Concatenates a segment to the text the array holds (an empty array or a
// lone terminator: encodes it alone); returns the array's first word.
EncodedText TextBufferAppendIdPairs(TArray<uint16_t>* array, uint32_t id, const TextParam* params, uint32_t count);
EncodedText TextBufferEncodeId(TArray<uint16_t>* array, uint32_t id);
EncodedText TextBufferAppendId(TArray<uint16_t>* array, uint32_t id);
// Concatenates the whole text b (not empty) to the text the array holds.
EncodedText TextBufferConcat(TArray<uint16_t>* array, EncodedText b);

// Checks and measures -------------------------------------------------------------

// True when text (null: false) starts with a value word and parses exactly
// to its first 0 word. Never asserts: the check for texts from outside.
bool TextIsValidEncoded(EncodedText text);
// The number of words before the terminator.
uint32_t TextLength(EncodedText text);

// Settings of the thread's text context -------------------------------------------

// The language (0-17) in which this thread's texts are decoded.
void TextSetLanguage(uint32_t language);
uint32_t TextGetLanguage();
// The value every decode request carries beside the language (the speaking
// character's sex for the grammar fix-ups: 0 male, 1 female).
void TextSetDecodeOption(uint32_t value);
// Installs the set of secret string ids: bit (id mod 8) of byte id / 8 is set
// for a secret id (the same bits as bit id mod 32 of little-endian 32-bit word
// id / 32); ids at or above count are not secret. A null array installs no
// set. Installing again with another count is an assertion. The array is not
// copied and must outlive the context.
void TextSetSecurityBits(uint32_t count, const uint8_t* bits);

// Decoding into display strings ----------------------------------------------------

// A pending decode (opaque); the decoder recycles it once answered.
struct TextRequest;

// Receives the display string of a decoded text: the context given with the
// request, and the text, null-terminated UTF-16 owned by the decoder and
// valid only during the call. A callback may run inside TextDecodeRequest,
// inside TextCacheUpdate or inside another request's call, and may call the
// text API itself, new requests and cancels included.
typedef void (*TextDecodeCallback)(uintptr_t context, const char16_t* text);

// Decodes text (valid, starting with a segment: a text from outside the
// process is checked with TextIsValidEncoded first) in the thread's current
// language and decode option. The callback is called once with the display
// string: before this returns when every string the text needs is cached or
// its block file can be loaded at once, else in a later TextCacheUpdate.
// The result needs no handling; it may already be recycled.
TextRequest* TextDecodeRequest(EncodedText text, TextDecodeCallback callback, uintptr_t context);
// Every request filed under exactly this callback and context loses its
// callback: after the call the callback is never called for that pair.
void TextDecodeCancel(TextDecodeCallback callback, uintptr_t context);

// String blocks ---------------------------------------------------------------------------

// Asked (once per block file, for the cache's life) to fetch the archive
// file of a string block that a request needs.
typedef void (*TextCacheLoadCallback)(uint32_t fileId);

// Sets the load callback and the number of consecutive string ids of a
// block (not 0); before any TextCacheSetLanguageFiles.
void TextCacheSetLoadCallback(TextCacheLoadCallback callback, uint32_t stringsPerBlock);
// Gives a language (0-17, once) its count block files: names[i] (encoded
// archive names or paths, not copied, not null) holds ids i * stringsPerBlock
// to (i + 1) * stringsPerBlock - 1. Decoding in a language without files is
// an assertion.
void TextCacheSetLanguageFiles(uint32_t language, uint32_t count, const char16_t* const* names);
// One cache pass, once a frame before TextBufferRecycleAll, with the
// milliseconds elapsed: frees strings unused for a minute, tries the wanted
// block files on their schedule and answers the requests whose strings are
// present.
void TextCacheUpdate(uint32_t elapsedMs);

// Returns every buffer of the thread's pool to its free list, keeping at most
// 16 free buffers; once a frame, after which earlier results are invalid.
void TextBufferRecycleAll();

// Parameter lists ---------------------------------------------------------------

namespace textargs {

template <typename T>
inline constexpr bool kUnsupported = false;

// One pair, its value's C++ type checked.
template <typename V>
constexpr TextParam Make(uint32_t kind, V value) {
    using T = std::remove_cv_t<V>;
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
        TextParam p{kind, TEXT_PARAM_NULL, {}};
        p.text = nullptr;
        return p;
    } else if constexpr (std::is_same_v<T, const char16_t*> || std::is_same_v<T, char16_t*>) {
        return TextParam::String(kind, value);
    } else if constexpr (std::is_same_v<T, const uint16_t*> || std::is_same_v<T, uint16_t*>) {
        return TextParam::Text(kind, value);
    } else if constexpr (std::is_enum_v<T>) {
        static_assert(sizeof(T) <= 4, "a numeric text parameter is 32-bit");
        return TextParam::Number(kind, static_cast<uint32_t>(value));
    } else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        static_assert(sizeof(T) <= 4, "a numeric text parameter is 32-bit: cast a wider value to uint32_t");
        return TextParam::Number(kind, static_cast<uint32_t>(value));
    } else {
        static_assert(kUnsupported<T>,
                      "a text parameter is a number, a wide string (const char16_t*) or an encoded text (EncodedText)");
        return TextParam{};
    }
}

// Asserts that a parameter list ends with kind 0.
void CheckEnd(uint32_t kind);

template <typename K>
constexpr void CheckKindType() {
    static_assert(std::is_integral_v<K> || std::is_enum_v<K>, "a parameter kind is a number");
}

template <typename K>
void Fill(TextParam*, K end) {
    CheckKindType<K>();
    CheckEnd(static_cast<uint32_t>(end));
}

template <typename K, typename V, typename... Rest>
void Fill(TextParam* out, K kind, V value, Rest... rest) {
    CheckKindType<K>();
    *out = Make(static_cast<uint32_t>(kind), value);
    Fill(out + 1, rest...);
}

template <typename... Args>
constexpr uint32_t PairCount() {
    static_assert(sizeof...(Args) % 2 == 1, "parameters are (kind, value) pairs ended by kind 0");
    return sizeof...(Args) / 2;
}

}  // namespace textargs

// The (kind, value, ..., 0) forms of the calls above.

template <typename... Args>
EncodedText TextEncodeIdArgs(uint32_t id, Args... args) {
    constexpr uint32_t n = textargs::PairCount<Args...>();
    TextParam params[n + 1];
    textargs::Fill(params, args...);
    return TextEncodeIdPairs(id, params, n);
}

template <typename... Args>
EncodedText TextEncodeWordsArgs(EncodedText idWords, Args... args) {
    constexpr uint32_t n = textargs::PairCount<Args...>();
    TextParam params[n + 1];
    textargs::Fill(params, args...);
    return TextEncodeWordsPairs(idWords, params, n);
}

template <typename... Args>
EncodedText TextAppendIdArgs(EncodedText text, uint32_t id, Args... args) {
    constexpr uint32_t n = textargs::PairCount<Args...>();
    TextParam params[n + 1];
    textargs::Fill(params, args...);
    return TextAppendIdPairs(text, id, params, n);
}

template <typename... Args>
EncodedText TextBufferEncodeIdArgs(TArray<uint16_t>* array, uint32_t id, Args... args) {
    constexpr uint32_t n = textargs::PairCount<Args...>();
    TextParam params[n + 1];
    textargs::Fill(params, args...);
    return TextBufferEncodeIdPairs(array, id, params, n);
}

template <typename... Args>
EncodedText TextBufferAppendIdArgs(TArray<uint16_t>* array, uint32_t id, Args... args) {
    constexpr uint32_t n = textargs::PairCount<Args...>();
    TextParam params[n + 1];
    textargs::Fill(params, args...);
    return TextBufferAppendIdPairs(array, id, params, n);
}
