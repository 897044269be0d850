// A fresh user config folder ($XDG_CONFIG_HOME) for the scope: the files
// private to the user (HostPrivateFile) go there; the previous setting
// comes back and the folder is removed at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

class CScopedConfigHome {
public:
    CScopedConfigHome()
    {
        std::random_device random;
        root_ = std::filesystem::temp_directory_path() / ("kv-config-" + std::to_string(random()));
        std::filesystem::create_directories(root_);
        const char* old = std::getenv("XDG_CONFIG_HOME");
        hadOld_ = old != nullptr;
        if (hadOld_)
            old_ = old;
        setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    }
    ~CScopedConfigHome()
    {
        if (hadOld_)
            setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    CScopedConfigHome(const CScopedConfigHome&) = delete;
    CScopedConfigHome& operator=(const CScopedConfigHome&) = delete;

    const std::filesystem::path& Root() const { return root_; }

private:
    std::filesystem::path root_;
    std::string old_;
    bool hadOld_ = false;
};
