// The transport's failure record, its XML form, and the rate-limited error
// lines and message dumps.
#include "Services/StsInetSocket/StsError.h"

#include "Core/Basics/Str.h"
#include "Core/Collections/Array.h"
#include "Core/Platform/Common/File.h"
#include "Core/Platform/Common/Log.h"
#include "Core/Platform/Common/Path.h"
#include "Core/Platform/Windows/Exe/Error/ExeError.h"
#include "Core/Platform/Windows/Exe/ExeFile.h"
#include "Core/Platform/Windows/Exe/ExeTime.h"
#include "Services/InetMsg/InetMsg.h"
#include "Services/RapidXml/RapidXml.h"
#include "Services/RapidXml/RapidXmlBuilder.h"
#include "Services/StsLib/StsMain.h"

#include <atomic>
#include <cstring>
#include <string_view>

namespace {

// Reports within this many milliseconds of the last printed one are dropped.
constexpr uint32_t REPORT_INTERVAL_MS = 60000;
constexpr uint32_t RING_SIZE = 4;
constexpr uint32_t KEY_CHARS = 100;
constexpr uint32_t PATH_CHARS = 260;

// The hashes of the last distinct reports of one kind.
struct HashRing {
    uint32_t hashes[RING_SIZE];
    uint32_t counter;

    // Whether hash is among the last ones; else it is remembered.
    bool SeenOrAdd(uint32_t hash)
    {
        for (uint32_t i = 0; i < RING_SIZE; ++i) {
            if (hashes[i] == hash)
                return true;
        }
        hashes[counter % RING_SIZE] = hash;
        ++counter;
        return false;
    }
};

// The error line's state; touched only by the holder of busy.
struct ErrorLineState {
    std::atomic<uint32_t> busy;
    HashRing ring;
    uint32_t lastPrintMs;
};

// The message error's state; touched only by the holder of busy.
struct MsgErrorState {
    std::atomic<uint32_t> busy;
    HashRing ring;
    uint32_t lastDumpMs;
    uint32_t dumpNumber;
    bool dumpStarted;
};

ErrorLineState s_errorLine;
MsgErrorState s_msgError;

// The report text: the formatted text, or the record's own.
const char* ReportText(const StsError& error, const char* format, va_list args, char* buffer)
{
    if (format == nullptr)
        return error.text;
    StrPrintfV(buffer, STS_ERROR_TEXT_CHARS, format, args);
    return buffer;
}

void PutU32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The hash of the text's bytes followed by the four numbers, least
// significant byte first.
uint32_t ErrorLineHash(const StsError& error, const char* text)
{
    uint8_t bytes[STS_ERROR_TEXT_CHARS + 16];
    const size_t length = text != nullptr ? strnlen(text, STS_ERROR_TEXT_CHARS - 1) : 0;
    if (length != 0)
        memcpy(bytes, text, length);
    PutU32(bytes + length, error.code);
    PutU32(bytes + length + 4, error.server);
    PutU32(bytes + length + 8, error.module);
    PutU32(bytes + length + 12, error.line);
    return HashBytes(bytes, length + 16);
}

size_t FormatLine(char* line, const StsError& error)
{
    return StrPrintf(line, STS_ERROR_TEXT_CHARS, "%u (%u:%u:%u): %s", error.code, error.server, error.module,
                     error.line, error.text);
}

// Messages whose bodies carry credentials; their bodies never reach a dump.
bool IsCredentialMessage(CInetMsg* msg)
{
    const char* command = msg->GetCommand();
    return command != nullptr && (strcmp(command, "Auth") == 0 || strcmp(command, "Auth2f") == 0);
}

// Replaces the body of the formatted message (after the prefix line, the
// message's error line when it has one, a blank line and the head) by a
// note of its size.
void RedactBody(TFArray<char>* text, CInetMsg* msg, size_t prefixLength)
{
    const std::string_view all(text->Ptr(), text->Count());
    size_t head = prefixLength + 2;
    if (msg->GetError() != nullptr)
        head += strlen(msg->GetError()) + 2;
    head += 2;
    const size_t end = head <= all.size() ? all.find("\r\n\r\n", head) : std::string_view::npos;
    if (end == std::string_view::npos)
        return;
    const size_t bodyAt = end + 4;
    char note[64];
    const size_t noteLength = StrPrintf(note, sizeof(note), "(body redacted, %u bytes)", msg->GetBodyLength());
    text->SetCount(static_cast<uint32_t>(bodyAt));
    for (size_t i = 0; i < noteLength; ++i)
        text->Add(note[i]);
    text->Add('\0');
    text->SetCount(text->Count() - 1);
}

// Creates the dump file (never over an existing one) with the line, CR LF
// and the message written back as text under the same line.
void WriteDumpFile(const char16_t* path, CInetMsg* msg, const char* line, size_t lineLength)
{
    TFArray<char> text;
    for (size_t i = 0; i < lineLength; ++i)
        text.Add(line[i]);
    text.Add('\r');
    text.Add('\n');
    const size_t prefixAt = text.Count();
    InetMsgFormat(&text, msg, line);
    if (IsCredentialMessage(msg))
        RedactBody(&text, msg, prefixAt + lineLength);

    IFile* file = nullptr;
    if (!CoreFileOpen(path, CORE_FILE_WRITE | CORE_FILE_PRIVATE, FILE_OPEN_CREATE_NEW, &file, nullptr))
        return;
    file->Write(text.Count(), text.Ptr());
    file->Release();
}

void Dump(CInetMsg* msg, const StsError& error)
{
    char key[KEY_CHARS];
    const size_t keyLength = StrPrintf(key, sizeof(key), "%s-%s-%u", msg->GetProtocol(), msg->GetCommand(),
                                       error.line);
    const uint32_t keyHash = HashBytes(key, keyLength);
    if (s_msgError.ring.SeenOrAdd(keyHash))
        return;

    if (!s_msgError.dumpStarted) {
        s_msgError.dumpStarted = true;
        s_msgError.dumpNumber = static_cast<uint32_t>(CoreTimeFileTimeToSeconds(CoreTimeGetFileTime())) + 1;
    } else {
        ++s_msgError.dumpNumber;
    }

    char16_t name[PATH_CHARS];
    StrPrintfW(name, PATH_CHARS, u"StsInetSocket_%u_{%u}.log", keyHash, s_msgError.dumpNumber);
    char16_t path[PATH_CHARS];
    StrFromUtf8(path, PATH_CHARS, CoreGetExeFolder());
    CorePathJoin(path, path, name, PATH_CHARS);

    char line[STS_ERROR_TEXT_CHARS];
    const size_t lineLength = FormatLine(line, error);
    WriteDumpFile(path, msg, line, lineLength);
    CoreLogPrint(2, "%s", line);
}

}   // namespace

StsError StsErrorFromCode(uint32_t code)
{
    return StsError{code, 0, 0, 0, nullptr};
}

bool StsErrorRead(StsError* error, const RapidXml::CXElem* elem)
{
    error->code = static_cast<uint32_t>(elem->GetAttrInt("code", 0));
    error->server = static_cast<uint32_t>(elem->GetAttrInt("server", 0));
    error->module = static_cast<uint32_t>(elem->GetAttrInt("module", 0));
    error->line = static_cast<uint32_t>(elem->GetAttrInt("line", 0));
    error->text = elem->GetAttrValue("text", nullptr);
    return true;
}

void StsErrorWrite(const StsError& error, RapidXml::CXBuilderBase* builder)
{
    builder->BeginElement("Error");
    // The numbers are written signed, as the reader takes them back.
    const struct {
        const char* name;
        uint32_t value;
    } numbers[] = {{"code", error.code}, {"server", error.server}, {"module", error.module}, {"line", error.line}};
    for (const auto& number : numbers) {
        if (number.value != 0)
            builder->AttributeInt(number.name, static_cast<int32_t>(number.value));
    }
    if (error.text != nullptr)
        builder->Attribute("text", error.text);
    builder->EndElement();
}

void StsErrorLogV(int severity, const StsError& error, const char* format, va_list args)
{
    if (s_errorLine.busy.exchange(1) != 0)
        return;
    char buffer[STS_ERROR_TEXT_CHARS];
    const char* text = ReportText(error, format, args, buffer);
    if (!s_errorLine.ring.SeenOrAdd(ErrorLineHash(error, text))) {
        const uint32_t now = CoreTimeGetMs();
        if (now - s_errorLine.lastPrintMs >= REPORT_INTERVAL_MS) {
            s_errorLine.lastPrintMs = now;
            CoreLogPrint(severity, "%u (%u:%u:%u): %s", error.code, error.server, error.module, error.line, text);
        }
    }
    s_errorLine.busy.exchange(0);
}

void StsErrorLog(int severity, const StsError& error, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    StsErrorLogV(severity, error, format, args);
    va_end(args);
}

void StsMsgErrorV(CInetMsg* msg, const StsError& error, const char* format, va_list args)
{
    char buffer[STS_ERROR_TEXT_CHARS];
    StsError report = error;
    report.text = ReportText(error, format, args, buffer);
    if (report.text == nullptr)
        report.text = "(null)";
    if (s_msgError.busy.exchange(1) != 0)
        return;
    bool dump = StsGetProgram() % 100 == 2;
    if (!dump) {
        const uint32_t now = CoreTimeGetMs();
        if (now - s_msgError.lastDumpMs > REPORT_INTERVAL_MS) {
            s_msgError.lastDumpMs = now;
            dump = true;
        }
    }
    if (dump)
        Dump(msg, report);
    s_msgError.busy.exchange(0);
}

void StsMsgError(CInetMsg* msg, const StsError& error, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    StsMsgErrorV(msg, error, format, args);
    va_end(args);
}

void StsErrorResetForTests()
{
    s_errorLine.ring = HashRing{};
    s_errorLine.lastPrintMs = 0;
    s_msgError.ring = HashRing{};
    s_msgError.lastDumpMs = 0;
    s_msgError.dumpNumber = 0;
    s_msgError.dumpStarted = false;
}
