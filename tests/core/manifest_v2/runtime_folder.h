#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/base/files.h"

namespace zorvik::test {

// Points XDG_RUNTIME_DIR at a fresh private folder for one test, so temporary masters never
// touch the real runtime folder, and restores it afterwards.
class ScopedRuntimeFolder {
public:
    ScopedRuntimeFolder() {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) previous_ = old;
        std::string pattern = "/tmp/zorvik-runtime-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a runtime folder");
        path_ = pattern;
        ::setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
    }
    ~ScopedRuntimeFolder() {
        if (previous_)
            ::setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
        removeItemQuietly(path_);
    }
    ScopedRuntimeFolder(const ScopedRuntimeFolder&) = delete;
    ScopedRuntimeFolder& operator=(const ScopedRuntimeFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::optional<std::string> previous_;
};

}  // namespace zorvik::test
