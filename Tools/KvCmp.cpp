// kvcmp: compresses and decompresses files in the program's compressed data
// format, for building archives and server payloads in tests.
//
//   kvcmp compress [-d DICT] IN OUT
//       Writes the compressed form of IN to OUT (the stored form when coding
//       does not pay) and prints "<original length> <compressed length>".
//   kvcmp decompress [-d DICT] -n LENGTH IN OUT
//       Decompresses IN, whose original length is LENGTH, into OUT.
//
// DICT is the earlier version of the data that a difference stream is made
// against. A file name "-" means standard input or output. Exit code 0 on
// success, 1 on bad data or a file error, 2 on a bad command line.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Base/compress/CmpApi.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kExitData = 1;
constexpr int kExitUsage = 2;

int Usage() {
    fputs("usage: kvcmp compress [-d DICT] IN OUT\n"
          "       kvcmp decompress [-d DICT] -n LENGTH IN OUT\n",
          stderr);
    return kExitUsage;
}

// Reads a whole file (or standard input for "-"); false with a message on failure.
bool ReadFile(const std::string& name, Bytes* data) {
    FILE* file = name == "-" ? stdin : fopen(name.c_str(), "rb");
    if (!file) {
        fprintf(stderr, "kvcmp: cannot open %s: %s\n", name.c_str(), strerror(errno));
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
        fprintf(stderr, "kvcmp: cannot read %s\n", name.c_str());
    return ok;
}

// Writes a whole file (or standard output for "-"); false with a message on failure.
bool WriteFile(const std::string& name, const uint8_t* data, size_t size) {
    FILE* file = name == "-" ? stdout : fopen(name.c_str(), "wb");
    if (!file) {
        fprintf(stderr, "kvcmp: cannot create %s: %s\n", name.c_str(), strerror(errno));
        return false;
    }
    bool ok = size == 0 || fwrite(data, 1, size, file) == size;
    ok = (file == stdout ? fflush(file) : fclose(file)) == 0 && ok;
    if (!ok)
        fprintf(stderr, "kvcmp: cannot write %s\n", name.c_str());
    return ok;
}

// The compressor takes inputs and dictionaries below 2 GiB.
constexpr uint64_t kMaxFile = 0x7FFFFFFF;

bool FitsFormat(const Bytes& data, const std::string& name) {
    if (data.size() <= kMaxFile)
        return true;
    fprintf(stderr, "kvcmp: %s is too large (at most %llu bytes)\n", name.c_str(),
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

bool ParseOptions(int argc, char** argv, Options* options) {
    if (argc < 2)
        return false;
    options->command = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-d" && i + 1 < argc) {
            options->dict = argv[++i];
            options->hasDict = true;
        } else if (arg == "-n" && i + 1 < argc) {
            if (!ParseLength(argv[++i], &options->length))
                return false;
            options->hasLength = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return false;
        } else {
            options->files.push_back(arg);
        }
    }
    return options->files.size() == 2;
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
    fprintf(options.files[1] == "-" ? stderr : stdout, "%u %u\n", n, length);
    return 0;
}

int Decompress(const Options& options, const Bytes& dict) {
    Bytes input;
    if (!ReadFile(options.files[0], &input) || !FitsFormat(input, options.files[0]))
        return kExitData;
    if (input.size() > options.length) {
        fprintf(stderr, "kvcmp: %s holds %zu bytes, more than the length %u\n", options.files[0].c_str(),
                input.size(), options.length);
        return kExitData;
    }
    Bytes output(options.length);
    if (!CmpDecompress(output.data(), options.length, input.data(), static_cast<uint32_t>(input.size()),
                       options.hasDict ? dict.data() : nullptr, static_cast<uint32_t>(dict.size()))) {
        fprintf(stderr, "kvcmp: %s: corrupt data\n", options.files[0].c_str());
        return kExitData;
    }
    return WriteFile(options.files[1], output.data(), output.size()) ? 0 : kExitData;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options))
        return Usage();
    const bool compress = options.command == "compress";
    if (!compress && (options.command != "decompress" || !options.hasLength))
        return Usage();
    Bytes dict;
    if (options.hasDict && (!ReadFile(options.dict, &dict) || !FitsFormat(dict, options.dict)))
        return kExitData;
    return compress ? Compress(options, dict) : Decompress(options, dict);
}
