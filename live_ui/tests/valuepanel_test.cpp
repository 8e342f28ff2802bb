// SPDX-License-Identifier: GPL-3.0-or-later
// The frames draw their value labels' texts: the pixels must be those a plain label draws.
#include "live_ui/valuepanel.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QImage>
#include <QScreen>

#include <gtest/gtest.h>

namespace monitor {
namespace {

QImage pixels(QWidget& widget, const QRect& area) {
    return widget.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(ValuePanel, ValuesLookAsPlainLabelsDrawThem) {
    QFont bold = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    bold.setPointSizeF(8.25);
    bold.setBold(true);
    QFont condensed = bold;
    condensed.setStretch(70);
    const QRect place(12, 24, 62, 17);  // below the caption
    const char* const texts[] = {"n/a",   "0.000",      "-1.250",          "1",
                                 "57",    "-0.9990000", "4000000.010",     "-.-",
                                 "12.5x", "",           "-10886000.123456"};  // the last is cut
    for (const QFont& font : {bold, condensed}) {
        for (const char* text : texts) {
            CaptionedFrame frame(QStringLiteral("Values"), nullptr);
            frame.setGeometry(0, 0, 100, 50);
            auto* value = new ValueLabel(QStringLiteral("n/a"), place, &frame);
            value->setValue(QString::fromLatin1(text), font);

            QWidget plain;
            plain.setGeometry(0, 0, 100, 50);
            plain.setAutoFillBackground(true);
            QLabel label(QString::fromLatin1(text), &plain);
            label.setFont(font);
            label.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            label.setGeometry(place);

            EXPECT_EQ(pixels(frame, place), pixels(plain, place))
                << text << " stretch " << font.stretch();
            EXPECT_EQ(value->text(), QString::fromLatin1(text));
            EXPECT_EQ(value->font(), font);
        }
    }
}

// A number's width from its glyphs' advances is the width QFontMetrics measures, in the value
// font and each condensed form of it, where the font's glyphs are usable.
TEST(ValuePanel, NumberWidthsAsFontMetricsMeasureThem) {
    QFont bold = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    bold.setPointSizeF(8.25);
    bold.setBold(true);
    const char* const texts[] = {
        "0",           "-1.250", "4000000.010", "-0.9990000", "-10886000.123", "1111111111.111",
        "88888888.88", "-.-"};
    for (int stretch = 100; stretch >= 60; stretch -= 5) {
        QFont font = bold;
        if (stretch < 100) font.setStretch(stretch);
        const auto glyphs = NumberGlyphs::of(font);
        if (!glyphs->usable()) continue;
        for (const char* text : texts) {
            qreal width = 0.0;
            ASSERT_TRUE(glyphs->width(QString::fromLatin1(text), width));
            EXPECT_EQ(qRound(width),
                      QFontMetrics(font).horizontalAdvance(QString::fromLatin1(text)))
                << text << " stretch " << stretch;
        }
    }
}

// What the window shows after values changed tick by tick (each change redrawn where it is) is
// what a fresh drawing of the frame gives.
TEST(ValuePanel, ChangedValuesOnScreenAsAFreshDrawing) {
    CaptionedFrame frame(QStringLiteral("Values"), nullptr);
    frame.setGeometry(0, 0, 100, 70);
    const QRect place(12, 24, 62, 17);
    auto* value = new ValueLabel(QStringLiteral("n/a"), place, &frame);
    auto* below = new ValueLabel(QStringLiteral("n/a"), place.translated(0, 16), &frame);
    frame.show();
    const auto shown = [&] {
        QCoreApplication::processEvents();
        return frame.screen()
            ->grabWindow(frame.winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const QFont font = value->font();
    QFont narrow = font;
    narrow.setStretch(60);
    const struct {
        const char* upper;
        const char* lower;
        const QFont& font;
    } ticks[] = {{"888.888", "1.000", font},
                 {"1", "-888.888", font},
                 {"-10886000.123", "0.000", narrow},
                 {"0.000", "n/a", font}};
    for (const auto& tick : ticks) {
        value->setValue(QString::fromLatin1(tick.upper), tick.font);
        below->setValue(QString::fromLatin1(tick.lower), font);
        EXPECT_EQ(shown(), pixels(frame, frame.rect())) << tick.upper << " " << tick.lower;
    }
}

}  // namespace
}  // namespace monitor
