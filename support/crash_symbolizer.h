#pragma once

// Turns the addresses of a crash report into function names, source files and lines with libdw
// (elfutils), reading the executable files that were mapped. A file is only trusted while it
// still carries the build ID the report recorded: an update in between must not name the wrong
// function. Nothing here names libdw outside crash_symbolizer.cpp.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/crash_report.h"

namespace zorvik {

struct CrashSymbol {
    std::optional<std::string> function;  // demangled
    std::optional<std::string> fileName;
    std::optional<int> lineNumber;
    std::optional<std::string> package;  // the image's path; none outside every image
};

struct CrashSymbolizedImage {
    const CrashReportImage* image;
    std::uint64_t loadBias = 0;
    bool buildIDMatches = false;
};

class CrashSymbolizer {
public:
    // Opens the images that contain one of `addresses` (non-ELF files are left out).
    CrashSymbolizer(const std::vector<CrashReportImage>& images, const std::vector<std::uint64_t>& addresses);
    ~CrashSymbolizer();
    CrashSymbolizer(const CrashSymbolizer&) = delete;
    CrashSymbolizer& operator=(const CrashSymbolizer&) = delete;

    // `returnAddress`: the address follows a call, so the call itself (one byte before) is looked up.
    CrashSymbol symbolize(std::uint64_t address, bool returnAddress) const;
    // The ELF images opened, in the order of the report.
    const std::vector<CrashSymbolizedImage>& images() const { return opened_; }

private:
    struct Session;
    std::unique_ptr<Session> session_;
    std::vector<CrashSymbolizedImage> opened_;
};

// A C++ symbol or type name in readable form; the name itself when it is not mangled.
std::string demangledName(const std::string& name);

}  // namespace zorvik
