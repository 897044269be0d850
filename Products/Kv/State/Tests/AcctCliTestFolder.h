// A temporary user folder for the template store's tests: made at
// construction, given to the store as its user folder, removed with
// everything in it at destruction.
#pragma once

#include "Products/Kv/State/AcctCliInt.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

class CAcctCliTestFolder {
public:
    CAcctCliTestFolder()
    {
        char pattern[] = "/tmp/kv-templates-XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            root = pattern;
        Dir() = std::u16string(root.begin(), root.end());
        AcctCliSetUserDirSource(UserDir);
    }
    ~CAcctCliTestFolder()
    {
        AcctCliSetUserDirSource(nullptr);
        if (!root.empty())
            std::filesystem::remove_all(root);
    }
    CAcctCliTestFolder(const CAcctCliTestFolder&) = delete;
    CAcctCliTestFolder& operator=(const CAcctCliTestFolder&) = delete;

    std::string root;  // empty when the folder could not be made

private:
    static std::u16string& Dir()
    {
        static std::u16string dir;
        return dir;
    }
    static void UserDir(char16_t* out, uint32_t n)
    {
        const std::u16string& dir = Dir();
        const size_t count = std::min<size_t>(dir.size(), n - 1);
        std::copy(dir.begin(), dir.begin() + count, out);
        out[count] = 0;
    }
};
