// A stand-in client for the self-patch tests. At start it runs the
// hand-over (OsPatchFinish) and appends one line to the file named by
// KV_PATCH_LOG: "<own file name> <result>" followed by its arguments, each
// after a '|'. When the file named by KV_PATCH_UPDATE exists, it then takes
// that file (signed program data) away and patches itself with it, with the
// image flag when KV_PATCH_IMAGE is set, and appends "<name> run <result>".
// A "-password VALUE" is treated as the client's switch parser treats it
// (the value leaves the process list; a restarted copy gets it through the
// inherited pipe), the arguments are logged as the process list shows them,
// and a held password adds "|secret=<value>".
#include "Base/platform/OsPatch.h"
#include "Host/HostText.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string OwnName() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "?";
    const std::string full(path, size_t(n));
    return full.substr(full.rfind('/') + 1);
}

void Note(const std::string& line) {
    const char* log = std::getenv("KV_PATCH_LOG");
    if (log == nullptr)
        return;
    std::ofstream out(log, std::ios::app);
    out << line << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    char16_t secret[260] = {};
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "-password")
            HostTextToWide(secret, 260, argv[i + 1], HOST_CP_UTF8);
    }
    if (secret[0] == 0)
        HostTakeInheritedSecret(secret, 260);
    HostSecretArgumentSet(secret);
    const int finish = OsPatchFinish();
    std::string line = OwnName() + " " + std::to_string(finish);
    for (int i = 1; i < argc; ++i)
        line += std::string("|") + argv[i];
    if (HostSecretArgument()[0] != 0) {
        char narrow[1024];
        HostTextToNarrow(narrow, sizeof narrow, HostSecretArgument(), HOST_CP_UTF8);
        line += std::string("|secret=") + narrow;
    }
    Note(line);
    if (finish == 0)
        return 0;

    const char* update = std::getenv("KV_PATCH_UPDATE");
    if (update == nullptr)
        return 0;
    std::ifstream in(update, std::ios::binary | std::ios::ate);
    if (!in)
        return 0;
    std::vector<char> data(size_t(in.tellg()));
    in.seekg(0);
    in.read(data.data(), std::streamsize(data.size()));
    in.close();
    std::remove(update);
    const bool started = OsPatchRun(data.data(), uint32_t(data.size()), nullptr, std::getenv("KV_PATCH_IMAGE") != nullptr);
    Note(OwnName() + " run " + std::to_string(started ? 1 : 0));
    return 0;
}
