#pragma once

// Judging a window by its pixels: a screenshot against its reference under tests/fixtures/<folder>/
// (ZORVIK_UPDATE_REFERENCES=1 writes the references instead; every shot is also left in the
// temporary folder for a look), and a count of an item's pixels that pass a test.

#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QRectF>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace zorvik::test {

inline void expectLooksLike(const QImage& shot, const std::string& name, const std::string& folder = "ui") {
    ASSERT_FALSE(shot.isNull());
    const QImage actual = shot.convertToFormat(QImage::Format_RGB32);
    actual.save(
        QString::fromStdString((std::filesystem::temp_directory_path() / ("zorvik-" + name + ".png")).string()));
    const std::filesystem::path reference = std::filesystem::path(ZORVIK_FIXTURES_DIR) / folder / (name + ".png");
    if (const char* update = std::getenv("ZORVIK_UPDATE_REFERENCES"); update && *update == '1') {
        std::filesystem::create_directories(reference.parent_path());
        actual.save(QString::fromStdString(reference.string()));
        return;
    }
    const QImage expected = QImage(QString::fromStdString(reference.string())).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(expected.isNull()) << "no reference " << reference;
    ASSERT_EQ(actual.size(), expected.size());
    // Text antialiasing may differ by a shade; a changed control or text differs in many pixels.
    long differing = 0;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y), e = expected.pixel(x, y);
            const int d =
                std::max({std::abs(qRed(a) - qRed(e)), std::abs(qGreen(a) - qGreen(e)), std::abs(qBlue(a) - qBlue(e))});
            if (d > 48) ++differing;
        }
    EXPECT_LT(differing, actual.width() * actual.height() / 500) << name << ": " << differing << " pixels differ";
}

// How many pixels of an item's rectangle in the shot pass the test.
inline int pixelsWhere(const QImage& shot, const QQuickItem* item, const std::function<bool(QRgb)>& test) {
    int count = 0;
    const QRect box = QRectF(item->mapToScene(QPointF(0, 0)), item->size()).toAlignedRect().intersected(shot.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (test(shot.pixel(x, y))) ++count;
    return count;
}

}  // namespace zorvik::test
