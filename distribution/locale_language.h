#pragma once

#include <string>

namespace zorvik {

// The bare language code ("de", "zh") of the user's message locale, read from the environment
// each time (LC_ALL, then LC_MESSAGES, then LANG, as setlocale would); "en" when none is set or
// the locale is "C"/"POSIX".
std::string currentLanguageCode();

}  // namespace zorvik
