#pragma once

// Which of a process's mappings mean that a GL driver was loaded (/proc/<pid>/maps). Counted:
// the vendor libraries the GL dispatch loads once a display is initialised or a context is asked
// for (libEGL_mesa, libGLX_mesa, libEGL_nvidia, …), Mesa's drivers (*_dri.so, libgallium) with
// their shared dispatch (libglapi) and LLVM, and NVIDIA's cores. Not counted: the dispatch
// libraries the program links (libEGL.so.1, libGLX.so.0, libOpenGL.so.0, libGLdispatch.so.0:
// libglvnd's stubs, a few hundred KiB that select a vendor only when first asked and hold no
// driver themselves).

#include <sys/types.h>

#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace zorvik::test {

inline bool isGLDriverLibrary(const std::string& fileName) {
    static const std::regex driver(R"(^(libLLVM|libgallium|libglapi|libnvidia-)|_dri\.so|^lib(EGL|GLX)_)");
    return std::regex_search(fileName, driver);
}

// The driver libraries named in a maps text, each once.
inline std::set<std::string> glDriverMappings(const std::string& maps) {
    std::set<std::string> found;
    std::istringstream lines(maps);
    for (std::string line; std::getline(lines, line);) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        if (isGLDriverLibrary(path.substr(path.rfind('/') + 1))) found.insert(path);
    }
    return found;
}

// Of a running process ("self" for this one); none when its maps cannot be read.
inline std::optional<std::set<std::string>> glDriverMappingsOf(const std::string& pid) {
    std::ifstream file("/proc/" + pid + "/maps");
    std::ostringstream text;
    text << file.rdbuf();
    if (!file || text.str().empty()) return std::nullopt;
    return glDriverMappings(text.str());
}
inline std::optional<std::set<std::string>> glDriverMappingsOf(pid_t pid) {
    return glDriverMappingsOf(std::to_string(pid));
}

// "a, b, c", for a failure message.
inline std::string mappingList(const std::set<std::string>& paths) {
    std::string text;
    for (const auto& path : paths) text += (text.empty() ? "" : ", ") + path;
    return text;
}

}  // namespace zorvik::test
