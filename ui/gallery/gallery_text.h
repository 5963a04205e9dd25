#pragma once

// The texts the gallery computes: numbers in the user's locale and the text rules of search and
// name order. The formats take the locale so that tests and the views can name it; the views use
// the system's.

#include <QLocale>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

namespace zorvik {

// A percentage with one fraction digit below 10 and none from 10 on, "%" appended without space.
QString formatPercent(double value, const QLocale& locale = QLocale::system());
// Below 1000: whole megabytes (halves away from zero), plain digits, " MB"; else gigabytes of
// 1024 MB with one fraction digit in the locale, " GB".
QString formatMemory(double megabytes, const QLocale& locale = QLocale::system());
// A download's fraction (0 to 1) as the locale's whole percent ("42%", "42 %").
QString formatProgress(double fraction, const QLocale& locale = QLocale::system());
// A file size in SI units ("48 MB").
QString formatByteCount(std::int64_t bytes, const QLocale& locale = QLocale::system());

// Spaces and tabs cut from both ends; line breaks stay, so "night\n" is not "night".
QString trimSpacesAndTabs(const QString& text);
// Lower-cased (Unicode case mapping, no locale) and composed (NFC), the form the search compares.
QString searchForm(const QString& text);
// The composed form as UTF-8, whose byte order is the order of the code points.
std::string nameSortKey(std::string_view name);

}  // namespace zorvik
