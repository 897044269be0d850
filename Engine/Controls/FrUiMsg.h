// FrUiMsg: typed interface broadcasts. Every interface message id (FR_MSG_UI
// and above) is declared once, in the table FrUiMsgTable.h, with the type of
// its argument and of its reply. This header names each id and gives the
// helpers that producers and consumers go through, so that passing or
// reading a record of another type does not compile:
//
//   FrUiBroadcast<ID>([arg][, out])      FrBroadcastMsg with the table's types
//   FrUiSend<ID>(frame, [arg][, out])    the same message to one frame (FrSendMsg)
//   FrUiArg<ID>(word)                    a consumer's view of the argument word
//   FrUiArgOf<ID, ...>(id, word)         the same for a handler several ids share
//   FrUiOut<ID>(out)                     a consumer's view of the reply pointer
//   FrUiPass<ID>(arg, fn)                fn(word): the word a producer's own
//                                        dispatcher (the game state's) delivers
//   kFrUiMsgEntries, FrUiMsgFind(id)     the table as data (its checks, logs)
//
// Argument kinds (the table's second column):
//   FrUiNone       no argument: the word is 0; a consumer never reads it
//   FrUiValue<T>   the value itself in the word (T an integer type)
//   FrUiWords<N>   N 32-bit words: the word points at an FrUiWords<N> that
//                  the helper fills from the producer's braced list or array
//   FrUiPtr<T>     the word is a pointer to T (a terminated text, a key)
//   any record R   the word points at an R
// The reply is void (out must be null) or a type the consumers fill.
//
// Invariants: one entry per id and one id per name (a second entry for an
// id or a name does not compile); an alias (FR_UI_ALIAS) is a second name of
// one entry and shares its types. A record lives only during the call: a
// consumer that keeps a value copies it. Records are read only: a consumer
// answers through the reply, never by writing into the argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Engine/Controls/Fr.h"

// No argument.
struct FrUiNone {};
// The value itself in the argument word.
template <class T>
struct FrUiValue {
    static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(uint32_t), "a value argument is a 32-bit integer");
};
// N 32-bit words.
template <size_t N>
struct FrUiWords {
    uint32_t w[N];
};
// A pointer to T itself (a terminated text of char or char16_t, a key of bytes).
template <class T>
struct FrUiPtr {
    static_assert(!std::is_class_v<T>, "a record argument is named by its own type");
};

// The table's entry of Id: Arg, Out and the table name. Declared for the
// table's ids only, so an id that is not in the table does not compile.
template <uint32_t Id>
struct FrUiMsgOf;

namespace fr_ui {

// What a kind of argument is to a producer (Param) and to a consumer (Read).
template <class A>
struct Kind {
    static_assert(std::is_class_v<A>, "a record argument is a class type");
    static constexpr bool kHasArg = true;
    using Param = const A&;
    using Read = const A*;
    template <class F>
    static void Pass(Param a, F&& f) { f(static_cast<const void*>(&a)); }
    static Read Get(uintptr_t word) { return reinterpret_cast<Read>(word); }
};
template <>
struct Kind<FrUiNone> {
    static constexpr bool kHasArg = false;
};
template <class T>
struct Kind<FrUiValue<T>> {
    static constexpr bool kHasArg = true;
    using Param = T;
    using Read = T;
    template <class F>
    static void Pass(Param v, F&& f) { f(reinterpret_cast<const void*>(static_cast<uintptr_t>(static_cast<uint32_t>(v)))); }
    static Read Get(uintptr_t word) { return static_cast<T>(static_cast<uint32_t>(word)); }
};
template <size_t N>
struct Kind<FrUiWords<N>> {
    static constexpr bool kHasArg = true;
    using Param = const uint32_t (&)[N];
    using Read = const FrUiWords<N>*;
    template <class F>
    static void Pass(Param words, F&& f)
    {
        FrUiWords<N> record;
        std::memcpy(record.w, words, sizeof record.w);
        f(static_cast<const void*>(&record));
    }
    static Read Get(uintptr_t word) { return reinterpret_cast<Read>(word); }
};

template <class T>
struct Kind<FrUiPtr<T>> {
    static constexpr bool kHasArg = true;
    using Param = const T*;
    using Read = const T*;
    template <class F>
    static void Pass(Param p, F&& f) { f(static_cast<const void*>(p)); }
    static Read Get(uintptr_t word) { return reinterpret_cast<Read>(word); }
};

template <class O>
struct OutOf {
    using Ptr = O*;
};
template <>
struct OutOf<void> {
    using Ptr = std::nullptr_t;
};

template <uint32_t Id>
using ArgOf = typename FrUiMsgOf<Id>::Arg;
template <uint32_t Id>
using KindOf = Kind<ArgOf<Id>>;
template <uint32_t Id>
using ParamOf = typename KindOf<Id>::Param;
template <uint32_t Id>
using OutPtrOf = typename OutOf<typename FrUiMsgOf<Id>::Out>::Ptr;
template <uint32_t Id>
inline constexpr bool kHasArg = KindOf<Id>::kHasArg;

inline void* OutWord(std::nullptr_t) { return nullptr; }
template <class O>
void* OutWord(O* out) { return out; }

} // namespace fr_ui

// Producers ----------------------------------------------------------------------------

// Calls fn with the argument word of arg as the table types it (the word is
// valid during the call only).
template <uint32_t Id, class F>
    requires fr_ui::kHasArg<Id>
void FrUiPass(fr_ui::ParamOf<Id> arg, F&& fn)
{
    fr_ui::KindOf<Id>::Pass(arg, fn);
}

// Broadcasts Id (FrBroadcastMsg) with its argument and reply.
template <uint32_t Id>
    requires(!fr_ui::kHasArg<Id>)
void FrUiBroadcast(fr_ui::OutPtrOf<Id> out = nullptr)
{
    FrBroadcastMsg(Id, nullptr, fr_ui::OutWord(out));
}
template <uint32_t Id>
    requires fr_ui::kHasArg<Id>
void FrUiBroadcast(fr_ui::ParamOf<Id> arg, fr_ui::OutPtrOf<Id> out = nullptr)
{
    fr_ui::KindOf<Id>::Pass(arg, [&](const void* word) { FrBroadcastMsg(Id, word, fr_ui::OutWord(out)); });
}

// Sends Id to one frame (FrSendMsg) with its argument and reply; the send's result.
template <uint32_t Id>
    requires(!fr_ui::kHasArg<Id>)
uint32_t FrUiSend(HFrame frame, fr_ui::OutPtrOf<Id> out = nullptr)
{
    return FrSendMsg(frame, Id, 0, fr_ui::OutWord(out));
}
template <uint32_t Id>
    requires fr_ui::kHasArg<Id>
uint32_t FrUiSend(HFrame frame, fr_ui::ParamOf<Id> arg, fr_ui::OutPtrOf<Id> out = nullptr)
{
    uint32_t result = 0;
    fr_ui::KindOf<Id>::Pass(
        arg, [&](const void* word) { result = FrSendMsg(frame, Id, reinterpret_cast<uintptr_t>(word), fr_ui::OutWord(out)); });
    return result;
}

// Consumers ----------------------------------------------------------------------------

// The argument word of Id as the table types it: the value, or the record
// (null when a producer sent none).
template <uint32_t Id>
    requires fr_ui::kHasArg<Id>
typename fr_ui::KindOf<Id>::Read FrUiArg(uintptr_t word)
{
    return fr_ui::KindOf<Id>::Get(word);
}

// FrUiArg for a handler that several ids of one argument type share: the
// argument of id as the table types it when id is one of Ids, else null (0
// for a value).
template <uint32_t First, uint32_t... Rest>
    requires(fr_ui::kHasArg<First> && (std::is_same_v<fr_ui::ArgOf<First>, fr_ui::ArgOf<Rest>> && ...))
typename fr_ui::KindOf<First>::Read FrUiArgOf(uint32_t id, uintptr_t word)
{
    if (id != First && ((id != Rest) && ...)) return typename fr_ui::KindOf<First>::Read{};
    return fr_ui::KindOf<First>::Get(word);
}

// The reply pointer of Id as the table types it (null when the producer
// wants no reply).
template <uint32_t Id>
    requires(!std::is_void_v<typename FrUiMsgOf<Id>::Out>)
typename FrUiMsgOf<Id>::Out* FrUiOut(void* out)
{
    return static_cast<typename FrUiMsgOf<Id>::Out*>(out);
}

// The table ---------------------------------------------------------------------------

#define FR_UI_MSG(name, id, arg, out)                  \
    inline constexpr uint32_t name = id;               \
    template <>                                        \
    struct FrUiMsgOf<id> {                             \
        using Arg = arg;                               \
        using Out = out;                               \
        static constexpr const char* kName = #name;    \
    };
#define FR_UI_ALIAS(name, of) inline constexpr uint32_t name = of;
#include "Engine/Controls/FrUiMsgTable.h"
#undef FR_UI_MSG
#undef FR_UI_ALIAS

// The table as data, for its checks and for diagnostics: each entry's id,
// name and the spelling of its argument and reply types, in table order;
// the aliases apart with the id they share.
struct FrUiMsgEntry {
    uint32_t id;
    const char* name;
    const char* arg;
    const char* out;
};
struct FrUiMsgAlias {
    const char* name;
    uint32_t id;
};
inline constexpr FrUiMsgEntry kFrUiMsgEntries[] = {
#define FR_UI_MSG(name, id, arg, out) {id, #name, #arg, #out},
#define FR_UI_ALIAS(name, of)
#include "Engine/Controls/FrUiMsgTable.h"
#undef FR_UI_MSG
#undef FR_UI_ALIAS
};
inline constexpr FrUiMsgAlias kFrUiMsgAliases[] = {
#define FR_UI_MSG(name, id, arg, out)
#define FR_UI_ALIAS(name, of) {#name, of},
#include "Engine/Controls/FrUiMsgTable.h"
#undef FR_UI_MSG
#undef FR_UI_ALIAS
};

// The entry of id, or null for an id the table does not hold.
constexpr const FrUiMsgEntry* FrUiMsgFind(uint32_t id)
{
    for (const FrUiMsgEntry& e : kFrUiMsgEntries)
        if (e.id == id) return &e;
    return nullptr;
}
