// GmChatTables: the chat window's channel tables, the composition of typed
// lines, the commands the client runs itself and the formatting of the log's
// template links. See GmChat.h.
#include <algorithm>
#include <cstdio>

#include "Base/platform/OsUrl.h"
#include "Base/rtl/Ed.h"
#include "Engine/Agent/AgAvatar.h"
#include "Engine/Controls/FrUiMsg.h"
#include "Products/Kv/GameView/GmChat.h"
#include "Products/Kv/State/CtApi.h"
#include "Products/Kv/State/MsCliApi.h"

namespace {

// Holds the fixed channel data of the chat window and turns text between its typed, sent and
// displayed forms. Small lookup functions read constant tables by tab, filter button or channel
// and answer a bad index with a neutral value. On the typing side, a line gets its channel prefix
// from the tab, while text starting with a slash can be split into word and argument and matched
// against commands run locally. On the display side, the formatter rewrites a quoted line into
// length-counted runs and link tags, and returns the links it made. Nothing here keeps state
// between calls.
struct TabRow {
    uint32_t channel;
    char16_t prefix;
    uint32_t key;
    uint32_t caption;
    uint32_t observerCaption;
    uint32_t flags;
};
// The row index is the tab number, so reordering rows also changes what GmChatGetTypedColor, which
// switches on that number, and kGmChatTabOrder refer to. Only the channel 11 row has a different
// caption for observers: 724 instead of 725.
constexpr TabRow kTabs[GMCHAT_TAB_COUNT] = {
    {3, u'!', 49, 722, 722, 1},       {0, u'%', 53, 16194, 16194, 2}, {9, u'@', 50, 723, 723, 2},
    {11, u'#', 51, 725, 724, 0},      {12, u'$', 52, 726, 726, 1},    {14, u'"', 3, 727, 727, 0},
};

struct FilterRow {
    uint32_t channel;
    uint32_t caption;
    uint32_t observerCaption;
};
// The index is the filter button, not the tab. Channel 6 has a button here but no tab, and channel
// 14 has a tab but no button, so the two tables can't be indexed alike.
constexpr FilterRow kFilters[6] = {{3, 718, 718}, {9, 717, 717}, {11, 720, 719}, {12, 721, 721}, {0, 27504, 27504}, {6, 716, 716}};

// Both colour tables are indexed directly by channel, 0 to 14. A higher channel falls back to
// kOtherColor in the getters.
constexpr uint32_t kColor1[15] = {0xFFE0E0E0, 0xFFE0E0E0, 0xFFC0D0FF, 0xFFFFFFFF, 0xFFB0B0B0,
                                  0xFF50FFDF, 0xFFFFFFFF, 0xFFCCCCCC, 0xFF50FFDF, 0xFFE0E0E0,
                                  0xFF80FF80, 0xFFE0E0E0, 0xFFFFC4C0, 0xFFFF9020, 0xFFE0E0E0};
constexpr uint32_t kColor2[15] = {0xFFFFC060, 0xFF60A0FF, 0xFFC0D0FF, 0xFFFFFF80, 0xFFCCCCCC,
                                  0xFF50FFDF, 0xFFFFFFFF, 0xFFCCCCCC, 0xFFCCCCCC, 0xFF00FF60,
                                  0xFF80FF80, 0xFF80C0FF, 0xFFFFC0C4, 0xFFFF9020, 0xFF80C0FF};
constexpr uint32_t kOtherColor = 0xFFCCCCCC;

bool IsBlank(char16_t c) { return c == 32 || (c >= 9 && c <= 13); }

// Accepts the six prefixes of kTabs plus the slash of commands. A new prefix in kTabs must be
// added here too, or GmChatComposeLine would put a second prefix before a line that already has
// one.
bool IsLinePrefix(char16_t c)
{
    return c == u'!' || c == u'"' || c == u'#' || c == u'$' || c == u'%' || c == u'/' || c == u'@';
}

// Folds ASCII capitals only, so accented or non-Latin words have to match exactly.
char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool SameWord(const std::u16string& a, const char16_t* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i] != 0; ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    // Both strings must end together; otherwise "wik" or "wikis" would pass for "wiki".
    return i == a.size() && b[i] == 0;
}

constexpr const char16_t* kHelpWords[] = {u"help",  u"\uB3C4\uC6C0", u"\uB3C4\uC6C0\uC918", u"aide", u"hilfe", u"aiuto",
                                          u"ayuda", u"\u5E6B\u52A9", u"\u5E2E\u52A9", u"\u30D8\u30EB\u30D7", u"pomoc"};

}  // namespace

// Lists each tab number once, with tab 1 moved to just before the last.
const uint32_t kGmChatTabOrder[GMCHAT_TAB_COUNT] = {0, 2, 3, 4, 1, 5};

uint32_t GmChatGetTabChannel(uint32_t tab)
{
    ED_ASSERT(tab < GMCHAT_TAB_COUNT);
    // 15 lies outside the channel tables, so passing it on gives prefix 0 and the fallback colour
    // rather than another channel's data.
    return tab < GMCHAT_TAB_COUNT ? kTabs[tab].channel : 15;
}

char16_t GmChatGetChannelPrefix(uint32_t channel)
{
    for (const TabRow& row : kTabs)
        if (row.channel == channel) return row.prefix;
    return 0;
}

uint32_t GmChatGetTabKey(uint32_t tab) { return tab < GMCHAT_TAB_COUNT ? kTabs[tab].key : 0; }

uint32_t GmChatGetKeyTab(uint32_t key)
{
    for (uint32_t t = 0; t < GMCHAT_TAB_COUNT; ++t)
        if (kTabs[t].key == key) return t;
    // Reached when no row has the key. Tab 0 is a valid answer, so a miss needs its own value.
    return GMCHAT_TAB_NONE;
}

uint32_t GmChatGetTabFlags(uint32_t tab) { return tab < GMCHAT_TAB_COUNT ? kTabs[tab].flags : 0; }

uint32_t GmChatGetTabCaption(uint32_t tab, bool observing)
{
    if (tab >= GMCHAT_TAB_COUNT) return 0;
    return observing ? kTabs[tab].observerCaption : kTabs[tab].caption;
}

uint32_t GmChatGetFilterChannel(uint32_t button) { return button < 6 ? kFilters[button].channel : 15; }

uint32_t GmChatGetFilterCaption(uint32_t button, bool observing)
{
    if (button >= 6) return 0;
    return observing ? kFilters[button].observerCaption : kFilters[button].caption;
}

// Channels 1 and 11 share preference 9, so one setting governs both. A channel without a
// preference yields 0.
uint32_t GmChatGetChannelHidePref(uint32_t channel)
{
    switch (channel) {
    case 0: return 4;
    case 1:
    case 11: return 9;
    case 3: return 8;
    case 6: return 6;
    case 9: return 7;
    case 12: return 10;
    default: return 0;
    }
}

uint32_t GmChatGetChannelColor1(uint32_t channel) { return channel < 15 ? kColor1[channel] : kOtherColor; }
uint32_t GmChatGetChannelColor2(uint32_t channel) { return channel < 15 ? kColor2[channel] : kOtherColor; }

float GmChatGetChannelFactor(uint32_t channel)
{
    return channel == 1 || channel == 6 || channel == 7 || channel == 8 ? 6.0f : 2.0f;
}

// Previews the colour of the line being typed. A nonzero filter flag or a leading slash overrides
// the tab and gives channel 3's first colour; otherwise tab 3, for example, gives the second
// colour of channel 11, 0xFF80C0FF.
uint32_t GmChatGetTypedColor(uint32_t tab, uint32_t filterFlags, const char16_t* message)
{
    if (filterFlags != 0 || (message != nullptr && message[0] == u'/')) return GmChatGetChannelColor1(3);
    switch (tab) {
    case 0: return GmChatGetChannelColor1(3);
    case 1: return GmChatGetChannelColor2(0);
    case 2: return GmChatGetChannelColor2(9);
    case 3: return GmChatGetChannelColor2(11);
    case 4: return GmChatGetChannelColor2(12);
    case 5: return GmChatGetChannelColor1(14);
    default: ED_ASSERT(false); return GmChatGetChannelColor1(3);
    }
}

std::u16string GmChatComposeLine(uint32_t tab, const char16_t* message, const char16_t* name)
{
    const std::u16string text = message != nullptr ? message : u"";
    // A prefix typed by hand wins over the selected tab: on tab 3 "hi" becomes "#hi", while "!hi"
    // is returned as it is.
    if (!text.empty() && IsLinePrefix(text[0])) return text;
    const char16_t prefix = GmChatGetChannelPrefix(GmChatGetTabChannel(tab));
    ED_ASSERT(prefix != 0);
    std::u16string line(1, prefix);
    if (tab == GMCHAT_TAB_WHISPER) {
        line += name != nullptr ? name : u"";
        // The comma marks where the name ends and the message begins. Together with the prefix it
        // makes up the two extra characters that GmChatMessageMax reserves.
        line += u',';
    }
    return line + text;
}

bool GmChatIsBlankLine(const std::u16string& line)
{
    // Starts at 1 because index 0 holds the channel prefix, which doesn't count as content.
    for (size_t i = 1; i < line.size(); ++i)
        if (!IsBlank(line[i])) return false;
    return true;
}

uint32_t GmChatMessageMax(uint32_t tab, uint32_t nameLength)
{
    if (tab != GMCHAT_TAB_WHISPER) return GMCHAT_LINE_MAX - 1;
    // Prefix, name and comma all come out of the line's limit. A 10-character name takes 12,
    // leaving GMCHAT_LINE_MAX - 12 for the message, provided GMCHAT_NAME_MAX is at least 10.
    const uint32_t taken = std::min<uint32_t>(nameLength, GMCHAT_NAME_MAX) + 2;
    return GMCHAT_LINE_MAX - taken;
}

// Splits "/wiki  red dye" into "wiki" and "red dye": blanks between the two are skipped, later
// ones stay in the argument. Without a leading slash it returns false and leaves both outputs
// untouched.
bool GmChatSplitCommand(const char16_t* message, std::u16string* word, std::u16string* argument)
{
    if (message == nullptr || message[0] != u'/') return false;
    const char16_t* p = message + 1;
    word->clear();
    while (*p != 0 && !IsBlank(*p)) {
        // Characters past the limit are dropped but still consumed, so the tail of an overlong
        // word doesn't leak into the argument.
        if (word->size() < GMCHAT_LINE_MAX - 1) word->push_back(*p);
        ++p;
    }
    while (*p != 0 && IsBlank(*p)) ++p;
    argument->assign(p);
    return true;
}

bool GmChatRunDevCommand(const char16_t* message)
{
    std::u16string word, argument;
    // The map flag is tested before anything is parsed, so without it these words are reported as
    // not handled.
    if (!MsCliIsMapFlag3() || !GmChatSplitCommand(message, &word, &argument)) return false;
    if (SameWord(word, u".chatDump")) {
        CtChatLogDump();
        return true;
    }
    if (SameWord(word, u".examine")) {
        // Needs a selection and no argument. Otherwise the command counts as not handled, and the
        // caller gets false just as for an unknown word.
        if (AvSelectGetFirst() == 0 || !argument.empty()) return false;
        FrUiBroadcast<GMCHAT_BC_EXAMINE>();
        return true;
    }
    if (SameWord(word, u".toggleexamine")) {
        FrUiBroadcast<GMCHAT_BC_TOGGLE_EXAMINE>();
        return true;
    }
    return false;
}

// Returns true when the client has dealt with the line itself. False covers both ordinary text and
// commands that aren't known here.
bool GmChatRunLocalCommand(const char16_t* message)
{
    std::u16string word, argument;
    if (!GmChatSplitCommand(message, &word, &argument)) return false;
    if (SameWord(word, u"wiki")) {
        char address[OS_URL_SIZE];
        if (argument.empty())
            OsUrlBuild(OS_URL_LINK_WIKI, "", sizeof address, address);
        else
            OsUrlWikiSearch(argument.c_str(), sizeof address, address);
        FrUiBroadcast<GMCHAT_BC_OPEN_URL>(address);
        return true;
    }
    // The help word is accepted in several languages whatever the client's own language; an
    // argument after it is ignored.
    for (const char16_t* help : kHelpWords) {
        if (SameWord(word, help)) {
            FrUiBroadcast<GMCHAT_BC_HELP>();
            return true;
        }
    }
    return false;
}

uint32_t GmChatWarningText(uint32_t filterFlags)
{
    // The first matching bit wins, so flags 0x6 give 715 and not 713.
    if ((filterFlags & 0x2) != 0) return 715;
    if ((filterFlags & 0x4) != 0) return 713;
    if ((filterFlags & 0x8) != 0) return 714;
    return GMCHAT_NO_WARNING;
}

// Returns one mark per typed character, 1 where the checked text differs: "abcd" against "ab*d"
// gives 0, 0, 1, 0. An empty result means that nothing changed. Neither pointer may be null.
std::vector<uint32_t> GmChatCheckMarks(const char16_t* typed, const char16_t* checked)
{
    std::vector<uint32_t> marks;
    bool changed = false;
    bool ended = false;
    for (size_t i = 0; typed[i] != 0; ++i) {
        if (!ended && checked[i] == 0) ended = true;
        // Once the checked text has ended, the rest is marked without reading it, which keeps the
        // index from running past its terminator.
        const uint32_t mark = ended || checked[i] != typed[i] ? 1 : 0;
        changed = changed || mark != 0;
        marks.push_back(mark);
    }
    if (!changed) marks.clear();
    return marks;
}

// The log's formatting ----------------------------------------------------------------------

namespace {

constexpr char16_t kQuote[] = u"<quote>";

// "<quote=N>" and the run, the run filtered first (the filter keeps the
// length: it overwrites, it never removes).
void PutRun(std::u16string* out, std::u16string run, const GmChatFormatHooks& hooks)
{
    // The run is a by-value copy, so the filter can overwrite it in place without changing the
    // caller's text.
    if (hooks.filter != nullptr && !run.empty()) hooks.filter(run.data());
    // The count written in the tag must equal the characters that follow it, so the run is cut at
    // its first null before being measured.
    run.resize(std::char_traits<char16_t>::length(run.c_str()));
    char head[32];
    std::snprintf(head, sizeof head, "<quote=%u>", static_cast<unsigned>(run.size()));
    for (const char* p = head; *p != 0; ++p) out->push_back(char16_t(*p));
    *out += run;
}

void PutAscii(std::u16string* out, const char* text)
{
    for (const char* p = text; *p != 0; ++p) out->push_back(char16_t(static_cast<unsigned char>(*p)));
}

// Turns each piece ending in "<p>" into a counted run and puts the plain marker back before the
// remainder: "<quote>ab<p>cd" becomes "<quote=2>ab<quote>cd". GmChatFormatLine then finds that
// marker and handles "cd". With no remainder there is no marker, and the line is finished.
std::u16string ParagraphPass(const std::u16string& text, const GmChatFormatHooks& hooks)
{
    const size_t at = text.find(kQuote);
    if (at == std::u16string::npos) return text;
    std::u16string out = text.substr(0, at);
    std::u16string rest = text.substr(at + 7);
    for (size_t p = rest.find(u"<p>"); p != std::u16string::npos; p = rest.find(u"<p>")) {
        PutRun(&out, rest.substr(0, p), hooks);
        rest.erase(0, p + 3);
    }
    if (!rest.empty()) out += kQuote + rest;
    return out;
}

}  // namespace

std::u16string GmChatFormatLine(const std::u16string& source, uint32_t channel, const GmChatFormatHooks& hooks,
                                std::vector<GmChatLink>* links)
{
    // Cleared before the early return, so a line without a quote doesn't keep the links of an
    // earlier one.
    links->clear();
    const std::u16string text = channel == 11 ? ParagraphPass(source, hooks) : source;
    const size_t at = text.find(kQuote);
    if (at == std::u16string::npos) return text;
    std::u16string out = text.substr(0, at);
    // The 7 is the length of "<quote>", which is replaced by the counted runs.
    const std::u16string quoted = text.substr(at + 7);
    size_t from = 0;
    uint32_t linkId = 2;
    if (channel != 3 && channel != 12) {
        size_t scan = 0;
        while (true) {
            const size_t open = quoted.find(u'[', scan);
            if (open == std::u16string::npos) break;
            const size_t semi = quoted.find(u';', open + 1);
            if (semi == std::u16string::npos) break;
            const size_t close = quoted.find(u']', semi + 1);
            if (close == std::u16string::npos) break;
            // An empty name or code is no link. The scan moves on by one character while "from"
            // stays, so the bracket is later written out as plain text.
            if (semi == open + 1 || close == semi + 1) {
                scan = open + 1;
                continue;
            }
            const std::u16string name = quoted.substr(open + 1, semi - open - 1);
            const std::u16string code = quoted.substr(semi + 1, close - semi - 1);
            const uint32_t kind = hooks.kindOf != nullptr ? hooks.kindOf(code.c_str()) : 2;
            // An unaccepted code ends the link search for the whole line, and what follows goes
            // out as plain text. A missing kindOf hook gives 2 and so disables links.
            if (kind >= 2) break;
            std::u16string shownName = name;
            if (hooks.filter != nullptr) hooks.filter(shownName.data());
            shownName.resize(std::char_traits<char16_t>::length(shownName.c_str()));
            const std::u16string label = hooks.label != nullptr ? hooks.label(kind) : std::u16string();
            // Flushes the text before the bracket. For "Hi [Bob;X] ok" this is "<quote=3>Hi ",
            // then come the link tags around "<quote=3>Bob", and the final run is "<quote=3> ok".
            PutRun(&out, quoted.substr(from, open - from), hooks);
            char buffer[96];
            std::snprintf(buffer, sizeof buffer, "<a=%u color=@Quest>[", linkId);
            PutAscii(&out, buffer);
            out += label;
            PutAscii(&out, "</a>");
            std::snprintf(buffer, sizeof buffer, "<a=%u color=%u>", linkId, GmChatGetChannelColor1(channel));
            PutAscii(&out, buffer);
            // The name has already been filtered above, so empty hooks are passed to avoid a
            // second pass.
            PutRun(&out, shownName, GmChatFormatHooks{nullptr, nullptr, nullptr});
            PutAscii(&out, "</a>");
            std::snprintf(buffer, sizeof buffer, "<a=%u color=@Quest>]</a>", linkId);
            PutAscii(&out, buffer);
            // Stores the name as received, not the filtered one shown. The id is the one in the
            // three tags, which ties a tag in the text to its entry.
            links->push_back(GmChatLink{linkId, code, name, kind});
            ++linkId;
            from = close + 1;
            scan = from;
        }
    }
    if (from < quoted.size()) PutRun(&out, quoted.substr(from), hooks);
    return out;
}
