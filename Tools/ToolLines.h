// The "TOOL -" mode the command-line tools share: many command lines run in
// one process, so that scripts making hundreds of files start the tool once
// (a sanitized build's start-up costs far more than one small file).
//
// Each line of the standard input is one command line, its arguments
// separated by tabs. For each, the tool prints one line: the command's exit
// code, a tab, what it printed, a tab and its messages (each line break in
// them written as \n). A command prints through the two streams it is given
// (the standard streams when the tool runs a single command line).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tool_lines {

// A buffer's text with each line break written as \n.
inline std::string OneLine(const char* text, size_t size)
{
    std::string line;
    for (size_t i = 0; i < size; ++i) {
        if (text[i] == '\n')
            line += "\\n";
        else
            line += text[i];
    }
    return line;
}

// Runs run(args) for each line of the standard input, with *out and *err
// pointing at the line's buffers meanwhile. Returns 0 once every line was
// read, 1 when the buffers cannot be made.
template <class Run>
int RunLines(const char* tool, FILE** out, FILE** err, Run run)
{
    std::string line;
    for (int c = getchar();; c = getchar()) {
        if (c != '\n' && c != EOF) {
            line += char(c);
            continue;
        }
        if (!line.empty() || c != EOF) {
            std::vector<std::string> args;
            for (size_t start = 0;;) {
                const size_t tab = line.find('\t', start);
                args.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
                if (tab == std::string::npos)
                    break;
                start = tab + 1;
            }
            char* outText = nullptr;
            char* errText = nullptr;
            size_t outSize = 0, errSize = 0;
            FILE* const stdOut = *out;
            FILE* const stdErr = *err;
            *out = open_memstream(&outText, &outSize);
            *err = open_memstream(&errText, &errSize);
            if (!*out || !*err) {
                fprintf(stderr, "%s: out of memory\n", tool);
                return 1;
            }
            const int code = run(args);
            fclose(*out);
            fclose(*err);
            *out = stdOut;
            *err = stdErr;
            printf("%d\t%s\t%s\n", code, OneLine(outText, outSize).c_str(), OneLine(errText, errSize).c_str());
            fflush(stdout);
            free(outText);
            free(errText);
            line.clear();
        }
        if (c == EOF)
            return 0;
    }
}

} // namespace tool_lines
