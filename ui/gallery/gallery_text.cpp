/*
 * Formats numbers for the gallery's labels in a given locale and puts text into the forms that
 * search and name order compare; each function is independent and keeps no state.
 */
#include "ui/gallery/gallery_text.h"

#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <cmath>
#include <memory>

namespace zorvik {

QString formatPercent(double value, const QLocale& locale) {
    // The precision is chosen on the raw value, so 7.25 reads "7.3%", 42.6 reads "43%" and 9.96
    // reads "10.0%".
    return locale.toString(value, 'f', value < 10 ? 1 : 0) + QLatin1Char('%');
}

QString formatMemory(double megabytes, const QLocale& locale) {
    // Below 1000 the digits come from lround, not the locale, so 999.5 gives "1000 MB"; from 1000
    // on it divides by 1024, so 1000 gives "1.0 GB".
    if (megabytes < 1000) return QString::number(std::lround(megabytes)) + QStringLiteral(" MB");
    return locale.toString(megabytes / 1024, 'f', 1) + QStringLiteral(" GB");
}

QString formatProgress(double fraction, const QLocale& locale) {
    // Qt has no percent style; ICU's knows where each locale puts the sign and which space it uses.
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray name = locale.name().toUtf8();
    std::unique_ptr<UNumberFormat, decltype(&unum_close)> format(
        unum_open(UNUM_PERCENT, nullptr, 0, name.constData(), nullptr, &status), unum_close);
    // If ICU cannot open a formatter for the locale's name, this falls back to plain rounding,
    // e.g. 0.42 gives "42%".
    if (U_FAILURE(status) || !format) return QString::number(std::lround(fraction * 100)) + QLatin1Char('%');
    unum_setAttribute(format.get(), UNUM_MAX_FRACTION_DIGITS, 0);
    UChar buffer[64];
    const int32_t length = unum_formatDouble(format.get(), fraction, buffer, 64, nullptr, &status);
    // A length above the 64-unit buffer means the text did not fit, so that case also takes the
    // fallback.
    if (U_FAILURE(status) || length > 64) return QString::number(std::lround(fraction * 100)) + QLatin1Char('%');
    return QString(reinterpret_cast<const QChar*>(buffer), length);
}

QString formatByteCount(std::int64_t bytes, const QLocale& locale) {
    return locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString trimSpacesAndTabs(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

QString searchForm(const QString& text) { return text.toLower().normalized(QString::NormalizationForm_C); }

std::string nameSortKey(std::string_view name) {
    return QString::fromUtf8(name.data(), qsizetype(name.size())).normalized(QString::NormalizationForm_C).toStdString();
}

}  // namespace zorvik
