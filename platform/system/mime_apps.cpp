/*
 * Renames a desktop entry inside mimeapps.list files. userMimeAppsLists finds the candidate files.
 * renameDesktopEntryInMimeApps reads one through its link target and walks it line by line,
 * handing each value line of an association group to renamedLine. It writes the file back only
 * when the text changed. Headers, comments, lines of other groups and line endings are copied byte
 * for byte.
 */
#include "platform/system/mime_apps.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "base/files.h"

namespace zorvik {
namespace {

// A mimeapps.list is a few lines per type the user chose for; anything larger is not one.
constexpr std::size_t kMaxMimeAppsBytes = 1 << 20;

bool isAssociationGroup(std::string_view header) {
    return header == "[Default Applications]" || header == "[Added Associations]" || header == "[Removed Associations]";
}

// The carriage return is stripped only at the end, for files with CRLF endings.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The value "a.desktop;b.desktop;" with `from` renamed; the line unchanged when it does not name it.
std::string renamedLine(std::string_view line, std::string_view from, std::string_view to) {
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return std::string(line);
    const std::string_view value = line.substr(equals + 1);
    const bool carriageReturn = value.ends_with('\r');
    std::vector<std::string_view> items;
    // Empty items, from doubled or trailing semicolons, are dropped.
    for (std::string_view rest = value; !rest.empty();) {
        const auto end = rest.find(';');
        if (const auto item = trimmed(rest.substr(0, end)); !item.empty()) items.push_back(item);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    // Example, zorvik.desktop to id.desktop: "x=zorvik.desktop;b.desktop" becomes
    // "x=id.desktop;b.desktop;", and "x=zorvik.desktop;id.desktop;" becomes "x=id.desktop;", with
    // the order kept and the duplicate dropped.
    if (std::find(items.begin(), items.end(), from) == items.end()) return std::string(line);
    const bool hasTo = std::find(items.begin(), items.end(), to) != items.end();
    // The key, the "=" and the blanks after it as they were.
    std::string out(line.substr(0, line.find_first_not_of(" \t", equals + 1)));
    for (const auto item : items) {
        if (item == from && hasTo) continue;
        out.append(item == from ? to : item).append(";");
    }
    // The carriage return was trimmed off the last item, so it is put back to keep the line
    // ending.
    if (carriageReturn) out += '\r';
    return out;
}

}  // namespace

std::vector<std::filesystem::path> userMimeAppsLists(const std::filesystem::path& configHome,
                                                     const std::filesystem::path& dataHome) {
    std::vector<std::filesystem::path> lists;
    std::error_code error;
    // An unreadable config home ends the loop and contributes no lists instead of throwing.
    for (std::filesystem::directory_iterator it(configHome, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name == "mimeapps.list" || name.ends_with("-mimeapps.list")) lists.push_back(it->path());
    }
    // Sorted for a stable order; the data-home list always goes last.
    std::sort(lists.begin(), lists.end());
    const auto older = dataHome / "applications" / "mimeapps.list";
    if (std::filesystem::exists(older, error)) lists.push_back(older);
    return lists;
}

bool renameDesktopEntryInMimeApps(const std::filesystem::path& file, std::string_view from, std::string_view to) {
    std::error_code missing;
    if (!std::filesystem::exists(file, missing)) return false;
    // A list kept elsewhere and linked here (a dotfiles folder) is changed where it lives.
    const std::filesystem::path target = std::filesystem::canonical(file);
    const Bytes bytes = readFileCapped(target, kMaxMimeAppsBytes);
    const std::string text(bytes.begin(), bytes.end());
    std::string out;
    out.reserve(text.size());
    bool inGroup = false;
    for (std::size_t start = 0; start < text.size();) {
        // The last line may lack a newline; one is appended only where the input had one, so an
        // unchanged file compares equal below.
        const auto end = std::min(text.find('\n', start), text.size());
        const std::string_view line(text.data() + start, end - start);
        const std::string_view content = trimmed(line);
        // Any header resets the flag, so values under other groups are copied untouched.
        if (content.starts_with('[')) inGroup = isAssociationGroup(content);
        if (inGroup && !content.starts_with('[') && !content.starts_with('#'))
            out += renamedLine(line, from, to);
        else
            out += line;
        if (end < text.size()) out += '\n';
        start = end + 1;
    }
    if (out == text) return false;
    struct stat info {};
    // Keeps the file's permission bits, or uses 0644 when stat fails.
    const unsigned mode = ::stat(target.c_str(), &info) == 0 ? info.st_mode & 07777 : 0644;
    writeFileAtomically(target, out, mode);
    return true;
}

}  // namespace zorvik
