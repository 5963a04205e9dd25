#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/files.h"

namespace zorvik::test {

// Points an XDG variable at a fresh private folder for one test and restores it afterwards.
class ScopedXDGFolder {
public:
    ScopedXDGFolder(const char* variable, const std::string& prefix) : variable_(variable) {
        if (const char* old = std::getenv(variable)) previous_ = old;
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a folder for " + variable_);
        path_ = pattern;
        ::setenv(variable, path_.c_str(), 1);
    }
    ~ScopedXDGFolder() {
        if (previous_)
            ::setenv(variable_.c_str(), previous_->c_str(), 1);
        else
            ::unsetenv(variable_.c_str());
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
        removeItemQuietly(path_);
    }
    ScopedXDGFolder(const ScopedXDGFolder&) = delete;
    ScopedXDGFolder& operator=(const ScopedXDGFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::string variable_;
    std::filesystem::path path_;
    std::optional<std::string> previous_;
};

// XDG_RUNTIME_DIR, so temporary masters never touch the real runtime folder.
class ScopedRuntimeFolder : public ScopedXDGFolder {
public:
    ScopedRuntimeFolder() : ScopedXDGFolder("XDG_RUNTIME_DIR", "zorvik-runtime") {}
};

// XDG_CACHE_HOME, where the user's temporary folder lies when the runtime folder is not trusted.
class ScopedCacheFolder : public ScopedXDGFolder {
public:
    ScopedCacheFolder() : ScopedXDGFolder("XDG_CACHE_HOME", "zorvik-cache") {}
};

}  // namespace zorvik::test
