// SPDX-License-Identifier: GPL-3.0-or-later
// Numbers put together from pre-blended character pictures must be, pixel for pixel, what Qt's
// text drawing gives for the same glyphs at the same places.
#include "live_ui/numbercells.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace monitor {
namespace {

constexpr QSize kLabel(62, 17);  // a value label of the window

// The value font as the window uses it, and each condensed form a long number may take.
std::vector<QFont> fontsInUse() {
    QFont bold = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    bold.setStyleHint(QFont::SansSerif);
    bold.setPointSizeF(8.25);
    bold.setBold(true);
    std::vector<QFont> fonts{bold};
    for (int stretch = 95; stretch >= 60; stretch -= 5) {
        QFont condensed = bold;
        condensed.setStretch(stretch);
        fonts.push_back(condensed);
    }
    return fonts;
}

// Every text of up to three characters of a number, and longer ones drawn at random: each
// character beside every other, and at the places within a pixel that runs of others give.
std::vector<QString> textsToDraw() {
    std::vector<QString> texts;
    const QStringView characters = NumberGlyphs::kCharacters;
    for (const QChar a : characters) {
        texts.emplace_back(a);
        for (const QChar b : characters) {
            texts.push_back(QString(a) + b);
            for (const QChar c : characters) texts.push_back(QString(a) + b + c);
        }
    }
    std::mt19937 random(15);
    std::uniform_int_distribution<qsizetype> length(4, 9);
    std::uniform_int_distribution<qsizetype> character(0, characters.size() - 1);
    for (int k = 0; k < 500; ++k) {
        QString text;
        for (qsizetype n = length(random); n > 0; --n) text.append(characters[character(random)]);
        texts.push_back(text);
    }
    texts.push_back(QStringLiteral("-10886000.123"));  // too wide: does not compose
    return texts;
}

QImage drawnByQt(const NumberGlyphs& glyphs, const NumberCells::Key& key, const QString& text,
                 int left) {
    QImage image(kLabel, key.format);
    image.fill(QColor::fromRgba(key.background));
    QGlyphRun run;
    qreal width = 0.0;
    if (!glyphs.run(text, run, width)) return {};
    QPainter painter(&image);
    painter.setPen(QColor::fromRgba(key.pen));
    painter.drawGlyphRun(QPointF(left, key.textTop), run);
    return image;
}

TEST(NumberCells, SamePixelsAsQtDrawsForEveryCharacterPlaceFontAndColour) {
    const QPalette palette = QGuiApplication::palette();
    const struct {
        QRgb pen;
        QRgb background;
    } colours[] = {
        {palette.color(QPalette::Active, QPalette::WindowText).rgba(),
         palette.color(QPalette::Window).rgba()},
        {palette.color(QPalette::Disabled, QPalette::WindowText).rgba(),
         palette.color(QPalette::Window).rgba()},
        {qRgb(255, 255, 255), qRgb(0, 0, 128)},  // light on dark
    };
    const std::vector<QString> texts = textsToDraw();
    for (const QFont& font : fontsInUse()) {
        const auto glyphs = NumberGlyphs::of(font);
        if (!glyphs->usable()) continue;  // such a font is drawn by Qt
        const int textTop = (kLabel.height() - QFontMetrics(font).height()) / 2;
        for (const auto& colour : colours) {
            const NumberCells::Key key{
                glyphs,          colour.pen, colour.background, QImage::Format_RGB32,
                kLabel.height(), textTop};
            NumberCells cells(key);
            int composed = 0;
            for (const QString& text : texts) {
                for (const int left : {0, 1}) {
                    QImage image(kLabel, key.format);
                    if (!cells.compose(text, left, image)) continue;
                    ++composed;
                    ASSERT_EQ(image, drawnByQt(*glyphs, key, text, left))
                        << qPrintable(text) << " at " << left << ", stretch " << font.stretch()
                        << ", pen " << std::hex << colour.pen;
                }
            }
            // The pictures serve most numbers: at least every single character.
            EXPECT_GE(composed, 2 * static_cast<int>(NumberGlyphs::kCharacters.size()))
                << "stretch " << font.stretch();
        }
    }
}

TEST(NumberCells, TextsTheCellsCannotServe) {
    QFont bold = fontsInUse().front();
    const auto glyphs = NumberGlyphs::of(bold);
    ASSERT_TRUE(glyphs->usable());
    const NumberCells::Key key{
        glyphs, qRgb(0, 0, 0), qRgb(255, 255, 255), QImage::Format_RGB32, kLabel.height(), 2};
    NumberCells cells(key);
    QImage image(kLabel, key.format);
    EXPECT_FALSE(cells.compose(u"n/a", 0, image));            // another character
    EXPECT_FALSE(cells.compose(u"-10886000.123", 0, image));  // wider than the label
    EXPECT_FALSE(cells.compose(u"0", -20, image));            // left of the label
    QImage otherFormat(kLabel, QImage::Format_ARGB32);
    EXPECT_FALSE(cells.compose(u"0", 0, otherFormat));
    EXPECT_TRUE(cells.compose(u"0.000", 1, image));
}

}  // namespace
}  // namespace monitor
