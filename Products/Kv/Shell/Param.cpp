// The client's command-line switches (see Param.h).
//
// The switch table is handed to the command-line parser as it stands: each
// record's kind word is the parser's type (0 on/off, 0x300 text, 0x400
// unsigned number) and its slot is the parser's entry index, so a slot's
// value is read back from the parser by the slot number.
#include "Products/Kv/Shell/Param.h"

#include <atomic>
#include <iterator>

#include "Base/rtl/Cmd.h"
#include "Base/rtl/Ed.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Host/HostText.h"

namespace {

const CmdEntryDesc kSwitches[] = {
    {CMD_TYPE_TEXT, u"authsrv", PARAM_AUTHSRV},
    {CMD_TYPE_FLAG, u"bmp", PARAM_BMP},
    {CMD_TYPE_TEXT, u"character", PARAM_CHARACTER},
    {CMD_TYPE_FLAG, u"diag", PARAM_DIAG},
    {CMD_TYPE_FLAG, u"dsound", PARAM_DSOUND},
    {CMD_TYPE_FLAG, u"dx8", PARAM_DX8},
    {CMD_TYPE_TEXT, u"email", PARAM_EMAIL},
    {CMD_TYPE_FLAG, u"exit", PARAM_EXIT},
    {CMD_TYPE_UINT, u"fps", PARAM_FPS},
    {CMD_TYPE_FLAG, u"fqdn", PARAM_FQDN},
    {CMD_TYPE_FLAG, u"image", PARAM_IMAGE},
    {CMD_TYPE_TEXT, u"map", PARAM_MAP},
    {CMD_TYPE_FLAG, u"mce", PARAM_MCE},
    {CMD_TYPE_FLAG, u"mute", PARAM_MUTE},
    {CMD_TYPE_FLAG, u"newauth", PARAM_NEWAUTH},
    {CMD_TYPE_FLAG, u"oldauth", PARAM_OLDAUTH},
    {CMD_TYPE_TEXT, u"password", PARAM_PASSWORD},
    {CMD_TYPE_FLAG, u"perf", PARAM_PERF},
    {CMD_TYPE_UINT, u"port", PARAM_PORT},
    {CMD_TYPE_TEXT, u"portal", PARAM_PORTAL},
    {CMD_TYPE_TEXT, u"portaldll", PARAM_PORTALDLL},
    {CMD_TYPE_FLAG, u"repair", PARAM_REPAIR},
    {CMD_TYPE_FLAG, u"resetmap", PARAM_RESETMAP},
    {CMD_TYPE_FLAG, u"nofqdn", PARAM_NOFQDN},
    {CMD_TYPE_FLAG, u"noshaders", PARAM_NOSHADERS},
    {CMD_TYPE_FLAG, u"nosound", PARAM_NOSOUND},
    {CMD_TYPE_FLAG, u"noui", PARAM_NOUI},
    {CMD_TYPE_FLAG, u"sndasio", PARAM_SNDASIO},
    {CMD_TYPE_FLAG, u"sndfastbuf", PARAM_SNDFASTBUF},
    {CMD_TYPE_FLAG, u"sndwinmm", PARAM_SNDWINMM},
    {CMD_TYPE_FLAG, u"uninstall", PARAM_UNINSTALL},
    {CMD_TYPE_FLAG, u"update", PARAM_UPDATE},
    {CMD_TYPE_FLAG, u"windowed", PARAM_WINDOWED},
};
static_assert(std::size(kSwitches) == 33);

constexpr uint32_t kTextSlots = PARAM_LAST_TEXT - PARAM_FIRST_TEXT + 1;
constexpr uint32_t kNumberSlots = PARAM_LAST_NUMBER - PARAM_FIRST_NUMBER + 1;

struct Slots {
    uint32_t flags[PARAM_LAST_FLAG + 1];
    char16_t texts[kTextSlots][PARAM_TEXT_CHARS];
    int32_t numbers[kNumberSlots];
};

Slots gSlots {};
std::atomic<bool> gParsed {false};
std::atomic<uint32_t> gErrors {0};

// Logs the parser's messages. Once the password has been given, the texts
// of unrecognised or surplus arguments are not shown: they may be words of
// a password with blanks that was not quoted.
void LogError(const char16_t* message, uint32_t type, const char16_t*, const char16_t*, void* user)
{
    const HCmdParser parser = static_cast<HCmdParser>(user);
    ++gErrors;
    const bool afterPassword = CmdGetEntry(parser, PARAM_PASSWORD)->given != 0;
    if (afterPassword && (type == CMD_ERROR_INVALID_ARGUMENT || type == CMD_ERROR_TOO_MANY))
        LogMsg(LOG_LEVEL_WARNING, "Command line: error %u after the password (argument not shown)", type);
    else
        LogMsgW(LOG_LEVEL_WARNING, u"%s", message);
}

void Store(HCmdParser parser)
{
    for (const CmdEntryDesc& record : kSwitches) {
        const CmdEntry* const entry = CmdGetEntry(parser, record.index);
        switch (record.flags) {
        case CMD_TYPE_FLAG:
            ED_ASSERT(record.index <= PARAM_LAST_FLAG);
            gSlots.flags[record.index] = CmdGetFlag(entry);
            break;
        case CMD_TYPE_TEXT:
            ED_ASSERT(record.index >= PARAM_FIRST_TEXT && record.index <= PARAM_LAST_TEXT);
            StrCopyW(gSlots.texts[record.index - PARAM_FIRST_TEXT], CmdGetText(entry), PARAM_TEXT_CHARS);
            break;
        case CMD_TYPE_UINT:
            ED_ASSERT(record.index >= PARAM_FIRST_NUMBER && record.index <= PARAM_LAST_NUMBER);
            gSlots.numbers[record.index - PARAM_FIRST_NUMBER] = static_cast<int32_t>(CmdGetNumber(entry));
            break;
        default:
            ED_FAIL("Param: unknown switch kind");
        }
    }
}

void Parse(const char16_t* commandLine)
{
    if (gParsed.exchange(true))
        return;
    const HCmdParser parser = CmdParserCreate(kSwitches, uint32_t(std::size(kSwitches)));
    ED_ASSERT(parser != nullptr);
    CmdParse(parser, nullptr, LogError, commandLine, parser);
    Store(parser);
    HandleClose(parser);
    if (commandLine != nullptr)
        return;
    // The process's own command line: a password given there leaves the
    // process list and the command-line texts at once; a restarted copy
    // finds it in the pipe its parent handed over instead.
    char16_t* const password = gSlots.texts[PARAM_PASSWORD - PARAM_FIRST_TEXT];
    if (password[0] == 0)
        HostTakeInheritedSecret(password, PARAM_TEXT_CHARS);
    HostSecretArgumentSet(password);
}

} // namespace

void ParamParse()
{
    Parse(nullptr);
}

void ParamParseCommandLine(const char16_t* commandLine)
{
    ED_ASSERT(commandLine != nullptr);
    Parse(commandLine);
}

uint32_t ParamGetErrorCount()
{
    return gErrors;
}

void ParamWipePassword()
{
    volatile char16_t* const password = gSlots.texts[PARAM_PASSWORD - PARAM_FIRST_TEXT];
    for (uint32_t i = 0; i < PARAM_TEXT_CHARS; ++i)
        password[i] = 0;
    HostSecretArgumentSet(nullptr);
}

void ParamReset()
{
    gSlots = Slots {};
    gParsed = false;
    gErrors = 0;
}

void ParamTestSetText(uint32_t slot, const char16_t* text)
{
    ED_ASSERT(slot >= PARAM_FIRST_TEXT && slot <= PARAM_LAST_TEXT);
    StrCopyW(gSlots.texts[slot - PARAM_FIRST_TEXT], text != nullptr ? text : u"", PARAM_TEXT_CHARS);
}

uint32_t ParamGetFlag(uint32_t slot)
{
    ED_ASSERT(slot <= PARAM_LAST_FLAG);
    return gSlots.flags[slot];
}

uint32_t ParamSetFlag(uint32_t slot, uint32_t value)
{
    ED_ASSERT(slot <= PARAM_LAST_FLAG);
    gSlots.flags[slot] = value;
    return 1;
}

const char16_t* ParamGetString(uint32_t slot)
{
    ED_ASSERT(slot >= PARAM_FIRST_TEXT && slot <= PARAM_LAST_TEXT);
    return gSlots.texts[slot - PARAM_FIRST_TEXT];
}

int32_t ParamGetNumber(uint32_t slot)
{
    ED_ASSERT(slot >= PARAM_FIRST_NUMBER && slot <= PARAM_LAST_NUMBER);
    return gSlots.numbers[slot - PARAM_FIRST_NUMBER];
}
