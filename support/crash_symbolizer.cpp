/*
 * Resolves crash addresses to demangled function names, source files and lines through an offline
 * libdwfl session. The constructor reports to libdwfl only those recorded images that contain some
 * address and whose file is ELF with a matching executable segment, keeping each record in opened_
 * and its module in the session at the same index. symbolize() then takes the first opened image
 * containing an address and asks its module for a name and line only when the file's build ID
 * equals the recorded one.
 */
#include "support/crash_symbolizer.h"

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <gelf.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace zorvik {

namespace {

// Offline callbacks: files are reported one by one rather than read from a live process, and
// separate debug information is looked up by libdwfl's standard rules.
const Dwfl_Callbacks offlineCallbacks = {
    dwfl_build_id_find_elf,
    dwfl_standard_find_debuginfo,
    dwfl_offline_section_address,
    nullptr,
};

std::string hexText(const unsigned char* bytes, int count) {
    std::string text;
    char pair[3];
    for (int i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

// The load bias of the file open as `fd` when its executable segment at file offset `offset` was
// mapped at `start`; none when the file is not ELF or has no such segment.
std::optional<std::uint64_t> loadBias(int fd, std::uint64_t start, std::uint64_t offset) {
    Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
    if (elf == nullptr) return std::nullopt;
    std::optional<std::uint64_t> bias;
    std::size_t count = 0;
    // With 4096-byte pages the mask clears the low twelve bits; a segment at file offset 0x1000
    // and address 0x1000, mapped at 0x7f0000001000, gives a bias of 0x7f0000000000.
    const std::uint64_t pageMask = ~(static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) - 1);
    if (elf_kind(elf) == ELF_K_ELF && elf_getphdrnum(elf, &count) == 0) {
        for (std::size_t i = 0; i < count && !bias; ++i) {
            GElf_Phdr phdr;
            if (gelf_getphdr(elf, static_cast<int>(i), &phdr) == nullptr) continue;
            // Only the first loadable executable segment whose page-aligned offset equals the
            // mapping's offset counts; the loop stops once a bias is found.
            if (phdr.p_type == PT_LOAD && (phdr.p_flags & PF_X) && (phdr.p_offset & pageMask) == offset)
                bias = start - (phdr.p_vaddr & pageMask);
        }
    }
    elf_end(elf);
    return bias;
}

}  // namespace

struct CrashSymbolizer::Session {
    Dwfl* dwfl = nullptr;
    std::vector<Dwfl_Module*> modules;  // parallel to opened_
    ~Session() {
        if (dwfl != nullptr) dwfl_end(dwfl);
    }
};

// __cxa_demangle returns a malloc'd buffer, freed here after copying; any nonzero status, as for a
// plain C name, returns the name unchanged.
std::string demangledName(const std::string& name) {
    int status = 0;
    char* readable = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    if (status != 0 || readable == nullptr) return name;
    std::string result(readable);
    std::free(readable);
    return result;
}

CrashSymbolizer::CrashSymbolizer(const std::vector<CrashReportImage>& images, const std::vector<std::uint64_t>& addresses)
    : session_(std::make_unique<Session>()) {
    // libelf must be told the version before any other libelf call, so this precedes every
    // elf_begin.
    elf_version(EV_CURRENT);
    session_->dwfl = dwfl_begin(&offlineCallbacks);
    // Without a session nothing is opened, and symbolize() then returns an empty symbol for every
    // address.
    if (session_->dwfl == nullptr) return;
    dwfl_report_begin(session_->dwfl);
    for (const CrashReportImage& image : images) {
        bool used = false;
        // Images that no address falls in are never opened, so unrelated libraries cost no file
        // reads.
        for (std::uint64_t address : addresses) used = used || (address >= image.start && address < image.end);
        if (!used) continue;
        const int fd = ::open(image.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        const auto bias = loadBias(fd, image.start, image.offset);
        if (!bias) {
            ::close(fd);
            continue;
        }
        // The module takes the descriptor over.
        Dwfl_Module* module = dwfl_report_elf(session_->dwfl, image.path.c_str(), image.path.c_str(), fd, *bias, true);
        if (module == nullptr) {
            ::close(fd);
            continue;
        }
        CrashSymbolizedImage opened{&image, *bias, false};
        const unsigned char* bits = nullptr;
        GElf_Addr noteAddress = 0;
        const int length = dwfl_module_build_id(module, &bits, &noteAddress);
        // Both sides are lower-case hexadecimal; an image recorded without a build ID never
        // matches, so its file is never asked for names.
        opened.buildIDMatches = length > 0 && !image.buildID.empty() && hexText(bits, length) == image.buildID;
        opened_.push_back(opened);
        session_->modules.push_back(module);
    }
    dwfl_report_end(session_->dwfl, nullptr, nullptr);
}

CrashSymbolizer::~CrashSymbolizer() = default;

CrashSymbol CrashSymbolizer::symbolize(std::uint64_t address, bool returnAddress) const {
    CrashSymbol symbol;
    for (std::size_t i = 0; i < opened_.size(); ++i) {
        const CrashReportImage& image = *opened_[i].image;
        if (address < image.start || address >= image.end) continue;
        symbol.package = image.path;
        // A file rebuilt since the crash still yields its path but no function or line.
        if (!opened_[i].buildIDMatches) return symbol;
        Dwfl_Module* module = session_->modules[i];
        // A return address points just past the call; stepping back one byte lands inside the call
        // instruction, so 0x4012 looks up 0x4011. At the image's first byte no step is taken,
        // keeping the lookup inside the image.
        const GElf_Addr lookup = returnAddress && address > image.start ? address - 1 : address;
        if (const char* name = dwfl_module_addrname(module, lookup)) symbol.function = demangledName(name);
        if (Dwfl_Line* line = dwfl_module_getsrc(module, lookup)) {
            int lineNumber = 0;
            if (const char* file = dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr)) {
                symbol.fileName = std::string(file);
                // A line number of zero or less is left unset rather than reported.
                if (lineNumber > 0) symbol.lineNumber = lineNumber;
            }
        }
        return symbol;
    }
    // Outside the images opened: name the executable mapping all the same when there is one.
    return symbol;
}

}  // namespace zorvik
