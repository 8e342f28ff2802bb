// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/plotview.h"

#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "plot/export.h"

namespace plot {
namespace {

// A channel of `n` samples every `dt` seconds from t = 0, value f(i).
template <class F>
Channel MakeChannel(const QString& name, const QString& unit, std::size_t n, double dt, F f,
                    std::shared_ptr<SampleBuffer>* buffer = nullptr) {
    auto samples = std::make_shared<SampleBuffer>();
    for (std::size_t i = 0; i < n; ++i) samples->append(static_cast<double>(i) * dt, f(i));
    if (buffer) *buffer = samples;
    Channel channel;
    channel.id = name;
    channel.name = name;
    channel.unit = unit;
    channel.decimals = 1;
    channel.source = samples;
    return channel;
}

// Counts the pixels of `colour` in column x of the image, between rows y0 and y1.
int CountInColumn(const QImage& image, int x, QColor colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) count += image.pixelColor(x, y) == colour;
    return count;
}

// The view drawn into an image of `size`.
QImage Rendered(const PlotView& view, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    view.render(painter, image.rect());
    return image;
}

// Whether column x holds a pixel of a red line, antialiased lines blending into the white.
bool Reddish(const QImage& image, int x) {
    for (int y = 0; y < image.height(); ++y) {
        const QColor p = image.pixelColor(x, y);
        if (p.red() - p.green() > 80 && p.red() - p.blue() > 80) return true;
    }
    return false;
}

int ReddishColumns(const QImage& image) {
    int count = 0;
    for (int x = 0; x < image.width(); ++x) count += Reddish(image, x);
    return count;
}

class PlotViewTest : public testing::Test {
  protected:
    void SetUp() override {
        view.resize(800, 500);
        // Speed ramps 0..99.9 m/s over 100 s at 10 Hz; the voltage is a square wave.
        view.addChannel(0, MakeChannel("Speed", "m/s", 1000, 0.1,
                                       [](std::size_t i) { return static_cast<double>(i) * 0.1; }));
        view.addChannel(1, MakeChannel("Channel 1", "V", 1000, 0.1, [](std::size_t i) {
                            return (i / 100) % 2 == 0 ? 1.0 : 4.0;
                        }));
        view.showAll();
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    [[nodiscard]] double span() const { return view.viewEnd() - view.viewStart(); }
    PlotView view;
};

TEST_F(PlotViewTest, ShowAllCoversTheDataAndHomeRestoresIt) {
    EXPECT_DOUBLE_EQ(view.viewStart(), 0.0);
    EXPECT_DOUBLE_EQ(view.viewEnd(), 99.9);
    view.setViewRange(10, 20);
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QTest::keyClick(&view, Qt::Key_Home);
    EXPECT_DOUBLE_EQ(view.viewStart(), 0.0);
    EXPECT_DOUBLE_EQ(view.viewEnd(), 99.9);
}

TEST_F(PlotViewTest, WheelZoomsRoundTheTimeUnderTheMouse) {
    const double x = view.xOf(25.0);
    QWheelEvent in(QPointF(x, 100), view.mapToGlobal(QPointF(x, 100)), {}, {0, 120}, Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &in);
    EXPECT_NEAR(span(), 99.9 * 0.8, 1e-9);
    EXPECT_NEAR(view.timeAt(x), 25.0, 1e-9);
    QWheelEvent out(QPointF(x, 100), view.mapToGlobal(QPointF(x, 100)), {}, {0, -240}, Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &out);
    EXPECT_NEAR(span(), 99.9 / 0.8, 1e-9);
    EXPECT_NEAR(view.timeAt(x), 25.0, 1e-9);
}

TEST_F(PlotViewTest, DraggingPansAndShiftDragZoomsToTheBand) {
    view.setViewRange(20, 60);
    const int y = 100;
    const int x0 = static_cast<int>(view.xOf(40));
    const int x1 = static_cast<int>(view.xOf(30));
    const double t0 = view.timeAt(x0);
    QTest::mousePress(&view, Qt::LeftButton, {}, {x0, y});
    QTest::mouseMove(&view, {x1, y});
    QTest::mouseRelease(&view, Qt::LeftButton, {}, {x1, y});
    // The time that was under the mouse is under it still.
    EXPECT_NEAR(view.timeAt(x1), t0, 1e-9);
    EXPECT_NEAR(span(), 40.0, 1e-9);
    EXPECT_TRUE(std::isnan(view.cursorTime())) << "a drag is no click";

    const int b0 = static_cast<int>(view.xOf(35));
    const int b1 = static_cast<int>(view.xOf(45));
    const double expected0 = view.timeAt(b0);
    const double expected1 = view.timeAt(b1);
    QTest::mousePress(&view, Qt::LeftButton, Qt::ShiftModifier, {b1, y});
    QTest::mouseMove(&view, {b0, y + 50});
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::ShiftModifier, {b0, y + 50});
    EXPECT_NEAR(view.viewStart(), expected0, 1e-9);
    EXPECT_NEAR(view.viewEnd(), expected1, 1e-9);
}

TEST_F(PlotViewTest, ArrowKeysPanAndZoom) {
    view.setViewRange(20, 60);
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_NEAR(view.viewStart(), 24.0, 1e-9);
    QTest::keyClick(&view, Qt::Key_Left);
    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_NEAR(view.viewStart(), 16.0, 1e-9);
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_NEAR(span(), 32.0, 1e-9);
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_NEAR(span(), 40.0, 1e-9);
}

TEST_F(PlotViewTest, ClickPlacesTheCursorAndEveryChannelIsReadOut) {
    QSignalSpy moved(&view, &PlotView::cursorTimeChanged);
    const int x = static_cast<int>(view.xOf(12.34));
    QTest::mouseClick(&view, Qt::LeftButton, {}, {x, 300});
    ASSERT_EQ(moved.count(), 1);
    const double t = view.cursorTime();
    EXPECT_NEAR(t, 12.34, span() / 700);
    EXPECT_EQ(moved.front().front().toDouble(), t);

    const auto rows = view.readout();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "Speed");
    EXPECT_EQ(rows[0].pane, 0);
    // The last sample at or before the cursor: 0.1 s samples, value = its time.
    EXPECT_DOUBLE_EQ(rows[0].value, std::floor(t * 10.0 + 1e-9) * 0.1);
    EXPECT_EQ(rows[0].text, QString::number(rows[0].value, 'f', 1));
    EXPECT_EQ(rows[1].pane, 1);
    EXPECT_EQ(rows[1].text, "4.0");  // 10..20 s: high
    EXPECT_FALSE(view.cursorTimeText().isEmpty());

    view.setCursorTime(-5.0);  // before the first sample: nothing to read
    for (const auto& row : view.readout()) {
        EXPECT_FALSE(row.valid);
        EXPECT_EQ(row.text, "-");
    }

    // A missing value (NaN: a lap time before the first beacon) reads as nothing, not "nan".
    view.addChannel(2, MakeChannel("Lap Time", "s", 3, 10.0,
                                   [](std::size_t i) { return i == 1 ? std::nan("") : 60.0; }));
    view.setCursorTime(15.0);
    const auto gap = view.readout();
    ASSERT_EQ(gap.size(), 3u);
    EXPECT_FALSE(gap[2].valid);
    EXPECT_EQ(gap[2].text, "-");
    EXPECT_EQ(gap[1].text, "4.0");
}

// Ctrl+click places the second cursor and leaves the first; Ctrl+drag places both at the ends of
// the range, the view unmoved; Escape takes the second one away.
TEST_F(PlotViewTest, CtrlClickAndCtrlDragPlaceTheSecondCursor) {
    const double t0 = view.viewStart();
    const double t1 = view.viewEnd();
    const int y = 300;
    view.setCursorTime(10.0);
    QTest::mouseClick(&view, Qt::LeftButton, Qt::ControlModifier,
                      {static_cast<int>(view.xOf(40.0)), y});
    EXPECT_EQ(view.cursorTime(), 10.0);
    EXPECT_NEAR(view.secondCursorTime(), 40.0, span() / 700);

    QSignalSpy second(&view, &PlotView::secondCursorTimeChanged);
    const int a = static_cast<int>(view.xOf(60.0));
    const int b = static_cast<int>(view.xOf(30.0));
    QTest::mousePress(&view, Qt::LeftButton, Qt::ControlModifier, {a, y});
    QTest::mouseMove(&view, {b, y});
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::ControlModifier, {b, y});
    EXPECT_NEAR(view.cursorTime(), 60.0, span() / 700);
    EXPECT_NEAR(view.secondCursorTime(), 30.0, span() / 700);
    EXPECT_EQ(second.count(), 1);
    EXPECT_EQ(view.viewStart(), t0);  // not a pan
    EXPECT_EQ(view.viewEnd(), t1);

    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.hasSecondCursor());
    EXPECT_TRUE(view.hasCursor());
}

TEST_F(PlotViewTest, ValueAxisLabelsTheCursorAsANumber) {
    view.setCursorTime(75.5);
    EXPECT_EQ(view.cursorTimeText(), "1:15.500");  // time: m:ss, to the millisecond at any zoom
    view.setXAxis("Distance", "m");
    EXPECT_FALSE(view.timeAxis());
    EXPECT_EQ(view.cursorTimeText(), "75.5");
    QImage image(view.size(), QImage::Format_ARGB32);
    QPainter painter(&image);
    view.render(painter, image.rect());  // value ticks and the caption draw without a fault
    painter.end();
    view.setXAxis({}, {});
    EXPECT_TRUE(view.timeAxis());
}

TEST_F(PlotViewTest, DroppedChannelNamesItsPane) {
    QSignalSpy dropped(&view, &PlotView::channelDropped);
    const auto drop = [&](int y) {
        QMimeData mime;
        mime.setData(kQuantityMimeType, "Channel 7");
        QDragEnterEvent enter({400, y}, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(&view, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(400, y), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(&view, &event);
    };
    drop(30);
    drop(view.height() - 2);  // on the time axis, below the last pane: a new pane
    ASSERT_EQ(dropped.count(), 2);
    EXPECT_EQ(dropped[0][0].toString(), "Channel 7");
    EXPECT_EQ(dropped[0][1].toInt(), 0);
    EXPECT_EQ(dropped[1][1].toInt(), -1);

    QMimeData other;
    other.setText("Channel 7");
    QDragEnterEvent enter({400, 30}, Qt::CopyAction, &other, Qt::LeftButton, {});
    QApplication::sendEvent(&view, &enter);
    EXPECT_FALSE(enter.isAccepted()) << "plain text is no channel";
}

TEST_F(PlotViewTest, PanesAddRemoveAndReorder) {
    const int third =
        view.addChannel(2, MakeChannel("Rpm", "Hz", 10, 1, [](std::size_t) { return 1.0; }));
    EXPECT_EQ(third, 2);
    view.addChannel(2, MakeChannel("Rpm 2", "Hz", 10, 1, [](std::size_t) { return 1.0; }));
    EXPECT_NE(view.channels(2)[0].colour, view.channels(2)[1].colour);
    view.movePane(2, 0);
    EXPECT_EQ(view.channels(0)[0].name, "Rpm");
    EXPECT_EQ(view.channels(1)[0].name, "Speed");
    EXPECT_TRUE(view.removeChannel(0, "Rpm"));
    EXPECT_FALSE(view.removeChannel(0, "Rpm"));
    view.removePane(1);
    ASSERT_EQ(view.paneCount(), 2);
    EXPECT_EQ(view.channels(1)[0].name, "Channel 1");
    EXPECT_EQ(view.addChannel(5, MakeChannel("x", "", 1, 1, [](std::size_t) { return 0.0; })), -1);
}

// Panes at their least height keep a value axis: some label text left of every pane, whatever
// the range of its values.
TEST(PlotViewRender, EveryPaneAtItsLeastHeightHasAValueAxis) {
    PlotView view;
    const double ranges[][2] = {{0.0, 1.3},     {12.7, 14.1}, {-2.9, 2.7},
                                {0.0, 8400.0},  {96.0, 97.2}, {0.51, 0.53},
                                {-180.0, 95.0}, {3.98, 4.16}, {0.0, 100.0}};
    for (const auto& range : ranges) {
        const double low = range[0];
        const double high = range[1];
        view.addChannel(
            view.paneCount(), MakeChannel("x", "u", 200, 0.5, [low, high](std::size_t i) {
                return low + (high - low) * (0.5 + 0.5 * std::sin(static_cast<double>(i) * 0.05));
            }));
    }
    view.showAll();
    ASSERT_GE(view.minimumHeightForPanes(), 9 * view.minimumPaneHeight());
    view.resize(800, view.minimumHeightForPanes());
    const QImage image = Rendered(view, view.size());
    const int fontHeight = QFontMetrics(view.font()).height();
    const int labelsLeft = fontHeight + 8;  // right of the rotated unit title
    const int labelsRight = static_cast<int>(view.xOf(view.viewStart())) - 7;  // left of the ticks
    std::vector<int> dark(9, 0);
    for (int y = 0; y < image.height(); ++y) {
        const int pane = view.paneAt(y);
        if (pane < 0) continue;
        for (int x = labelsLeft; x < labelsRight; ++x) {
            dark[static_cast<std::size_t>(pane)] += image.pixelColor(x, y).lightness() < 128;
        }
    }
    for (int pane = 0; pane < 9; ++pane) {
        EXPECT_GT(dark[static_cast<std::size_t>(pane)], 5) << "pane " << pane << " has no labels";
    }
}

// The columns' spans are filled as rectangles on raster devices; they must light exactly the
// pixels the 1-pixel lines over them did, wherever the span ends fall in a pixel, under a
// translated painter and a clip that cuts pixels.
TEST(PlotViewRender, ColumnSpansFilledLightTheSamePixelsAsLines) {
    struct Case {
        const char* what;
        std::vector<ColumnSpan> spans;
    };
    std::vector<Case> cases = {
        {"ends inside pixels", {{10.5, 3.2, 17.9}, {11.5, 17.9, 18.4}, {12.5, 0.5, 1.0}}},
        {"ends on pixel edges", {{4.0, 2.0, 9.0}, {5.0, 9.0, 9.5}, {6.25, 2.75, 3.25}}},
        {"flat runs merged", {{20.5, 5.2, 5.7}, {21.5, 5.3, 5.8}, {22.5, 5.1, 5.6}}},
        {"cut by the clip", {{1.5, -4.0, 3.0}, {38.5, 30.0, 60.0}, {60.5, 2.0, 3.0}}},
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<double> y(-2.0, 42.0);
    std::uniform_real_distribution<double> length(0.5, 12.0);
    Case noisy{"noisy columns", {}};
    for (int c = 0; c < 45; ++c) {
        const double top = y(random);
        noisy.spans.push_back({3.37 + c, top, top + length(random)});
    }
    cases.push_back(noisy);
    for (const QPoint offset : {QPoint(0, 0), QPoint(3, -2)}) {
        for (const Case& c : cases) {
            // Two traces over each other, the second half translucent, lines between them:
            // drawn as 1-pixel lines, filled as rectangles, and through a layer (which writes
            // the opaque one's pixels itself and leaves the translucent one to the painter, in
            // order).
            const QColor colours[] = {Qt::blue, QColor(255, 0, 0, 128)};
            std::vector<ColumnSpan> shifted = c.spans;
            for (ColumnSpan& span : shifted) {
                span.top += 1.3;
                span.bottom += 1.3;
            }
            const std::vector<ColumnSpan>* traces[] = {&c.spans, &shifted};
            // Between the traces, a long line and a short one (as at the view's edge), green.
            const QLineF between[] = {{0.0, 0.0, 49.0, 39.0}, {30.5, 10.2, 34.9, 12.7}};
            const auto drawBetween = [&](QPainter& painter, const QLineF* only = nullptr) {
                painter.save();
                painter.setPen(QPen(Qt::green, 1.0));
                for (const QLineF& line : between) {
                    if (only == nullptr || only == &line) painter.drawLine(line);
                }
                painter.restore();
            };
            QImage lines(50, 40, QImage::Format_RGB32);
            lines.fill(Qt::white);
            QImage fills = lines;
            QImage layered = lines;
            const QRectF clip(2.3, 1.6, 40.4, 35.7);
            {
                QPainter painter(&lines);
                painter.translate(offset);
                painter.setClipRect(clip);
                for (int t = 0; t < 2; ++t) {
                    painter.setPen(QPen(colours[t], 1.0));
                    for (const ColumnSpan& span : *traces[t])
                        painter.drawLine(QPointF(span.x, span.top), QPointF(span.x, span.bottom));
                    if (t == 0) drawBetween(painter);
                }
            }
            {
                QPainter painter(&fills);
                painter.translate(offset);
                painter.setClipRect(clip);
                for (int t = 0; t < 2; ++t) {
                    DrawColumnSpans(painter, *traces[t], colours[t]);
                    if (t == 0) drawBetween(painter);
                }
            }
            {
                QPainter painter(&layered);
                painter.translate(offset);
                painter.setClipRect(clip);
                SpanLayer layer(painter, clip);
                for (int t = 0; t < 2; ++t) {
                    layer.add(*traces[t], colours[t]);
                    if (t != 0) continue;
                    // Lines drawn between the traces: what the layer holds under each first.
                    for (const QLineF& line : between) {
                        layer.flush(QRectF(line.p1(), line.p2()).normalized());
                        drawBetween(painter, &line);
                    }
                }
            }
            for (const QImage* image : {&fills, &layered}) {
                int differ = 0;
                for (int py = 0; py < lines.height(); ++py)
                    for (int px = 0; px < lines.width(); ++px)
                        differ += lines.pixel(px, py) != image->pixel(px, py);
                EXPECT_EQ(differ, 0) << c.what << " at offset " << offset.x() << "," << offset.y()
                                     << (image == &fills ? ", filled" : ", layered");
            }
        }
    }
    EXPECT_EQ(ColumnSpanPixels(cases[2].spans), std::vector<QRect>{QRect(20, 5, 3, 1)});
    // No pixel is filled twice, or a translucent colour would show the seams.
    for (const Case& c : cases) {
        const std::vector<QRect> rects = ColumnSpanPixels(c.spans);
        QRegion region;
        long area = 0;
        for (const QRect& r : rects) {
            region += r;
            area += static_cast<long>(r.width()) * r.height();
        }
        long covered = 0;
        for (const QRect& r : region) covered += static_cast<long>(r.width()) * r.height();
        EXPECT_EQ(area, covered) << c.what;
    }
}

TEST(PlotViewRender, ARedrawDrawsWhatAFreshViewDraws) {
    // The panes' span layer is kept between redraws: nothing of an earlier redraw (another
    // range, another size) may show in the next.
    const auto make = [] {
        auto view = std::make_unique<PlotView>();
        for (int c = 0; c < 3; ++c) {
            view->addChannel(
                c % 2,
                MakeChannel(QStringLiteral("C%1").arg(c), "V", 200000, 0.001, [c](std::size_t i) {
                    return std::sin(0.0007 * static_cast<double>(i) * (c + 1)) +
                           0.2 * static_cast<double>((i * 7919) % 13);
                }));
        }
        return view;
    };
    const auto used = make();
    used->setViewRange(0.0, 200.0);
    (void)Rendered(*used, {900, 500});
    used->setViewRange(40.0, 90.0);
    const QImage fresh = [&] {
        const auto view = make();
        view->setViewRange(40.0, 90.0);
        return Rendered(*view, {800, 400});
    }();
    EXPECT_EQ(Rendered(*used, {800, 400}), fresh);
}

TEST(PlotViewRender, OneSampleSpikeInAMillionStaysVisible) {
    // The whole series is drawn one pixel column per ~1300 samples; the one high sample must
    // still reach the top of the pane and its neighbours the bottom. The axis takes in every
    // value (a lone outlier is left out of it by default).
    PlotView view;
    view.allValuesAction()->setChecked(true);
    view.resize(900, 400);
    const std::size_t n = 1'000'000;
    const std::size_t spike = 612'345;
    Channel channel =
        MakeChannel("Spike", "V", n, 0.001, [&](std::size_t i) { return i == spike ? 10.0 : 0.0; });
    channel.colour = QColor(255, 0, 0);
    view.addChannel(0, channel);
    view.showAll();
    QImage image(900, 400, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        view.render(painter, image.rect());
    }
    int columnsWithRed = 0;
    int tallest = 0;
    int tallestX = -1;
    for (int x = 0; x < image.width(); ++x) {
        const int red = CountInColumn(image, x, QColor(255, 0, 0));
        columnsWithRed += red > 0;
        if (red > tallest) {
            tallest = red;
            tallestX = x;
        }
    }
    EXPECT_GT(columnsWithRed, 700) << "the flat line is drawn across the pane";
    EXPECT_GT(tallest, 250) << "the spike spans the pane's height";
    EXPECT_NEAR(view.timeAt(tallestX), 612.345, 2 * 1000.0 / 700);
}

TEST(PlotViewRender, ALineAcrossAViewWithoutSamplesIsOnItsAxis) {
    // Zoomed in between two samples (a 1 Hz channel over 0.2 s), or with one sample in view:
    // the line joining the samples either side crosses the pane and the value axis takes it in.
    struct Case {
        double t0, t1;
    } const cases[] = {{0.4, 0.6}, {0.9, 1.3}};
    for (const Case& c : cases) {
        PlotView view;
        view.resize(800, 300);
        Channel channel = MakeChannel("Speed", "m/s", 3, 1.0, [](std::size_t i) {
            return 50.0 + 10.0 * static_cast<double>(i);
        });
        channel.colour = QColor(255, 0, 0);
        view.addChannel(0, channel);
        view.setViewRange(c.t0, c.t1);
        EXPECT_GT(ReddishColumns(Rendered(view, {800, 300})), 500) << c.t0 << " to " << c.t1;
    }
}

TEST(PlotViewRender, MissingValuesBreakTheLineAndTheRestIsDrawn) {
    // NaN is a missing value (a lap time before the first beacon): the line has a gap there,
    // drawn sample by sample (zoomed in) and per pixel column alike.
    struct Case {
        std::size_t n;
        double dt;
        std::size_t gapFrom, gapTo;  // samples [gapFrom, gapTo) are NaN, besides the first two
    } const cases[] = {{20, 1.0, 9, 11}, {100000, 0.001, 50000, 53000}};
    for (const Case& c : cases) {
        PlotView view;
        view.resize(800, 300);
        Channel channel = MakeChannel("Lap Time", "s", c.n, c.dt, [&](std::size_t i) {
            const bool missing = i < 2 || (i >= c.gapFrom && i < c.gapTo);
            return missing ? std::nan("") : 60.0 + static_cast<double>(i % 5);
        });
        channel.colour = QColor(255, 0, 0);
        view.addChannel(0, channel);
        view.showAll();
        const QImage image = Rendered(view, {800, 300});
        EXPECT_GT(ReddishColumns(image), 450) << c.n;  // of about 690
        const double middle = (static_cast<double>(c.gapFrom + c.gapTo) - 1.0) / 2.0 * c.dt;
        EXPECT_FALSE(Reddish(image, static_cast<int>(std::lround(view.xOf(middle))))) << c.n;
    }
}

TEST(PlotViewRender, ReplacedSamplesReachTheCachedPicture) {
    // The window draws from a cached picture and per-series pyramids: samples replaced in the
    // source (same count, new values) must show after dataChanged(), not the old trace.
    PlotView view;
    view.allValuesAction()->setChecked(true);
    view.resize(800, 300);
    std::shared_ptr<SampleBuffer> buffer;
    Channel channel = MakeChannel(
        "Level", "V", 100000, 0.001, [](std::size_t) { return 0.0; }, &buffer);
    channel.colour = QColor(255, 0, 0);
    view.addChannel(0, channel);
    view.addChannel(
        0, MakeChannel("Other", "V", 2, 100.0, [](std::size_t i) { return i == 0 ? -1.0 : 11.0; }));
    view.showAll();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const auto tallestRed = [&] {
        const QImage image = view.grab().toImage();
        int tallest = 0;
        for (int x = 0; x < image.width(); ++x)
            tallest = std::max(tallest, CountInColumn(image, x, QColor(255, 0, 0)));
        return tallest;
    };
    EXPECT_LT(tallestRed(), 10);
    EXPECT_LT(tallestRed(), 10);  // now drawn from the cache
    buffer->clear();
    for (std::size_t i = 0; i < 100000; ++i)
        buffer->append(static_cast<double>(i) * 0.001, i == 50000 ? 10.0 : 0.0);
    view.dataChanged();
    EXPECT_GT(tallestRed(), 150) << "the spike of the new samples is drawn";
}

TEST(PlotViewRender, LiveWindowFollowsNewSamplesUntilTheUserMoves) {
    PlotView view;
    view.resize(600, 300);
    std::shared_ptr<SampleBuffer> buffer;
    view.addChannel(0, MakeChannel(
                           "Speed", "m/s", 0, 0.02, [](std::size_t) { return 0.0; }, &buffer));
    view.setLiveWindow(60.0);
    for (int i = 0; i <= 100 * 50; ++i) buffer->append(i * 0.02, std::sin(i * 0.01));
    buffer->dropBefore(40.0);
    view.dataChanged();
    EXPECT_DOUBLE_EQ(view.viewEnd(), 100.0);
    EXPECT_DOUBLE_EQ(view.viewStart(), 40.0);
    view.pan(-0.5);
    EXPECT_FALSE(view.following());
    buffer->append(101.0, 1.0);
    view.dataChanged();
    EXPECT_DOUBLE_EQ(view.viewEnd(), 70.0);
    view.showAll();
    EXPECT_TRUE(view.following());
    EXPECT_DOUBLE_EQ(view.viewEnd(), 101.0);
    EXPECT_DOUBLE_EQ(view.viewStart(), 41.0);
}

TEST(PlotViewRender, ExportsPngAndSvgAndFailsWithTheFileNamed) {
    PlotView view;
    view.addChannel(0, MakeChannel("Speed", "m/s", 100, 1,
                                   [](std::size_t i) { return static_cast<double>(i); }));
    view.showAll();
    QTemporaryDir dir;
    const QString png = dir.filePath("plot.png");
    ASSERT_TRUE(ExportPng(view, png, {640, 360}).ok);
    QImage read(png);
    EXPECT_EQ(read.size(), QSize(640, 360));
    const QString svg = dir.filePath("plot.svg");
    ASSERT_TRUE(ExportSvg(view, svg, {640, 360}).ok);
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("<svg"));
    EXPECT_TRUE(text.contains("Speed [m/s]"));

    const QString missing = dir.filePath("no/such/folder/plot.png");
    const ExportResult failed = ExportPng(view, missing, {640, 360});
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.error.contains(missing)) << failed.error.toStdString();
}

}  // namespace
}  // namespace plot
