#include "platform/system/login_item.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <system_error>
#include <utility>

#include "core/base/files.h"

namespace zorvik {
namespace {

constexpr std::size_t kMaxEntryBytes = 64 * 1024;

std::filesystem::path configHome() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/") / ".config";
}

// The Desktop Entry string escapes (\s \n \t \r \\), applied after the Exec quoting.
std::string escapeString(const std::string& text) {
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
            default:
                out += '\\';
                out += text[i];
                break;  // left for the Exec quoting to read
        }
    }
    return out;
}

std::string errorText(int code) {
    return std::generic_category().message(code);
}

// Key=value pairs of the [Desktop Entry] group.
std::optional<std::map<std::string, std::string>> readEntry(const std::filesystem::path& file) {
    try {
        const Bytes bytes = readFileCapped(file, kMaxEntryBytes);
        std::istringstream lines(std::string(bytes.begin(), bytes.end()));
        std::map<std::string, std::string> values;
        bool inGroup = false;
        for (std::string line; std::getline(lines, line);) {
            if (line.empty() || line[0] == '#') continue;
            if (line[0] == '[') {
                inGroup = line == "[Desktop Entry]";
                continue;
            }
            const auto equals = line.find('=');
            if (!inGroup || equals == std::string::npos) continue;
            auto trim = [](std::string s) {
                while (!s.empty() && s.back() == ' ') s.pop_back();
                while (!s.empty() && s.front() == ' ') s.erase(s.begin());
                return s;
            };
            values.emplace(trim(line.substr(0, equals)), trim(line.substr(equals + 1)));
        }
        return values;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

LoginItem::LoginItem(std::filesystem::path autostartFolder, std::optional<std::filesystem::path> executable)
    : autostartFolder_(std::move(autostartFolder)), executable_(std::move(executable)) {}

LoginItem LoginItem::mainApp() {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return LoginItem(configHome() / "autostart",
                     error ? std::nullopt : std::optional<std::filesystem::path>(std::move(executable)));
}

std::string LoginItem::execValue(const std::filesystem::path& program) {
    // Exec quoting: the argument in double quotes, with ", `, $ and \ escaped by a backslash; a
    // literal percent is doubled so the launcher expands no field code. Then the string escapes.
    std::string quoted = "\"";
    for (const char c : program.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return escapeString(quoted);
}

std::optional<std::vector<std::string>> LoginItem::parseExecValue(const std::string& value) {
    const auto text = unescapeString(value);
    if (!text) return std::nullopt;
    std::vector<std::string> arguments;
    std::string current;
    bool inQuotes = false, inArgument = false;
    for (std::size_t i = 0; i < text->size(); ++i) {
        const char c = (*text)[i];
        if (inQuotes) {
            if (c == '"') {
                inQuotes = false;
            } else if (c == '\\') {
                if (++i == text->size()) return std::nullopt;
                const char next = (*text)[i];
                if (next != '"' && next != '`' && next != '$' && next != '\\') return std::nullopt;
                current += next;
            } else if (c == '%') {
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
            if (i + 1 == text->size() || (*text)[i + 1] != '%') return std::nullopt;
            current += '%';
            inArgument = true;
            ++i;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inQuotes) return std::nullopt;
    if (inArgument) arguments.push_back(current);
    return arguments;
}

LoginItemStatus LoginItem::status() const {
    if (!executable_) return LoginItemStatus::notFound;
    const auto entry = readEntry(entryFile());
    if (!entry) return LoginItemStatus::notRegistered;
    const auto exec = entry->find("Exec");
    if (exec == entry->end()) return LoginItemStatus::notRegistered;
    const auto arguments = parseExecValue(exec->second);
    if (!arguments || arguments->empty() || std::filesystem::path(arguments->front()) != *executable_)
        return LoginItemStatus::notRegistered;
    if (const auto hidden = entry->find("Hidden"); hidden != entry->end() && hidden->second == "true")
        return LoginItemStatus::notRegistered;
    return LoginItemStatus::enabled;
}

void LoginItem::registerItem() {
    if (!executable_) throw LoginItemError(errorText(ENOENT));
    std::error_code error;
    std::filesystem::create_directories(autostartFolder_, error);
    if (error) throw LoginItemError(error.message());
    const std::string entry = "[Desktop Entry]\nType=Application\nName=Zorvik\nExec=" + execValue(*executable_) +
                              "\nX-GNOME-Autostart-enabled=true\n";
    try {
        writeFileAtomically(entryFile(), entry, 0644);
    } catch (const FileError& e) {
        throw LoginItemError(e.code() != 0 ? errorText(e.code()) : std::string(e.what()));
    }
}

void LoginItem::unregisterItem() {
    std::error_code error;
    std::filesystem::remove(entryFile(), error);
    if (error && error != std::errc::no_such_file_or_directory) throw LoginItemError(error.message());
}

}  // namespace zorvik
