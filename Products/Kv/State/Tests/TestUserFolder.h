// A temporary user folder for the tests of modules that work below the
// user's folder: made at construction, given to the module through its
// user-folder setter, removed with everything in it at destruction (the
// setter then gets null: the module's own source again).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

using TestUserDirFn = void (*)(char16_t* out, uint32_t n);

class CTestUserFolder {
public:
    explicit CTestUserFolder(void (*setSource)(TestUserDirFn), const char* prefix = "kv-user")
        : m_setSource(setSource)
    {
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            root = pattern;
        Dir() = std::u16string(root.begin(), root.end());
        m_setSource(UserDir);
    }
    ~CTestUserFolder()
    {
        m_setSource(nullptr);
        if (!root.empty())
            std::filesystem::remove_all(root);
    }
    CTestUserFolder(const CTestUserFolder&) = delete;
    CTestUserFolder& operator=(const CTestUserFolder&) = delete;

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

    void (*m_setSource)(TestUserDirFn);
};
