// kvcmp: compresses and decompresses files in the program's compressed data
// format, for building archives and server payloads in tests.
//
//   kvcmp compress [-d DICT] IN OUT
//       Writes the compressed form of IN to OUT (the stored form when coding
//       does not pay) and prints "<original length> <compressed length>".
//   kvcmp decompress [-d DICT] -n LENGTH IN OUT
//       Decompresses IN, whose original length is LENGTH, into OUT.
//
//   kvcmp -
//       Many of the commands above in one process (Tools/ToolLines.h): each
//       line of the standard input is one command line, its arguments
//       separated by tabs; one line of results per command. Exit code 0
//       when every line was read.
//
// DICT is the earlier version of the data that a difference stream is made
// against. A file name "-" means standard input or output (not in a batch).
// Exit code 0 on success, 1 on bad data or a file error, 2 on a bad command
// line.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Base/compress/CmpApi.h"
#include "Tools/ToolLines.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kExitData = 1;
constexpr int kExitUsage = 2;

// Where a command prints its result and its messages (the standard streams,
// or a batch line's buffers).
FILE* g_out = stdout;
FILE* g_err = stderr;
bool g_batch = false;

int Usage() {
    fputs("usage: kvcmp compress [-d DICT] IN OUT\n"
          "       kvcmp decompress [-d DICT] -n LENGTH IN OUT\n"
          "       kvcmp -\n",
          g_err);
    return kExitUsage;
}

// Reads a whole file (or standard input for "-"); false with a message on failure.
bool ReadFile(const std::string& name, Bytes* data) {
    FILE* file = name == "-" ? stdin : fopen(name.c_str(), "rb");
    if (!file) {
        fprintf(g_err, "kvcmp: cannot open %s: %s\n", name.c_str(), strerror(errno));
        return false;
    }
    data->clear();
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0)
        data->insert(data->end(), buffer, buffer + got);
    const bool ok = !ferror(file);
    if (file != stdin)
        fclose(file);
    if (!ok)
        fprintf(g_err, "kvcmp: cannot read %s\n", name.c_str());
    return ok;
}

// Writes a whole file (or standard output for "-"); false with a message on failure.
bool WriteFile(const std::string& name, const uint8_t* data, size_t size) {
    FILE* file = name == "-" ? stdout : fopen(name.c_str(), "wb");
    if (!file) {
        fprintf(g_err, "kvcmp: cannot create %s: %s\n", name.c_str(), strerror(errno));
        return false;
    }
    bool ok = size == 0 || fwrite(data, 1, size, file) == size;
    ok = (file == stdout ? fflush(file) : fclose(file)) == 0 && ok;
    if (!ok)
        fprintf(g_err, "kvcmp: cannot write %s\n", name.c_str());
    return ok;
}

// The compressor takes inputs and dictionaries below 2 GiB.
constexpr uint64_t kMaxFile = 0x7FFFFFFF;

bool FitsFormat(const Bytes& data, const std::string& name) {
    if (data.size() <= kMaxFile)
        return true;
    fprintf(g_err, "kvcmp: %s is too large (at most %llu bytes)\n", name.c_str(),
            static_cast<unsigned long long>(kMaxFile));
    return false;
}

// A decimal length of at most 32 bits; false when text is not one.
bool ParseLength(const char* text, uint32_t* value) {
    if (!*text)
        return false;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > UINT32_MAX)
            return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

struct Options {
    std::string command;
    std::string dict;
    bool hasDict = false;
    bool hasLength = false;
    uint32_t length = 0;
    std::vector<std::string> files;
};

bool ParseOptions(const std::vector<std::string>& args, Options* options) {
    if (args.empty())
        return false;
    options->command = args[0];
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-d" && i + 1 < args.size()) {
            options->dict = args[++i];
            options->hasDict = true;
        } else if (arg == "-n" && i + 1 < args.size()) {
            if (!ParseLength(args[++i].c_str(), &options->length))
                return false;
            options->hasLength = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return false;
        } else {
            options->files.push_back(arg);
        }
    }
    if (options->files.size() != 2)
        return false;
    // A batch's standard streams carry its command lines and results.
    return !g_batch || (options->files[0] != "-" && options->files[1] != "-" && options->dict != "-");
}

int Compress(const Options& options, const Bytes& dict) {
    Bytes input;
    if (!ReadFile(options.files[0], &input) || !FitsFormat(input, options.files[0]))
        return kExitData;
    const auto n = static_cast<uint32_t>(input.size());
    Bytes output(input.size());
    uint32_t length = 0;
    CmpCompress(output.data(), &length, input.data(), n, options.hasDict ? dict.data() : nullptr,
                static_cast<uint32_t>(dict.size()), 0);
    if (!WriteFile(options.files[1], output.data(), length))
        return kExitData;
    fprintf(options.files[1] == "-" ? g_err : g_out, "%u %u\n", n, length);
    return 0;
}

int Decompress(const Options& options, const Bytes& dict) {
    Bytes input;
    if (!ReadFile(options.files[0], &input) || !FitsFormat(input, options.files[0]))
        return kExitData;
    if (input.size() > options.length) {
        fprintf(g_err, "kvcmp: %s holds %zu bytes, more than the length %u\n", options.files[0].c_str(),
                input.size(), options.length);
        return kExitData;
    }
    Bytes output(options.length);
    if (!CmpDecompress(output.data(), options.length, input.data(), static_cast<uint32_t>(input.size()),
                       options.hasDict ? dict.data() : nullptr, static_cast<uint32_t>(dict.size()))) {
        fprintf(g_err, "kvcmp: %s: corrupt data\n", options.files[0].c_str());
        return kExitData;
    }
    return WriteFile(options.files[1], output.data(), output.size()) ? 0 : kExitData;
}

// One command line (without the program's name).
int Run(const std::vector<std::string>& args) {
    Options options;
    if (!ParseOptions(args, &options))
        return Usage();
    const bool compress = options.command == "compress";
    if (!compress && (options.command != "decompress" || !options.hasLength))
        return Usage();
    Bytes dict;
    if (options.hasDict && (!ReadFile(options.dict, &dict) || !FitsFormat(dict, options.dict)))
        return kExitData;
    return compress ? Compress(options, dict) : Decompress(options, dict);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "-") == 0) {
        g_batch = true;
        return tool_lines::RunLines("kvcmp", &g_out, &g_err, Run);
    }
    return Run(std::vector<std::string>(argv + 1, argv + argc));
}
