/*
 * Writes a report using only fixed buffers and system calls, so it can run inside a signal
 * handler. writeCrashReport emits the header lines, frames and breadcrumbs through a
 * SignalSafeWriter and flushes them; then writeImages streams /proc/self/maps through the caller's
 * scratch buffer. For file-backed mappings, the latest readable offset-0 mapping is remembered in
 * a HeaderMapping. When an executable mapping of the same path follows, buildIDInMemory reads the
 * GNU build ID from the ELF headers already mapped at that earlier address. Maps lines and the
 * remembered path are held only in CrashReportScratch.
 */
#include "support/crash_report_writer.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/crash_signal_writer.h"

namespace zorvik {

namespace {

// One line of /proc/self/maps, pointing into the reader's buffer.
struct MapsLine {
    std::uint64_t start = 0, end = 0, offset = 0;
    char perms[5] = {};
    // Points into the read buffer without a terminator; pathLength gives its extent.
    const char* path = nullptr;
    std::size_t pathLength = 0;
};

// Reads lower-case hex digits up to `stop` and leaves the cursor just past it. It fails on any
// other character, on an empty field, or when `stop` never comes before the end. For example,
// "7f00-7f10" yields 0x7f00 and leaves the cursor at "7f10".
bool parseHexField(const char*& cursor, const char* end, char stop, std::uint64_t& value) {
    value = 0;
    const char* begin = cursor;
    while (cursor < end && *cursor != stop) {
        const char c = *cursor;
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else return false;
        value = value * 16 + static_cast<std::uint64_t>(digit);
        ++cursor;
    }
    if (cursor == begin || cursor == end) return false;
    ++cursor;
    return true;
}

// "start-end perms offset dev inode   path"
bool parseMapsLine(const char* line, std::size_t length, MapsLine& out) {
    const char* cursor = line;
    const char* end = line + length;
    if (!parseHexField(cursor, end, '-', out.start) || !parseHexField(cursor, end, ' ', out.end)) return false;
    // The permissions are four characters plus a space, as in "r-xp ".
    if (end - cursor < 5) return false;
    for (int i = 0; i < 4; ++i) out.perms[i] = cursor[i];
    cursor += 5;
    if (!parseHexField(cursor, end, ' ', out.offset)) return false;
    // Skips the device and inode fields together with their trailing spaces. What remains is the
    // path, which is empty for anonymous mappings.
    for (int field = 0; field < 2; ++field) {  // device, inode
        while (cursor < end && *cursor != ' ') ++cursor;
        while (cursor < end && *cursor == ' ') ++cursor;
    }
    out.path = cursor;
    out.pathLength = static_cast<std::size_t>(end - cursor);
    return true;
}

// Reads the GNU build ID from the ELF headers mapped at `base` (a file mapped from offset 0 over
// `size` bytes); every read stays inside that mapping. Returns the ID's length, 0 when none.
std::size_t buildIDInMemory(std::uint64_t base, std::uint64_t size, const std::uint8_t*& id) {
    // Checks the size before anything is read, so the ELF header lies within the mapping.
    if (size < sizeof(ElfW(Ehdr))) return 0;
    const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(base);
    if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64) return 0;
    const std::uint64_t tableEnd = header->e_phoff + std::uint64_t{header->e_phnum} * sizeof(ElfW(Phdr));
    // The program header table must end within the mapping. Its end is computed in 64 bits from
    // the 16-bit e_phnum.
    if (header->e_phentsize != sizeof(ElfW(Phdr)) || tableEnd > size) return 0;
    const auto* phdrs = reinterpret_cast<const ElfW(Phdr)*>(base + header->e_phoff);
    for (unsigned i = 0; i < header->e_phnum; ++i) {
        const ElfW(Phdr)& phdr = phdrs[i];
        // Only note segments lying wholly within the mapping are scanned. Because the mapping
        // starts at file offset 0, each file offset is also its offset from `base`.
        if (phdr.p_type != PT_NOTE || phdr.p_offset + phdr.p_filesz > size) continue;
        std::uint64_t at = base + phdr.p_offset;
        const std::uint64_t notesEnd = at + phdr.p_filesz;
        while (at + sizeof(ElfW(Nhdr)) <= notesEnd) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
            const std::uint64_t nameAt = at + sizeof(ElfW(Nhdr));
            // The name and the descriptor are each padded to 4 bytes. With a 12-byte header and
            // name size 4 ("GNU" plus its terminator), the descriptor starts 16 bytes after the
            // note.
            const std::uint64_t descAt = nameAt + ((note->n_namesz + 3u) & ~3u);
            const std::uint64_t next = descAt + ((note->n_descsz + 3u) & ~3u);
            if (next > notesEnd) break;
            // Takes a GNU build-ID note of at most 64 bytes; other notes are stepped over.
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
                std::memcmp(reinterpret_cast<const void*>(nameAt), "GNU", 4) == 0 && note->n_descsz <= 64) {
                // The ID is not copied; it points into the mapped file.
                id = reinterpret_cast<const std::uint8_t*>(descAt);
                return note->n_descsz;
            }
            at = next;
        }
    }
    return 0;
}

// Carried from the offset-0 mapping of a file to its executable mapping, which follows it.
struct HeaderMapping {
    // Points into scratch.headerPath; capacity is that buffer's size.
    char* path;
    std::size_t capacity;
    std::size_t pathLength = 0;
    std::uint64_t start = 0, size = 0;
};

void writeImage(SignalSafeWriter& out, const MapsLine& line, const HeaderMapping& header) {
    out.text("image ").hex(line.start).character(' ').hex(line.end).character(' ').hex(line.offset).character(' ');
    const std::uint8_t* id = nullptr;
    std::size_t idLength = 0;
    // A build ID is read only when this executable mapping's path equals the last remembered
    // offset-0 mapping; otherwise "-" is written.
    if (header.pathLength == line.pathLength && std::memcmp(header.path, line.path, line.pathLength) == 0)
        idLength = buildIDInMemory(header.start, header.size, id);
    if (idLength > 0) out.hexBytes(id, idLength);
    else out.character('-');
    out.character(' ').text(line.path, line.pathLength).character('\n');
}

void writeImages(SignalSafeWriter& out, CrashReportScratch& scratch) {
    int maps;
    // Retries the open when it is interrupted by a signal.
    do maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    while (maps < 0 && errno == EINTR);
    if (maps < 0) return;
    char* const buffer = scratch.maps;
    constexpr std::size_t bufferSize = sizeof(scratch.maps);
    HeaderMapping header{scratch.headerPath, sizeof(scratch.headerPath)};
    std::size_t held = 0;
    for (;;) {
        // New data is appended after the unfinished line kept from the previous pass.
        const ssize_t count = ::read(maps, buffer + held, bufferSize - held);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        held += static_cast<std::size_t>(count);
        std::size_t lineStart = 0;
        for (std::size_t i = 0; i < held; ++i) {
            if (buffer[i] != '\n') continue;
            MapsLine line;
            // Only absolute paths count, which skips anonymous mappings and bracketed names such
            // as "[stack]".
            if (parseMapsLine(buffer + lineStart, i - lineStart, line) && line.pathLength > 0 && line.path[0] == '/') {
                // A path of 512 characters or more does not fit and is not remembered. Its
                // executable mapping then differs in length from the remembered one and gets "-".
                if (line.offset == 0 && line.perms[0] == 'r' && line.pathLength < header.capacity) {
                    std::memcpy(header.path, line.path, line.pathLength);
                    header.pathLength = line.pathLength;
                    header.start = line.start;
                    header.size = line.end - line.start;
                }
                // The third permission character marks an executable mapping.
                if (line.perms[2] == 'x') writeImage(out, line, header);
            }
            lineStart = i + 1;
        }
        // Keep the unfinished line; a line longer than the buffer is dropped.
        if (lineStart == 0 && held == bufferSize) held = 0;
        else {
            // Moves the unfinished tail to the front: with 8192 bytes held and the last line
            // ending at 8000, 192 bytes move.
            std::memmove(buffer, buffer + lineStart, held - lineStart);
            held -= lineStart;
        }
    }
    ::close(maps);
}

}  // namespace

void writeCrashReport(int fd, const CrashRecord& record, const CrashBreadcrumbRing& breadcrumbs,
                      CrashReportScratch& scratch) {
    SignalSafeWriter out(fd);
    // The first line matches crashReportMagic, which the parser requires.
    out.text("zorvik-crash 1\nkind ").text(record.hang ? "hang" : "crash").character('\n');
    out.text("signal ").decimal(record.signal).character(' ').decimal(record.code).character('\n');
    if (record.exceptionType != nullptr) out.text("exception ").text(record.exceptionType).character('\n');
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Wall-clock seconds, taken at the moment of writing.
    out.text("time ").decimal(now.tv_sec).character('\n');
    // A pc of 0 means unknown and is omitted, so the parsed report has no pc.
    if (record.pc != 0) out.text("pc ").hex(record.pc).character('\n');
    for (std::size_t i = 0; i < record.frameCount; ++i) out.text("frame ").hex(record.frames[i]).character('\n');
    breadcrumbs.forEach([&](const CrashBreadcrumbRing::Entry& entry) {
        out.text("crumb ").text(entry.category).character('\t').text(entry.message).character('\t');
        out.text(entry.theme).character('\n');
    });
    // Flushing here puts the header, frames and breadcrumbs in the file before the maps scan
    // begins.
    out.flush();
    writeImages(out, scratch);
    // "end" is written last, and the parser sets complete only when it sees it.
    out.text("end\n");
    out.flush();
}

}  // namespace zorvik
