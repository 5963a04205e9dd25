#include "distribution/locale_language.h"

#include <cstdlib>
#include <string_view>

namespace zorvik {

std::string currentLanguageCode() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        // "de_DE.UTF-8@euro" -> "de"
        const std::string_view locale(value);
        const auto language = locale.substr(0, locale.find_first_of("_.@"));
        bool letters = !language.empty();
        for (char c : language) letters = letters && c >= 'a' && c <= 'z';
        return letters ? std::string(language) : "en";
    }
    return "en";
}

}  // namespace zorvik
