/*
 * Writes and reads the Desktop Entry values the application installs. Writing goes in two layers:
 * desktopExecValue quotes a program path for the Exec key, then escapeString applies the string
 * escapes. parseDesktopExecValue undoes them in reverse order, unescapeString first and then the
 * quoting, so a value written here parses back to the same single argument. readDesktopEntry
 * returns the raw, still escaped values of the [Desktop Entry] group. writeDesktopEntry writes
 * only when the text differs, and moveDesktopEntry declines to replace an existing target.
 */
#include "platform/system/desktop_entry.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <sstream>
#include <system_error>
#include <utility>

#include "base/files.h"

namespace zorvik {
namespace {

// Cap on the bytes read from an entry file; readDesktopEntry and writeDesktopEntry both read
// through it.
constexpr std::size_t kMaxEntryBytes = 64 * 1024;

// The Desktop Entry string escapes (\s \n \t \r \\), applied after the Exec quoting.
std::string escapeString(const std::string& text) {
    // Only backslash, newline, tab and carriage return are rewritten; spaces and every other byte
    // are copied as they are, so a backslash before a dollar sign comes out doubled.
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::optional<std::string> unescapeString(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash at the very end has nothing to escape, so the whole value is rejected.
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            // An unknown escape, such as a backslash before a dollar sign, keeps both characters
            // so that the Exec parser still sees its quoting.
            default:
                out += '\\';
                out += text[i];
                break;  // left for the Exec quoting to read
        }
    }
    return out;
}

// Strips only spaces, not tabs, from both ends; used on the key and the value around the equals
// sign.
std::string trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    return s;
}

}  // namespace

std::string desktopExecValue(const std::filesystem::path& program) {
    // Exec quoting: the argument in double quotes, with ", `, $ and \ escaped by a backslash; a
    // literal percent is doubled so the launcher expands no field code. Then the string escapes.
    std::string quoted = "\"";
    // Example: /opt/a b$c becomes "/opt/a b\$c" here, and escapeString then doubles that
    // backslash; a path holding 50% gets 50%% so it stays literal.
    for (const char c : program.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return escapeString(quoted);
}

std::string desktopStringValue(const std::string& text) {
    return escapeString(text);
}

// Traced back: the doubled backslash before $ is unescaped to one backslash, which inside quotes
// then yields the bare dollar sign, giving the single argument /opt/a b$c.
std::optional<std::vector<std::string>> parseDesktopExecValue(const std::string& value) {
    const auto text = unescapeString(value);
    if (!text) return std::nullopt;
    std::vector<std::string> arguments;
    std::string current;
    bool inQuotes = false, inArgument = false;
    // Spaces split arguments only outside quotes; a quoted empty string still counts as an
    // argument, because the opening quote sets inArgument.
    for (std::size_t i = 0; i < text->size(); ++i) {
        const char c = (*text)[i];
        if (inQuotes) {
            if (c == '"') {
                inQuotes = false;
            } else if (c == '\\') {
                if (++i == text->size()) return std::nullopt;
                const char next = (*text)[i];
                // Inside quotes only the four characters the writer escapes may follow a
                // backslash; anything else makes the value malformed.
                if (next != '"' && next != '`' && next != '$' && next != '\\') return std::nullopt;
                current += next;
            } else if (c == '%') {
                // %% is a literal percent; a lone percent such as %u makes the whole value none,
                // so any value carrying field codes does not parse.
                if (i + 1 == text->size() || (*text)[i + 1] != '%') return std::nullopt;  // a field code
                current += '%';
                ++i;
            } else {
                current += c;
            }
        } else if (c == ' ') {
            if (inArgument) arguments.push_back(std::exchange(current, {}));
            inArgument = false;
        } else if (c == '"') {
            inQuotes = inArgument = true;
        } else if (c == '%') {
            // The same rule outside quotes: %% adds a percent and opens an argument if none was
            // open.
            if (i + 1 == text->size() || (*text)[i + 1] != '%') return std::nullopt;
            current += '%';
            inArgument = true;
            ++i;
        } else {
            current += c;
            inArgument = true;
        }
    }
    // An unclosed quote is malformed; otherwise the last argument is flushed, since no trailing
    // space ended it.
    if (inQuotes) return std::nullopt;
    if (inArgument) arguments.push_back(current);
    return arguments;
}

std::optional<std::map<std::string, std::string>> readDesktopEntry(const std::filesystem::path& file) {
    try {
        const Bytes bytes = readFileCapped(file, kMaxEntryBytes);
        std::istringstream lines(std::string(bytes.begin(), bytes.end()));
        std::map<std::string, std::string> values;
        bool inGroup = false;
        // Each header line switches inGroup, so keys of later groups are skipped and a repeated
        // [Desktop Entry] header resumes reading; the header must match exactly.
        for (std::string line; std::getline(lines, line);) {
            if (line.empty() || line[0] == '#') continue;
            if (line[0] == '[') {
                inGroup = line == "[Desktop Entry]";
                continue;
            }
            const auto equals = line.find('=');
            if (!inGroup || equals == std::string::npos) continue;
            // emplace keeps the first value when a key appears twice in the group.
            values.emplace(trim(line.substr(0, equals)), trim(line.substr(equals + 1)));
        }
        return values;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool writeDesktopEntry(const std::filesystem::path& file, const std::string& text) {
    try {
        // Comparing first leaves an identical file untouched, so false tells the caller nothing
        // was written; a failed read falls through to the write.
        const Bytes current = readFileCapped(file, kMaxEntryBytes);
        if (std::string(current.begin(), current.end()) == text) return false;
    } catch (const std::exception&) {
        // Missing or unreadable: written below.
    }
    // Creating the parent first lets the write succeed in a fresh folder; errors from either call
    // propagate to the caller.
    createDirectories(file.parent_path());
    writeFileAtomically(file, text, 0644);
    return true;
}

bool moveDesktopEntry(const std::filesystem::path& from, const std::filesystem::path& to) {
    // RENAME_NOREPLACE makes the check and the rename one kernel step: EEXIST means the target was
    // there and nothing moved.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    // EINVAL and ENOSYS mean the file system or kernel lacks the flag; any other errno is thrown
    // with its code.
    if (errno != EINVAL && errno != ENOSYS)
        throw std::filesystem::filesystem_error("rename", from, to, std::error_code(errno, std::generic_category()));
    // A file system without a no-replace rename: the same, checked first.
    std::error_code error;
    // symlink_status counts a link at `to` as taken even when it dangles; a status error leaves
    // exists false and the rename goes ahead.
    if (std::filesystem::exists(std::filesystem::symlink_status(to, error))) return false;
    std::filesystem::rename(from, to);
    return true;
}

}  // namespace zorvik
