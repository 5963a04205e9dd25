#include "distribution/grapheme_count.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unicode/utext.h>

#include <memory>

namespace zorvik {

namespace {

struct BreakIteratorCloser {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};

// Opening a break iterator loads rule data; one per thread is kept for all later calls.
UBreakIterator* characterBreaks() {
    thread_local std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UBreakIterator, BreakIteratorCloser> opened(
            ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
        if (U_FAILURE(status)) opened.reset();
        return opened;
    }();
    return iterator.get();
}

}  // namespace

bool hasAtMostGraphemes(std::string_view utf8, std::size_t limit) {
    // A cluster holds at least one code point and a code point at least one byte, so short texts
    // need no segmentation.
    if (utf8.size() <= limit) return true;
    std::size_t codePoints = 0;
    for (unsigned char c : utf8) codePoints += (c & 0xC0) != 0x80;
    if (codePoints <= limit) return true;

    UBreakIterator* breaks = characterBreaks();
    if (!breaks) return false;
    UErrorCode status = U_ZERO_ERROR;
    UText text = UTEXT_INITIALIZER;
    utext_openUTF8(&text, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    ubrk_setUText(breaks, &text, &status);
    std::size_t clusters = 0;
    bool fits = U_SUCCESS(status);
    if (fits) {
        for (int32_t boundary = ubrk_next(breaks); boundary != UBRK_DONE; boundary = ubrk_next(breaks))
            if (++clusters > limit) {
                fits = false;
                break;
            }
    }
    // Detach the iterator from the text before the text goes away.
    UErrorCode resetStatus = U_ZERO_ERROR;
    ubrk_setText(breaks, nullptr, 0, &resetStatus);
    utext_close(&text);
    return fits;
}

bool isBlankText(std::string_view utf8) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    const auto length = static_cast<int32_t>(utf8.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) return false;
    }
    return true;
}

}  // namespace zorvik
