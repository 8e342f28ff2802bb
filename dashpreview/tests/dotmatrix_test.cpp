// SPDX-License-Identifier: GPL-3.0-or-later
// The unit's dot-matrix look: glyphs and the label that draws them.

#include <gtest/gtest.h>

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRandomGenerator>
#include <set>

#include "dashpreview/dotmatrixfont.h"
#include "dashpreview/dotmatrixlabel.h"

namespace {

using dashpreview::DotMatrixLabel;

// Checks the glyph table and the label that draws from it: printable characters have distinct
// glyphs, bars fill their cells, and blending dots straight into an image gives the same pixels as
// drawing them with the painter. Counting the lit dots of a glyph lets the first test compare
// plain numbers. The two drawing tests work on images in memory and are skipped where the unit's
// font is installed, since no dots are drawn then.
int LitDots(const dashpreview::Glyph& glyph) {
    int lit = 0;
    for (int row = 0; row < dashpreview::kGlyphRows; ++row) {
        for (int column = 0; column < dashpreview::kGlyphColumns; ++column) {
            lit += dashpreview::DotLit(glyph, column, row) ? 1 : 0;
        }
    }
    return lit;
}

TEST(DotMatrixTest, EveryPrintableCharacterHasItsOwnGlyph) {
    std::set<dashpreview::Glyph> seen;
    for (int code = 32; code <= 126; ++code) {
        const dashpreview::Glyph glyph = dashpreview::GlyphFor(static_cast<char>(code));
        // insert() reports false in `second` when an equal glyph is already in the set, so the
        // message names the later character of the pair.
        EXPECT_TRUE(seen.insert(glyph).second)
            << "glyph of '" << static_cast<char>(code) << "' repeats another";
        if (code != ' ') {
            EXPECT_GT(LitDots(glyph), 0) << static_cast<char>(code);
        }
    }
    EXPECT_EQ(LitDots(dashpreview::GlyphFor(' ')), 0);
    // "$" is a solid bar segment; the letters keep to the 5 x 7 cell.
    EXPECT_EQ(LitDots(dashpreview::GlyphFor('$')), 35);
    // The top and bottom rows give 5 dots each and the two sides 5 more each in the rows between,
    // 20 in all. This code lies just past the range of the loop above.
    EXPECT_EQ(LitDots(dashpreview::GlyphFor('\x7f')), 5 + 5 + 2 * 5);  // hollow box
}

TEST(DotMatrixTest, LabelDrawsBarsAsSolidCellsAndKeepsItsText) {
    if (DotMatrixLabel::unitFontInstalled()) {
        GTEST_SKIP() << "the unit's font is installed; it draws the text";
    }
    DotMatrixLabel label(14.25);
    label.resize(240, 16);  // 20 cells of 12 x 16 pixels: a dot pitch of 2
    // Unlit dots are transparent, so the white background stays and only lit dots count as dark
    // below.
    label.setDotColours(Qt::black, Qt::transparent);
    label.setText(QStringLiteral("$ $"));
    QImage image(label.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    label.render(&image);
    EXPECT_EQ(label.text(), "$ $");

    // Counts the pixels of one character cell that are darker than mid-grey; cell 2 covers x from
    // 24 to 35. Edge pixels that a dot covers only slightly stay light and are not counted.
    auto darkInCell = [&](int cell) {
        int dark = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = cell * 12; x < cell * 12 + 12; ++x) {
                dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
            }
        }
        return dark;
    };
    // The dots cover about 35 x 2.56 = 90 of the cell's 192 pixels; the bound of 60 leaves room
    // for edge pixels that come out too light.
    EXPECT_GT(darkInCell(0), 60);  // 35 dots of about 1.6 x 1.6 pixels
    EXPECT_EQ(darkInCell(1), 0);
    // Cells are a whole number of pixels wide, so the dots of both bars start at the same
    // fractions of a pixel and the counts must match exactly.
    EXPECT_EQ(darkInCell(2), darkInCell(0));
}

// Dots blended straight into the image must give the painter's pixels exactly, wherever the
// label lies (the fraction of a pixel where each dot starts changes its edges), on any
// background, and where the window's edge cuts the label (the right-hand labels of the
// quadrant window reach past it).
TEST(DotMatrixTest, DotsBlendedIntoTheImageGiveThePaintersPixels) {
    if (DotMatrixLabel::unitFontInstalled()) {
        GTEST_SKIP() << "the unit's font is installed; it draws the text";
    }
    struct Case {
        const char* what;
        QSize size;
        QPoint place;  // of the label's top left in the image
        QRect clip;    // the painter's system clip; empty: none
    };
    // The clips cut the labels in different ways: the right-hand label spans 305 pixels but its
    // clip only 296, so its last 9 columns must stay untouched, while the odd-sized one loses
    // pixels on all four sides.
    const Case cases[] = {
        {"quadrant window, left labels", {305, 17}, {32, 32}, {32, 32, 305, 17}},
        {"quadrant window, right labels", {305, 17}, {336, 112}, {336, 112, 296, 17}},
        {"dashboard panel", {353, 33}, {136, 80}, {136, 80, 353, 33}},
        {"whole image, no clip", {240, 16}, {3, 5}, {}},
        {"odd size, cut at both sides", {157, 23}, {11, 7}, {20, 9, 100, 15}},
        {"large dots (runs of whole pixels)", {840, 64}, {5, 90}, {}},
    };
    struct Colours {
        QColor lit;
        QColor dark;
    };
    // The last pair has a translucent lit colour and an almost invisible dark one (alpha 3), where
    // a difference in rounding between the two ways of blending would show.
    const Colours colours[] = {{QColor(0x1a, 0x1a, 0x1a), QColor(0, 0, 0, 22)},
                               {QColor(0x12, 0x24, 0x10), QColor(0x12, 0x30, 0x10, 26)},
                               {QColor(200, 40, 90, 180), QColor(255, 255, 255, 3)}};
    const QString lines[] = {QStringLiteral("RPM $$$$$$$ 00000"),
                             QStringLiteral("!\"#%&'()*+,-./0123456789"), QStringLiteral("~x")};

    // The fixed seed gives the same background in every run, so a failure can be repeated.
    QRandomGenerator noise(15);
    for (const QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        // Large enough for every case: the widest label ends at 5 + 840 = 845 and the lowest at 90
        // + 64 = 154.
        QImage background(860, 160, format);
        for (int y = 0; y < background.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(background.scanLine(y));
            for (int x = 0; x < background.width(); ++x) {
                const QRgb pixel = noise.generate();
                // Each format has its own rule for valid pixels: RGB32 wants the alpha byte at
                // 0xff, and the premultiplied one wants no colour component above its alpha.
                row[x] = format == QImage::Format_RGB32 ? pixel | 0xff000000U : qPremultiply(pixel);
            }
        }
        for (const Case& c : cases) {
            for (const Colours& colour : colours) {
                for (const QString& line : lines) {
                    SCOPED_TRACE(::testing::Message()
                                 << c.what << ", format " << format << ", lit "
                                 << qPrintable(colour.lit.name(QColor::HexArgb)) << ", \""
                                 << qPrintable(line) << "\"");
                    auto draw = [&](bool direct) {
                        QImage image = background.copy();
                        if (!c.clip.isEmpty()) {
                            // Set on the image's paint engine before the painter begins, and in
                            // coordinates of the image, not of the translated label.
                            image.paintEngine()->setSystemClip(QRegion(c.clip));
                        }
                        QPainter painter(&image);
                        painter.translate(c.place);
                        const bool blended = DotMatrixLabel::paintDots(
                            painter, c.size, line, colour.lit, colour.dark, direct);
                        // Ended before the image is copied into the result, so that no painter is
                        // still active on it.
                        painter.end();
                        return std::pair{image, blended};
                    };
                    const auto [direct, blended] = draw(true);
                    const auto [reference, painted] = draw(false);
                    // The returned flag tells which way was taken. Without these two checks, a
                    // direct call that fell back to the painter would compare the painter with
                    // itself and pass.
                    EXPECT_TRUE(blended);
                    EXPECT_FALSE(painted);
                    EXPECT_TRUE(direct == reference);
                    // Guards against both ways drawing nothing, which would also make them equal.
                    EXPECT_FALSE(direct == background);
                }
            }
        }
    }
}

}  // namespace
