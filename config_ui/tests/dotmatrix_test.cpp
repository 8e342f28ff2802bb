// SPDX-License-Identifier: GPL-3.0-or-later
// The unit's dot-matrix look: glyphs and the label that draws them.

#include <gtest/gtest.h>

#include <QImage>
#include <set>

#include "dotmatrixfont.h"
#include "dotmatrixlabel.h"

namespace {

int LitDots(const dotmatrix::Glyph& glyph) {
    int lit = 0;
    for (int row = 0; row < dotmatrix::kGlyphRows; ++row) {
        for (int column = 0; column < dotmatrix::kGlyphColumns; ++column) {
            lit += dotmatrix::DotLit(glyph, column, row) ? 1 : 0;
        }
    }
    return lit;
}

TEST(DotMatrixTest, EveryPrintableCharacterHasItsOwnGlyph) {
    std::set<dotmatrix::Glyph> seen;
    for (int code = 32; code <= 126; ++code) {
        const dotmatrix::Glyph glyph = dotmatrix::GlyphFor(static_cast<char>(code));
        EXPECT_TRUE(seen.insert(glyph).second)
            << "glyph of '" << static_cast<char>(code) << "' repeats another";
        if (code != ' ') {
            EXPECT_GT(LitDots(glyph), 0) << static_cast<char>(code);
        }
    }
    EXPECT_EQ(LitDots(dotmatrix::GlyphFor(' ')), 0);
    // "$" is a solid bar segment; the letters keep to the 5 x 7 cell.
    EXPECT_EQ(LitDots(dotmatrix::GlyphFor('$')), 35);
    EXPECT_EQ(LitDots(dotmatrix::GlyphFor('\x7f')), 5 + 5 + 2 * 5);  // hollow box
}

TEST(DotMatrixTest, LabelDrawsBarsAsSolidCellsAndKeepsItsText) {
    if (DotMatrixLabel::unitFontInstalled()) {
        GTEST_SKIP() << "the unit's font is installed; it draws the text";
    }
    DotMatrixLabel label(14.25);
    label.resize(240, 16);  // 20 cells of 12 x 16 pixels: a dot pitch of 2
    label.setDotColours(Qt::black, Qt::transparent);
    label.setText(QStringLiteral("$ $"));
    QImage image(label.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    label.render(&image);
    EXPECT_EQ(label.text(), "$ $");

    auto darkInCell = [&](int cell) {
        int dark = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = cell * 12; x < cell * 12 + 12; ++x) {
                dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
            }
        }
        return dark;
    };
    EXPECT_GT(darkInCell(0), 60);  // 35 dots of about 1.6 x 1.6 pixels
    EXPECT_EQ(darkInCell(1), 0);
    EXPECT_EQ(darkInCell(2), darkInCell(0));
}

}  // namespace
