// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/plotview.h"

#include <QDragEnterEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <deque>
#include <variant>

#include "plot/robustrange.h"
#include "plot/ticks.h"

namespace plot {

// Draws stacked panes of time series over one shared x range and turns mouse, wheel, key and drop
// input into view, cursor and drop changes. paintEvent() lets reduce() turn samples into pixel
// geometry with value axes, which drawStatic() paints into a cached pixmap; drawOverlay() then
// adds legend, cursors and drag bands on top. invalidate() marks that pixmap stale, while overlay
// changes need update() alone. render() runs the same steps on a foreign painter without the
// cache. Min/max pyramids are kept per sample source, shared by the panes, and must be dropped
// when the last channel using a source goes.
struct PlotView::PyramidCache {
    std::uint64_t generation = 0;
    MinMaxPyramid<double> doubles;
    MinMaxPyramid<float> floats;
};

// Derived afresh from the target rectangle and the font metrics. Painting and mouse handling both
// go through layout(), so a position under the mouse maps to the time drawn there.
struct PlotView::Layout {
    QRectF target;
    std::vector<QRectF> panes;  // plot areas, top to bottom
    QRectF plot;                // the union of the plot areas' columns: left, right
    double fontHeight = 0.0;
    // Width of a fixed sample text and not of the labels in use, so the panes keep their left edge
    // while the values change.
    double axisLabelWidth = 0.0;
};

// Holds pixel coordinates for the layout and view range that reduce() was given, so it must be
// drawn with those. drawOverlay() reads lo and hi again to place the cursor's markers, which is
// why the drawings are kept beside the pixmap.
struct PlotView::PaneDrawing {
    struct Trace {
        std::vector<ColumnSpan> spans;  // per column: a vertical line over its samples
        QPolygonF points;               // pairs of points (lines) across gaps and off the view
        std::vector<QPolygonF> runs;    // per sample: polylines between missing values (NaN)
        // Tells which members are filled: runs when true, spans and points when false.
        bool perSample = false;
    };
    double lo = 0.0;  // value range of the pane's axis
    double hi = 1.0;
    // Distance between value ticks, also handed to FormatTick() for the labels.
    double step = 1.0;
    bool hasData = false;
    std::vector<Trace> traces;  // one per channel, in channel order
};

namespace {

// paneAt() counts this gap as part of the pane above it.
constexpr double kPaneGap = 10.0;
constexpr double kTickSpacing = 1.8;  // font heights between the value ticks of a pane, at least
// The factor applied to the visible span: one step in shows 80 % of it, one step out divides by
// 0.8 and shows 125 %, so the two cancel.
constexpr double kZoomPerWheelStep = 0.8;
constexpr double kPanKeyFraction = 0.1;
constexpr double kClickSlop = 4.0;  // pixels a click may move and stay a click

// Lists the distinct units in channel order: channels in V, A and V give "V, A". A channel without
// a unit adds nothing.
QString UnitTitle(const std::vector<Channel>& channels) {
    QStringList units;
    for (const auto& channel : channels) {
        if (!channel.unit.isEmpty() && !units.contains(channel.unit)) units << channel.unit;
    }
    return units.join(QStringLiteral(", "));
}

// The value at `time` of the line from sample i - 1 to sample i; NaN without both samples.
double LineAt(const Samples& s, std::size_t i, double time) {
    // reduce() passes the first sample in view and the one just after it, so these two cases are a
    // view that starts before the data or ends after it.
    if (i == 0 || i >= s.size()) return std::numeric_limits<double>::quiet_NaN();
    const auto value = [&](std::size_t k) {
        return s.vf.empty() ? s.v[k] : static_cast<double>(s.vf[k]);
    };
    const double t0 = s.t[i - 1];
    const double t1 = s.t[i];
    // Written as a negation so that equal times and NaN times both end here, before the division
    // below.
    if (!(t1 > t0)) return value(i);
    // With samples 10 at t = 1 and 20 at t = 3, time 1.5 gives w = 0.25 and the value 12.5.
    // Outside the pair the clamp yields the nearer sample's value.
    const double w = std::clamp((time - t0) / (t1 - t0), 0.0, 1.0);
    return value(i - 1) + (value(i) - value(i - 1)) * w;
}

// Whether whole pixels of `painter`'s device are whole pixels of its user space, as for a QImage
// or a widget's cache at a device pixel ratio of 1.
bool PixelAligned(const QPainter& painter) {
    const QPaintEngine* engine = painter.paintEngine();
    if (engine == nullptr || engine->type() != QPaintEngine::Raster) return false;
    const QTransform& t = painter.deviceTransform();
    // A shift by whole pixels keeps the two grids in step; a scale, such as a device pixel ratio
    // of 2, has a higher transform type and fails here.
    return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) &&
           t.dy() == std::floor(t.dy());
}

// floor(v) as an int, clamped far beyond any device (the clip takes off what is outside) so that
// it cannot overflow; `v` finite.
int FloorToInt(double v) {
    constexpr double kFar = 1e8;
    // Clamped before the cast, because converting a double beyond the range of int is undefined.
    // At 1e8 there is still room for the margins and origins that callers add or subtract.
    v = v < -kFar ? -kFar : v > kFar ? kFar : v;
    const int i = static_cast<int>(v);  // towards zero
    // The cast rounds negative values up: -2.5 becomes -2, which is greater than -2.5, so -3 is
    // returned. An exact -3.0 stays -3.
    return static_cast<double>(i) > v ? i - 1 : i;
}

// Column spans shorter than this light no pixel: shorter lines vanish in the rasteriser's
// 1/64-pixel grid, or not, by their position.
constexpr double kShortestSpan = 1.0 / 16.0;

QString ChannelLabel(const Channel& channel) {
    // The two-argument arg() fills both places in one pass, so a "%2" inside a channel's name is
    // not replaced by the unit.
    return channel.unit.isEmpty() ? channel.name
                                  : QStringLiteral("%1 [%2]").arg(channel.name, channel.unit);
}

}  // namespace

// Spans are expected one per column from left to right; a jump or step back in x starts a new
// group. Example: column 0 with rows 2 to 5, then column 1 with rows 4 to 7. Rows 2 to 3 close as
// a rectangle of column 0, rows 4 to 5 stay open over both columns, and rows 6 to 7 open at column
// 1. That makes three rectangles without overlap, covering the same 8 pixels.
std::vector<QRect> ColumnSpanPixels(std::span<const ColumnSpan> spans) {
    // The lit pixels as bands of rows, each lit in every column since `from`; together the
    // open bands cover the last column's rows [top, bottom], in order. A band closes (becomes
    // a rectangle) at the first column that leaves one of its rows unlit. A painter fills a
    // rectangle row by row, so a noisy trace costs about its changes from column to column
    // instead of its height in every column.
    struct Band {
        // Both row numbers are inclusive.
        int top;
        int bottom;
        int from;
    };
    // A deque because bands come and go at both ends: the front holds the topmost rows, the back
    // the lowest.
    std::deque<Band> open;
    std::vector<QRect> rects;
    rects.reserve(spans.size());
    // The last column taken in; it has a meaning only while bands are open.
    int lastX = 0;
    const auto close = [&](const Band& band, int right) {
        rects.emplace_back(QPoint(band.from, band.top), QPoint(right, band.bottom));
    };
    for (const ColumnSpan& span : spans) {
        // The negated comparison also rejects NaN. A skipped span leaves lastX where it was, so
        // the next column no longer counts as adjacent and the open bands end before the gap.
        if (!(span.bottom - span.top >= kShortestSpan) || !std::isfinite(span.x) ||
            !std::isfinite(span.top) || !std::isfinite(span.bottom)) {
            continue;
        }
        const int x = FloorToInt(span.x);
        const int top = FloorToInt(span.top);
        const int bottom = FloorToInt(span.bottom);
        // Past this test the new rows overlap the open ones, so at least one band survives the
        // trimming below and front() and back() stay valid without further checks for an empty
        // deque.
        if (!open.empty() &&
            (x != lastX + 1 || top > open.back().bottom || bottom < open.front().top)) {
            for (const Band& band : open) close(band, lastX);  // not next to the last column
            open.clear();
        }
        if (open.empty()) {
            open.push_back({top, bottom, x});
            lastX = x;
            continue;
        }
        // Rows above `top` and below `bottom` close; a band cut by either splits.
        while (open.front().bottom < top) {
            close(open.front(), lastX);
            open.pop_front();
        }
        // The part above `top` ends at the last column, while the rest keeps its `from` and goes
        // on growing to the right.
        if (open.front().top < top) {
            close({open.front().top, top - 1, open.front().from}, lastX);
            open.front().top = top;
        }
        while (open.back().top > bottom) {
            close(open.back(), lastX);
            open.pop_back();
        }
        if (open.back().bottom > bottom) {
            close({bottom + 1, open.back().bottom, open.back().from}, lastX);
            open.back().bottom = bottom;
        }
        // Rows newly lit open bands of their own.
        if (top < open.front().top) open.push_front({top, open.front().top - 1, x});
        // One column may extend both ends: with rows 4 to 5 open, a span over rows 3 to 7 adds a
        // band for row 3 and another for rows 6 to 7.
        if (bottom > open.back().bottom) open.push_back({open.back().bottom + 1, bottom, x});
        lastX = x;
    }
    // What is still open reaches up to the last column taken in.
    for (const Band& band : open) close(band, lastX);
    return rects;
}

void DrawColumnSpans(QPainter& painter, std::span<const ColumnSpan> spans, const QColor& colour) {
    if (spans.empty()) return;
    if (PixelAligned(painter)) {
        // Filled rectangles light the pixels a 1-pixel line would (ColumnSpanPixels()), at
        // about a third of the cost of drawing the lines.
        const std::vector<QRect> rects = ColumnSpanPixels(spans);
        painter.save();
        // Without a pen the rectangles cover exactly their own pixels; an outline would widen
        // them.
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRects(rects.data(), static_cast<int>(rects.size()));
        painter.restore();
        return;
    }
    // Scaled or vector devices (a high-density screen, SVG): the lines themselves.
    std::vector<QLineF> lines;
    lines.reserve(spans.size());
    for (const ColumnSpan& span : spans) lines.emplace_back(span.x, span.top, span.x, span.bottom);
    painter.save();
    // The width is in user units, so on a scaled device the line grows with the scale and still
    // fills its column.
    painter.setPen(QPen(colour, 1.0));
    painter.drawLines(lines.data(), static_cast<int>(lines.size()));
    painter.restore();
}

// Collects opaque spans in an image and puts them on the painter in larger pieces. When the
// painter does not qualify, m_pixels stays unset and add() draws directly instead. A `picture`
// from the caller must outlive the layer and be transparent on entry; it is reused between layers
// to save allocating and clearing it.
SpanLayer::SpanLayer(QPainter& painter, const QRectF& area, QImage* picture)
    : m_painter(painter), m_image(picture != nullptr ? picture : &m_own) {
    const QPaintEngine* engine = painter.paintEngine();
    // In the layer a later trace replaces the pixels of an earlier one. That equals direct drawing
    // just for plain source-over at full opacity; otherwise overlapping traces would have to
    // blend.
    if (!PixelAligned(painter) || engine == nullptr || !area.isValid() ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver ||
        painter.opacity() != 1.0) {
        return;
    }
    // A pixel of margin round the area: the painter's clip decides what of it shows.
    const int left = FloorToInt(area.left()) - 1;
    const int top = FloorToInt(area.top()) - 1;
    const int right = FloorToInt(area.right()) + 1;
    const int bottom = FloorToInt(area.bottom()) + 1;
    m_origin = QPoint(left, top);
    // Both edges are inclusive: an area from 100 to 200 spans pixels 99 to 201 with its margin,
    // which is 103 columns.
    m_size = QSize(right - left + 1, bottom - top + 1);
    // A larger image is kept and used from its top left corner, so panes of different sizes can
    // share one. It needs no clearing, because flushing makes transparent again what it has drawn.
    if (m_image->format() != QImage::Format_ARGB32_Premultiplied ||
        m_image->width() < m_size.width() || m_image->height() < m_size.height()) {
        *m_image = QImage(m_size, QImage::Format_ARGB32_Premultiplied);
        // If the image cannot be allocated, the layer stays switched off and spans are drawn
        // directly.
        if (m_image->isNull()) return;
        m_image->fill(Qt::transparent);
    }
    m_pixels = true;
}

void SpanLayer::add(std::span<const ColumnSpan> spans, const QColor& colour) {
    if (!m_pixels || colour.alpha() != 255) {
        // A translucent colour blends with what is under it, the traces before it included.
        flush();
        // The flush has to come first, or the earlier traces still in the layer would later land
        // on top of this one.
        DrawColumnSpans(m_painter, spans, colour);
        return;
    }
    // The pixels of ColumnSpanPixels(), column by column.
    const QRgb pixel = colour.rgba();
    auto* bits = reinterpret_cast<QRgb*>(m_image->bits());
    // Row distance in pixels of 4 bytes. A reused image may be wider than m_size, so stepping down
    // a column must use this and not the width.
    const auto stride = static_cast<std::ptrdiff_t>(m_image->bytesPerLine() / 4);
    const int width = m_size.width();
    const int height = m_size.height();
    // The bounds start crossed over; if no pixel gets written, right stays below left and the
    // dirty rectangle is left alone.
    int left = width;
    int right = -1;
    int top = height;
    int bottom = -1;
    for (const ColumnSpan& span : spans) {
        if (!(span.bottom - span.top >= kShortestSpan) || !std::isfinite(span.x) ||
            !std::isfinite(span.top) || !std::isfinite(span.bottom)) {
            continue;
        }
        const int x = FloorToInt(span.x) - m_origin.x();
        if (x < 0 || x >= width) continue;
        // Rows are cut to the layer. A span wholly above or below it ends up with y0 > y1 and is
        // skipped.
        const int y0 = std::max(0, FloorToInt(span.top) - m_origin.y());
        const int y1 = std::min(height - 1, FloorToInt(span.bottom) - m_origin.y());
        if (y0 > y1) continue;
        QRgb* p = bits + y0 * stride + x;
        for (int y = y0; y <= y1; ++y, p += stride) *p = pixel;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y0);
        bottom = std::max(bottom, y1);
    }
    // Kept in image coordinates as a bounding rectangle. It may include pixels that were not
    // written, which does no harm as they are transparent.
    if (right >= left) m_dirty |= QRect(QPoint(left, top), QPoint(right, bottom));
}

// Lets the caller learn beforehand whether add() will store the spans or draw them at once, as
// drawStatic() needs to choose its order.
bool SpanLayer::writes(const QColor& colour) const {
    return m_pixels && colour.alpha() == 255;
}

void SpanLayer::flush() {
    if (!m_pixels || m_dirty.isEmpty()) return;
    flushImageRect(m_dirty);
    m_dirty = QRect();
}

// Draws just the part of the layer near `region`, so that something painted there next lies above
// the earlier traces. m_dirty is not reduced: the part drawn becomes transparent, and drawing it
// once more changes nothing.
void SpanLayer::flush(const QRectF& region) {
    if (!m_pixels || m_dirty.isEmpty()) return;
    // FloorToInt() needs finite input, so a region without usable bounds flushes the whole layer
    // instead.
    if (!std::isfinite(region.left()) || !std::isfinite(region.top()) ||
        !std::isfinite(region.right()) || !std::isfinite(region.bottom())) {
        flush();
        return;
    }
    // Two pixels of margin: what a 1-pixel line, antialiased or not, may touch.
    constexpr int kMargin = 2;
    // Goes from painter to image coordinates: with the origin at x = 99, a region starting at 120
    // becomes column 120 - 2 - 99 = 19. Intersecting with m_dirty also keeps the result inside the
    // image.
    const QRect r =
        QRect(QPoint(FloorToInt(region.left()) - kMargin, FloorToInt(region.top()) - kMargin),
              QPoint(FloorToInt(region.right()) + kMargin, FloorToInt(region.bottom()) + kMargin))
            .translated(-m_origin)
            .intersected(m_dirty);
    if (!r.isEmpty()) flushImageRect(r);
}

// `r` is in image coordinates and must lie within the image. The pixels are cleared after drawing;
// otherwise a later flush would paint them again, over lines drawn in between.
void SpanLayer::flushImageRect(const QRect& r) {
    m_painter.drawImage(r.topLeft() + m_origin, *m_image, r);
    auto* bits = reinterpret_cast<QRgb*>(m_image->bits());
    const auto stride = static_cast<std::ptrdiff_t>(m_image->bytesPerLine() / 4);
    for (int y = r.top(); y <= r.bottom(); ++y) {
        QRgb* line = bits + y * stride;
        // right() of a QRect is the last column inside it, while std::fill wants the end just past
        // it, hence the + 1.
        std::fill(line + r.left(), line + r.right() + 1, QRgb{0});
    }
}

PlotView::PlotView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setMouseTracking(false);
    // Qt then does not erase the background before painting. paintEvent() has to cover the whole
    // widget, which it does with the cached pixmap, as drawStatic() fills the full target first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_showAll = new QAction(tr("Show All"), this);
    m_showAll->setShortcut(Qt::Key_Home);
    // The key acts while this view or a child of it has the focus, so several views in one window
    // do not compete for it.
    m_showAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_showAll->setToolTip(tr("Show the whole session (Home)"));
    connect(m_showAll, &QAction::triggered, this, &PlotView::showAll);
    // Adding the action to the widget makes its shortcut work and also puts it in the menu that
    // mouseReleaseEvent() builds from actions().
    addAction(m_showAll);
    m_allValues = new QAction(tr("Show All Values"), this);
    m_allValues->setCheckable(true);
    m_allValues->setToolTip(
        tr("Value axes take in every value, also a lone outlier (else they leave it out)"));
    // The switch changes the value axes that reduce() computes, so the cached picture has to be
    // rebuilt, not just shown again.
    connect(m_allValues, &QAction::toggled, this, [this] {
        invalidate();
        update();
    });
    addAction(m_allValues);
}

// Defined here because the unique_ptr members need the full types PyramidCache and PaneDrawing,
// which are completed in this source.
PlotView::~PlotView() = default;

int PlotView::addPane() {
    m_panes.emplace_back();
    invalidate();
    emit panesChanged();
    return paneCount() - 1;
}

void PlotView::removePane(int pane) {
    if (pane < 0 || pane >= paneCount()) return;
    m_panes.erase(m_panes.begin() + pane);
    // Runs after the erase, because it looks at the channels that remain.
    forgetUnusedPyramids();
    invalidate();
    emit panesChanged();
}

// `to` is the pane's position in the finished order: moving 0 to 2 in A, B, C first leaves B, C
// and then inserts at 2, giving B, C, A.
void PlotView::movePane(int from, int to) {
    if (from < 0 || from >= paneCount() || to < 0 || to >= paneCount() || from == to) return;
    Pane moved = std::move(m_panes[static_cast<std::size_t>(from)]);
    m_panes.erase(m_panes.begin() + from);
    m_panes.insert(m_panes.begin() + to, std::move(moved));
    invalidate();
    emit panesChanged();
}

// A pane number equal to the count appends a new pane for the channel. Returns the pane used, or
// -1 when the number is out of range or the channel has no source.
int PlotView::addChannel(int pane, Channel channel) {
    if (pane < 0 || pane > paneCount() || !channel.source) return -1;
    if (pane == paneCount()) m_panes.emplace_back();
    Pane& target = m_panes[static_cast<std::size_t>(pane)];
    if (!channel.colour.isValid()) channel.colour = SeriesColour(target.nextColour);
    // Counts up for channels that bring their own colour too, and removeChannel() does not lower
    // it, so the colour for a new channel depends on how many were added before, not on how many
    // are left.
    ++target.nextColour;
    target.channels.push_back(std::move(channel));
    invalidate();
    emit panesChanged();
    return pane;
}

// Removes the first channel with this id. The pane itself stays, even when it becomes empty.
bool PlotView::removeChannel(int pane, const QString& id) {
    if (pane < 0 || pane >= paneCount()) return false;
    auto& list = m_panes[static_cast<std::size_t>(pane)].channels;
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const Channel& c) { return c.id == id; });
    if (it == list.end()) return false;
    list.erase(it);
    forgetUnusedPyramids();
    invalidate();
    emit panesChanged();
    return true;
}

const std::vector<Channel>& PlotView::channels(int pane) const {
    // A static empty list, so that a reference can be returned for a pane that does not exist.
    static const std::vector<Channel> kNone;
    if (pane < 0 || pane >= paneCount()) return kNone;
    return m_panes[static_cast<std::size_t>(pane)].channels;
}

// The new range is stored here alone, after it is made finite, ordered and widened to kMinSpan
// around its middle. Drawing and hit testing divide by m_t1 - m_t0 and count on that.
void PlotView::setViewRange(double t0, double t1) {
    if (!std::isfinite(t0) || !std::isfinite(t1)) return;
    if (t1 < t0) std::swap(t0, t1);
    if (t1 - t0 < kMinSpan) {
        const double middle = (t0 + t1) / 2.0;
        t0 = middle - kMinSpan / 2.0;
        t1 = middle + kMinSpan / 2.0;
    }
    // An unchanged range causes neither a repaint nor a signal, so a slot that passes the range
    // back does not start a loop.
    if (t0 == m_t0 && t1 == m_t1) return;
    m_t0 = t0;
    m_t1 = t1;
    invalidate();
    emit viewRangeChanged(m_t0, m_t1);
}

void PlotView::setViewRangeByUser(double t0, double t1) {
    // Following stops first; otherwise the next dataChanged() would pull the view back to the
    // newest samples.
    m_following = false;
    setViewRange(t0, t1);
}

void PlotView::zoom(double factor, double aroundTime) {
    if (!(factor > 0.0) || !std::isfinite(aroundTime)) return;
    // Keeps aroundTime at its place on the screen. View 0 to 10, factor 0.8 around 4: the new
    // range is 0.8 to 8.8, and 4 still lies at 40 % of the width.
    setViewRangeByUser(aroundTime - (aroundTime - m_t0) * factor,
                       aroundTime + (m_t1 - aroundTime) * factor);
}

void PlotView::pan(double fraction) {
    const double shift = (m_t1 - m_t0) * fraction;
    setViewRangeByUser(m_t0 + shift, m_t1 + shift);
}

// Relies on ascending times, as it looks just at the first and last sample of a channel. Without
// samples it returns false and leaves both arguments untouched.
bool PlotView::dataRange(double& first, double& last) const {
    bool any = false;
    for (const auto& pane : m_panes) {
        for (const auto& channel : pane.channels) {
            const Samples s = channel.source->samples();
            const std::size_t n = s.size();
            if (n == 0) continue;
            first = any ? std::min(first, s.t.front()) : s.t.front();
            last = any ? std::max(last, s.t[n - 1]) : s.t[n - 1];
            any = true;
        }
    }
    return any;
}

void PlotView::showAll() {
    double first = 0.0;
    double last = 0.0;
    if (!dataRange(first, last)) {
        // With no data there is nothing to fit: the view shows the live window from 0, or a range
        // of 1, and following depends on whether a live window is set.
        setViewRange(0.0, m_liveWindow > 0.0 ? m_liveWindow : 1.0);
        m_following = m_liveWindow > 0.0;
        return;
    }
    if (m_liveWindow > 0.0) {
        m_following = true;
        // Calls setViewRange() directly, since setViewRangeByUser() would switch off the following
        // just turned on.
        setViewRange(last - m_liveWindow, last);
        return;
    }
    // A single sample at 5 would give a range of no width; it is shown from 4.5 to 5.5 instead.
    if (last - first < kMinSpan) {
        first -= 0.5;
        last += 0.5;
    }
    setViewRange(first, last);
}

void PlotView::setLiveWindow(double seconds) {
    // Zero, a negative number, NaN and infinity all turn the live window off. The current view
    // range then stays as it is.
    m_liveWindow = seconds > 0.0 && std::isfinite(seconds) ? seconds : 0.0;
    m_following = m_liveWindow > 0.0;
    if (m_following) showAll();
}

void PlotView::dataChanged() {
    if (m_following) {
        double first = 0.0;
        double last = 0.0;
        if (dataRange(first, last)) setViewRange(last - m_liveWindow, last);
    }
    // Needed besides setViewRange(), which returns early when the range has not moved and is not
    // called at all when the view does not follow.
    invalidate();
}

void PlotView::setXAxis(const QString& caption, const QString& unit) {
    m_xCaption = caption;
    m_xUnit = unit;
    invalidate();
}

void PlotView::setCursorTime(double time) {
    // NaN stands for no cursor and differs from itself, so the second test is needed to keep
    // clearing an absent cursor from emitting again.
    if (time == m_cursor || (std::isnan(time) && std::isnan(m_cursor))) return;
    m_cursor = time;
    // Cursors belong to the overlay, so a plain repaint is enough and the cached pixmap stays
    // valid.
    update();
    emit cursorTimeChanged(time);
}

void PlotView::setSecondCursorTime(double time) {
    if (time == m_second || (std::isnan(time) && std::isnan(m_second))) return;
    m_second = time;
    update();
    emit secondCursorTimeChanged(time);
}

// Gives one row per channel, pane by pane in channel order, also without a cursor or a value
// there. drawOverlay() indexes the rows by that order, so none may be left out.
std::vector<ReadoutRow> PlotView::readout() const {
    std::vector<ReadoutRow> rows;
    for (int p = 0; p < paneCount(); ++p) {
        for (const auto& channel : channels(p)) {
            ReadoutRow row{p, channel.name, channel.unit, channel.colour, false, 0.0, {}};
            if (hasCursor()) {
                const std::optional<double> value = ValueAtCursor(*channel.source, m_cursor);
                row.valid = value.has_value();
                if (row.valid) row.value = *value;
            }
            row.text =
                row.valid ? CursorValueText(row.value, channel.decimals) : QStringLiteral("-");
            rows.push_back(row);
        }
    }
    return rows;
}

QString PlotView::cursorTimeText() const {
    if (!hasCursor()) return {};
    if (timeAxis()) return QString::fromStdString(FormatCursorTime(m_cursor));
    // Another x axis (distance): precise to about a pixel of the current view.
    const double step = NiceStep((m_t1 - m_t0) / std::max(1, width()), 1);
    return QString::fromStdString(FormatTick(m_cursor, step));
}

// ---- drawing ----

PlotView::Layout PlotView::layout(const QRect& target, const QFontMetricsF& metrics) const {
    Layout l;
    l.target = QRectF(target);
    l.fontHeight = metrics.height();
    l.axisLabelWidth = metrics.horizontalAdvance(QStringLiteral("-00000.00"));
    const double left = target.left() + l.axisLabelWidth + l.fontHeight + 14.0;
    // right() and bottom() of a QRect name the last pixel inside, so 1 is added to get the true
    // edge before the margin comes off.
    const double right = target.right() + 1.0 - 16.0;
    const double top = target.top() + 8.0;
    // Leaves two lines of text under the panes: the tick labels and the axis caption.
    const double bottom = target.bottom() + 1.0 - (2.0 * l.fontHeight + 10.0);
    // However small the target, the plot keeps at least one pixel each way, so the scales do not
    // divide by zero.
    l.plot = QRectF(QPointF(left, top),
                    QPointF(std::max(left + 1.0, right), std::max(top + 1.0, bottom)));
    const int n = paneCount();
    if (n > 0) {
        // The gaps come off before the split: 320 pixels for three panes leave (320 - 20) / 3 =
        // 100 for each, with tops at 0, 110 and 220.
        const double height = std::max(1.0, (l.plot.height() - kPaneGap * (n - 1)) / n);
        for (int i = 0; i < n; ++i) {
            l.panes.emplace_back(l.plot.left(), l.plot.top() + i * (height + kPaneGap),
                                 l.plot.width(), height);
        }
    }
    return l;
}

// With a font height of 16 this is ceil(86.4) + 1 = 88, and reduce() gets 88 / 28.8 = 3.06, cut to
// three ticks. The extra pixel keeps rounding from leaving two.
int PlotView::minimumPaneHeight() const {
    // Room for three value ticks (see the ticks of reduce()): a step of at most the pane's
    // range, so that at least one value of the axis falls in every pane.
    return static_cast<int>(std::ceil(3.0 * kTickSpacing * QFontMetricsF(font()).height())) + 1;
}

// Works layout() backwards: at this height each pane gets at least minimumPaneHeight(). The
// margins are repeated here and must change together with those in layout().
int PlotView::minimumHeightForPanes() const {
    const int n = paneCount();
    const double fontHeight = QFontMetricsF(font()).height();
    // The margins of layout() above and below the panes, the panes and their gaps.
    const double height = 8.0 + (2.0 * fontHeight + 10.0) +
                          n * static_cast<double>(minimumPaneHeight()) +
                          std::max(0, n - 1) * kPaneGap;
    return std::max(minimumSizeHint().height(), static_cast<int>(std::ceil(height)));
}

PlotView::Layout PlotView::widgetLayout() const {
    return layout(rect(), QFontMetricsF(font()));
}

// Brings the source's pyramid up to date on demand, although const, and returns it. The entry
// lives behind a unique_ptr, so the reference survives additions to the map.
const PlotView::PyramidCache& PlotView::pyramidFor(const SampleSource& source) const {
    auto& entry = m_pyramids[&source];
    if (!entry) entry = std::make_unique<PyramidCache>();
    // A new generation throws both pyramids away. Within the same generation, a changed sample
    // count just extends the pyramid already there.
    if (entry->generation != source.generation()) {
        entry->doubles.clear();
        entry->floats.clear();
        entry->generation = source.generation();
    }
    const Samples s = source.samples();
    if (s.vf.empty()) {
        if (entry->doubles.size() != s.v.size()) entry->doubles.extend(s.v);
    } else if (entry->floats.size() != s.vf.size()) {
        entry->floats.extend(s.vf);
    }
    return *entry;
}

// Entries are keyed by the source's address. One left behind could be taken for the pyramid of a
// different source created later at the same address.
void PlotView::forgetUnusedPyramids() {
    for (auto it = m_pyramids.begin(); it != m_pyramids.end();) {
        bool used = false;
        for (const auto& pane : m_panes) {
            for (const auto& channel : pane.channels) used |= channel.source.get() == it->first;
        }
        // erase() returns the following entry, so the loop stays valid while it removes.
        it = used ? std::next(it) : m_pyramids.erase(it);
    }
}

std::vector<PlotView::PaneDrawing> PlotView::reduce(const Layout& l) const {
    std::vector<PaneDrawing> drawings(m_panes.size());
    // One column per pixel of plot width; the drawing below places column c at c + 0.5 from the
    // left edge.
    const int columns = static_cast<int>(std::lround(l.plot.width()));
    // The channels of one message share a time array, and so their columns' bounds: found once
    // per time array (and pyramid shape).
    struct SharedBounds {
        columns::TimeColumn times;
        std::size_t pyramidSize;
        int levels;
        ColumnBounds bounds;
    };
    // Lives for one call, as the bounds also depend on the view range and the number of columns,
    // which are not part of the comparison.
    std::vector<SharedBounds> shared;
    // The returned reference points into `shared` and holds until the next push_back(); decimate()
    // uses it at once and does not keep it.
    const auto boundsFor = [&](const columns::TimeColumn& t, std::size_t pyramidSize,
                               int levels) -> const ColumnBounds& {
        for (const SharedBounds& b : shared) {
            if (b.times.sameStorage(t) && b.pyramidSize == pyramidSize && b.levels == levels) {
                return b.bounds;
            }
        }
        shared.push_back({t, pyramidSize, levels,
                          FindColumnBounds(t, m_t0, m_t1, columns, pyramidSize, levels)});
        return shared.back().bounds;
    };
    const auto decimate = [&](const Samples& s, const auto& values, const auto& pyramid) {
        // Times and values are both cut to size() samples, so the two have equal length.
        const columns::TimeColumn t = s.t.first(s.size());
        return ReduceColumns(values.first(s.size()), boundsFor(t, pyramid.size(), pyramid.levels()),
                             &pyramid);
    };
    for (std::size_t p = 0; p < m_panes.size(); ++p) {
        PaneDrawing& d = drawings[p];
        const QRectF& area = l.panes[p];
        struct Reduced {
            Samples samples;
            std::vector<Column> columns;
            // The samples in view are begin up to but not including end; both stay 0 when there
            // are no columns.
            std::size_t begin = 0;
            std::size_t end = 0;
        };
        std::vector<Reduced> reduced;
        MinMax range;
        std::vector<double> lows;  // per column, for an axis that leaves out a lone outlier
        std::vector<double> highs;
        lows.reserve(m_panes[p].channels.size() * static_cast<std::size_t>(std::max(columns, 0)));
        highs.reserve(lows.capacity());
        for (const auto& channel : m_panes[p].channels) {
            Reduced r;
            r.samples = channel.source->samples();
            const PyramidCache& pyramid = pyramidFor(*channel.source);
            r.columns = r.samples.vf.empty() ? decimate(r.samples, r.samples.v, pyramid.doubles)
                                             : decimate(r.samples, r.samples.vf, pyramid.floats);
            if (!r.columns.empty()) {
                r.begin = r.columns.front().begin;
                r.end = r.columns.back().end;
            }
            for (const auto& column : r.columns) {
                range.add(column.range);
                // A column without values must not enter the lists, or its empty range would count
                // in the choice of the robust axis.
                if (column.range.empty()) continue;
                lows.push_back(column.range.min);
                highs.push_back(column.range.max);
            }
            // The lines to the samples just outside the view cross its edges: the axis takes
            // in where they cross, or a view between two samples has an axis without its line.
            if (!r.columns.empty()) {
                // At `begin` this is the line entering at the left edge, at `end` the one leaving
                // at the right. Between samples 0 at t = 0 and 100 at t = 10, a view from 4 to 6
                // thus gets an axis covering 40 to 60.
                range.add(LineAt(r.samples, r.begin, m_t0));
                range.add(LineAt(r.samples, r.end, m_t1));
            }
            reduced.push_back(std::move(r));
        }
        d.hasData = !range.empty();
        double lo = d.hasData ? range.min : 0.0;
        double hi = d.hasData ? range.max : 1.0;
        if (d.hasData && !m_allValues->isChecked()) {
            const ValueRange robust = RobustRange(lows, highs);
            if (robust.clipped) {
                lo = robust.lo;
                hi = robust.hi;
            }
        }
        // A flat channel would give a scale divided by zero. A constant 50 gets the axis 45 to 55,
        // a constant 0 gets -1 to 1. Other ranges gain 6 % at both ends: 0 to 100 becomes -6 to
        // 106.
        if (hi - lo < 1e-12 * std::max(1.0, std::abs(lo))) {
            const double pad = std::max(1.0, std::abs(lo) * 0.1);
            lo -= pad;
            hi += pad;
        } else {
            const double pad = (hi - lo) * 0.06;
            lo -= pad;
            hi += pad;
        }
        d.lo = lo;
        d.hi = hi;
        const int maxTicks =
            std::max(2, static_cast<int>(area.height() / (l.fontHeight * kTickSpacing)));
        d.step = NiceStep(hi - lo, maxTicks);

        const double xScale = area.width() / (m_t1 - m_t0);
        const double yScale = area.height() / (hi - lo);
        // Pixel rows count downwards, so lo lies at the bottom of the pane and larger values have
        // smaller y.
        const auto y = [&](double value) { return area.bottom() - (value - lo) * yScale; };
        const auto x = [&](double time) { return area.left() + (time - m_t0) * xScale; };
        for (const auto& r : reduced) {
            PaneDrawing::Trace trace;
            const Samples& s = r.samples;
            const auto value = [&](std::size_t i) {
                return s.vf.empty() ? s.v[i] : static_cast<double>(s.vf[i]);
            };
            // The samples just outside the view carry the line to the edges.
            const std::size_t from = r.begin > 0 ? r.begin - 1 : r.begin;
            // With samples 10 to 19 in view, begin is 10 and end is 20, so samples 9 to 20 are
            // drawn; at the ends of the data there is no neighbour to add.
            const std::size_t to = std::min(s.size(), r.end + 1);
            // Up to two samples per column are joined one by one, so a plot 800 pixels wide draws
            // at most 1600 that way. Denser data goes through the columns, whose cost depends on
            // the width.
            if (to - from <= 2 * static_cast<std::size_t>(std::max(columns, 1))) {
                // A NaN point would lose the whole polyline: the line breaks there instead.
                trace.perSample = true;
                QPolygonF run;
                for (std::size_t i = from; i < to; ++i) {
                    const double v = value(i);
                    if (!std::isnan(v)) run.append({x(s.t[i]), y(v)});
                    // A run ends at a missing value or at the last sample. The values 1, 2, NaN, 3
                    // give a run of two points and a run of one, which drawStatic() shows as a
                    // dot.
                    if ((std::isnan(v) || i + 1 == to) && !run.isEmpty()) {
                        trace.runs.push_back(std::move(run));
                        run = QPolygonF();
                    }
                }
            } else {
                // Per column one vertical line over its samples, stretched to the previous
                // column's last value so that it also joins the two; across empty columns (a
                // gap in the data) a line from last to first.
                trace.spans.reserve(r.columns.size());
                // The sample before the view counts as a predecessor but not as a column, so the
                // first filled column is joined to it by a line and not by stretching its span.
                bool havePrevious = from < r.begin;
                double previousX = havePrevious ? x(s.t[from]) : 0.0;
                double previousLast = havePrevious ? value(from) : 0.0;
                std::size_t previousColumn = 0;
                bool previousIsColumn = false;
                for (std::size_t c = 0; c < r.columns.size(); ++c) {
                    const Column& column = r.columns[c];
                    if (column.empty()) continue;
                    const double cx = area.left() + static_cast<double>(c) + 0.5;
                    double low = column.range.min;
                    double high = column.range.max;
                    if (column.range.empty()) low = high = column.first;  // only missing values
                    if (havePrevious && previousIsColumn && c == previousColumn + 1) {
                        // Previous value 5 and a column from 7 to 9 give a span from 5 to 9. The
                        // argument order matters: std::min and std::max return the first one when
                        // the other is NaN, so a missing previous value leaves the span as it was.
                        low = std::min(low, previousLast);
                        high = std::max(high, previousLast);
                    } else if (havePrevious) {
                        // Points go in by twos, since drawStatic() reads them as separate lines;
                        // adding a single one would shift the pairs after it.
                        trace.points.append({previousX, y(previousLast)});
                        trace.points.append({cx, y(column.first)});
                    }
                    // At least a pixel long: a flat stretch is a line of dots, not nothing.
                    const double yHigh = y(high);
                    // y grows downwards, so the larger of the two is the lower end. The half pixel
                    // is well above kShortestSpan, so a flat column is not dropped as too short.
                    const double yLow = std::max(y(low), yHigh + 0.5);
                    trace.spans.push_back({cx, yHigh, yLow});
                    havePrevious = true;
                    previousIsColumn = true;
                    previousColumn = c;
                    previousX = cx;
                    previousLast = column.last;
                }
                // to > r.end means that a sample after the view exists, so reading index r.end is
                // in range.
                if (to > r.end && havePrevious) {
                    trace.points.append({previousX, y(previousLast)});
                    trace.points.append({x(s.t[r.end]), y(value(r.end))});
                }
            }
            // Added for a channel without samples too, so that the trace at an index belongs to
            // the channel at the same index.
            d.traces.push_back(std::move(trace));
        }
    }
    return drawings;
}

void PlotView::drawStatic(QPainter& painter, const Layout& l,
                          const std::vector<PaneDrawing>& drawings) const {
    const QColor frame(0x60, 0x60, 0x60);
    const QColor grid(0xe3, 0xe3, 0xe3);
    const QColor text(0x20, 0x20, 0x20);
    painter.save();
    painter.fillRect(l.target, QColor(0xf4, 0xf4, 0xf4));
    painter.setFont(font());

    const double span = m_t1 - m_t0;
    // Measures a wide label before the tick step is known; the number of ticks, and from it the
    // step, follow from how many such labels fit side by side.
    const QString widest = QString::fromStdString(
        timeAxis() ? FormatTime(m_t1, 0.1)
                   : FormatTick(-std::max(std::abs(m_t0), std::abs(m_t1)), NiceStep(span, 10)));
    const double labelWidth = QFontMetricsF(font()).horizontalAdvance(widest) + 28.0;
    const int maxTicks = std::max(2, static_cast<int>(l.plot.width() / labelWidth));
    const double timeStep = timeAxis() ? TimeStep(span, maxTicks) : NiceStep(span, maxTicks);
    const std::vector<double> timeTicks = TickValues(m_t0, m_t1, timeStep);
    const double largest = std::max(std::abs(m_t0), std::abs(m_t1));
    const auto x = [&](double time) {
        return l.plot.left() + (time - m_t0) / span * l.plot.width();
    };

    if (l.panes.empty()) {
        painter.setPen(text);
        painter.drawText(l.plot, Qt::AlignCenter,
                         tr("Drag a channel here, or tick it in the list, to plot it"));
    }
    for (std::size_t p = 0; p < l.panes.size(); ++p) {
        const QRectF& area = l.panes[p];
        const PaneDrawing& d = drawings[p];
        const auto& list = m_panes[p].channels;
        const auto y = [&](double value) {
            return area.bottom() - (value - d.lo) / (d.hi - d.lo) * area.height();
        };
        painter.fillRect(area, Qt::white);

        // Alarm bands under everything else, in the channel's colour.
        painter.setClipRect(area);
        for (const auto& channel : list) {
            for (const auto& band : channel.alarms) {
                // The limits of a band may come in either order. After clamping, a band wholly off
                // the axis has no height and is skipped, while an infinite limit reaches the edge
                // of the pane.
                const double top = y(std::max(band.from, band.to));
                const double bottom = y(std::min(band.from, band.to));
                const double y0 = std::clamp(top, area.top(), area.bottom());
                const double y1 = std::clamp(bottom, area.top(), area.bottom());
                if (y1 <= y0) continue;
                QColor fill = channel.colour;
                fill.setAlpha(40);
                painter.fillRect(QRectF(area.left(), y0, area.width(), y1 - y0), fill);
            }
        }

        // Grid.
        painter.setPen(QPen(grid, 0));
        const std::vector<double> valueTicks = TickValues(d.lo, d.hi, d.step);
        for (const double v : valueTicks)
            painter.drawLine(QPointF(area.left(), y(v)), QPointF(area.right(), y(v)));
        for (const double t : timeTicks)
            painter.drawLine(QPointF(x(t), area.top()), QPointF(x(t), area.bottom()));

        // Traces.
        SpanLayer spans(painter, area, &m_spanPicture);
        for (std::size_t c = 0; c < d.traces.size(); ++c) {
            const auto& trace = d.traces[c];
            const QColor& colour = list[c].colour;
            // A trace's own lines and spans are one opaque colour, not antialiased: in the
            // layer its spans may follow its lines. Otherwise the spans come first.
            const bool layered = !trace.perSample && spans.writes(colour);
            // Without the layer, spans are drawn before the lines. With it they follow, because a
            // span already stored would be flushed again by the trace's own lines crossing it.
            if (!trace.perSample && !layered) spans.add(trace.spans, colour);
            if (!trace.points.isEmpty() || !trace.runs.empty()) {
                // Set for each trace, because the hint stays on the painter and the trace before
                // may have left it the other way.
                painter.setRenderHint(QPainter::Antialiasing, trace.perSample);
                // Per-sample lines are antialiased and 1 pixel wide: Qt draws those with its
                // fast line stroker, where a wider pen (1.5) outlines the whole polyline as a
                // path and a noisy channel zoomed in to seconds took 30 times as long.
                painter.setPen(QPen(colour, 1.0));
                // What the layer holds under a line is drawn first, the rest stays in it.
                for (qsizetype i = 0; i + 1 < trace.points.size(); i += 2) {
                    spans.flush(QRectF(trace.points[i], trace.points[i + 1]).normalized());
                    painter.drawLine(trace.points[i], trace.points[i + 1]);
                }
                for (const QPolygonF& run : trace.runs) {
                    spans.flush(run.boundingRect());
                    // A polyline needs two points to show something, so a lone value between gaps
                    // is drawn as a point.
                    if (run.size() == 1) {
                        painter.drawPoint(run.front());
                    } else {
                        painter.drawPolyline(run);
                    }
                }
            }
            if (layered) spans.add(trace.spans, colour);
        }
        // Must come before the clipping ends, or the layer's margin would show outside the pane,
        // and before the frame, which belongs on top of the traces.
        spans.flush();
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setClipping(false);

        // Frame, value ticks and labels, unit title.
        painter.setPen(QPen(frame, 0));
        painter.drawRect(area);
        painter.setPen(text);
        for (const double v : valueTicks) {
            const double ty = y(v);
            painter.drawLine(QPointF(area.left() - 4.0, ty), QPointF(area.left(), ty));
            // Right-aligned text that ends 8 pixels left of the pane, clear of the 4-pixel tick
            // mark.
            QRectF box(area.left() - 8.0 - l.axisLabelWidth, ty - l.fontHeight / 2.0,
                       l.axisLabelWidth, l.fontHeight);
            // A label at an edge of the pane moves inside it rather than over the next pane,
            // so that a low pane keeps its axis.
            if (box.top() < area.top() - 2.0) box.moveTop(area.top() - 2.0);
            if (box.bottom() > area.bottom() + 2.0) box.moveBottom(area.bottom() + 2.0);
            painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter,
                             QString::fromStdString(FormatTick(v, d.step)));
        }
        const QString title = UnitTitle(list);
        if (!title.isEmpty()) {
            painter.save();
            // After the turn by -90 degrees the text runs upwards, so the box is as wide as the
            // pane is high, and a long title is shortened to that length.
            painter.translate(l.target.left() + 2.0, area.center().y());
            painter.rotate(-90.0);
            painter.drawText(
                QRectF(-area.height() / 2.0, 0.0, area.height(), l.fontHeight), Qt::AlignCenter,
                QFontMetricsF(font()).elidedText(title, Qt::ElideRight, area.height()));
            painter.restore();
        }
    }

    // The shared time axis under the last pane.
    if (!l.panes.empty()) {
        const QRectF& last = l.panes.back();
        painter.setPen(text);
        for (const double t : timeTicks) {
            const double tx = x(t);
            painter.drawLine(QPointF(tx, last.bottom()), QPointF(tx, last.bottom() + 4.0));
            const QString label = QString::fromStdString(
                timeAxis() ? FormatTime(t, timeStep, largest) : FormatTick(t, timeStep));
            painter.drawText(
                QRectF(tx - labelWidth / 2.0, last.bottom() + 5.0, labelWidth, l.fontHeight),
                Qt::AlignHCenter | Qt::AlignTop, label);
        }
        // Taken from the larger end of the view and not from single ticks, so the caption names
        // one format for the whole axis.
        const QString format = largest >= 3600.0 ? tr("h:mm:ss")
                               : largest >= 60.0 ? tr("m:ss")
                                                 : tr("s");
        painter.drawText(
            QRectF(l.plot.left(), last.bottom() + 5.0 + l.fontHeight, l.plot.width(), l.fontHeight),
            Qt::AlignHCenter | Qt::AlignTop,
            timeAxis() ? tr("Time [%1]").arg(format)
                       : QStringLiteral("%1 [%2]").arg(m_xCaption, m_xUnit));
    }
    painter.restore();
}

// Runs on each repaint, over the cached pixmap. Layout and drawings must belong to the current
// view range, or the markers would miss their traces.
void PlotView::drawOverlay(QPainter& painter, const Layout& l,
                           const std::vector<PaneDrawing>& drawings) const {
    painter.save();
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    const std::vector<ReadoutRow> rows = readout();
    const bool cursorShown = hasCursor() && m_cursor >= m_t0 && m_cursor <= m_t1;
    const double cx = l.plot.left() + (m_cursor - m_t0) / (m_t1 - m_t0) * l.plot.width();

    const bool secondShown = hasSecondCursor() && m_second >= m_t0 && m_second <= m_t1;
    const auto xAt = [&](double t) {
        // Clamped so that the shading runs to the plot's edge when one of the cursors lies outside
        // the view.
        return std::clamp(l.plot.left() + (t - m_t0) / (m_t1 - m_t0) * l.plot.width(),
                          l.plot.left(), l.plot.right());
    };
    if (hasSecondCursor() && !l.panes.empty() && (hasCursor() || secondShown)) {
        // The range between the cursors, shaded under everything else, then the second cursor.
        const double x0 = hasCursor() ? xAt(m_cursor) : xAt(m_second);
        const double x1 = xAt(m_second);
        for (const QRectF& area : l.panes) {
            painter.fillRect(QRectF(QPointF(std::min(x0, x1), area.top()),
                                    QPointF(std::max(x0, x1), area.bottom())),
                             QColor(0xff, 0x7f, 0x0e, 28));
            if (secondShown) {
                painter.setPen(QPen(QColor(0xd0, 0x60, 0x00), 1.0, Qt::DashLine));
                painter.drawLine(QPointF(x1, area.top()), QPointF(x1, area.bottom()));
            }
        }
    }

    std::size_t row = 0;
    for (std::size_t p = 0; p < l.panes.size(); ++p) {
        const QRectF& area = l.panes[p];
        const PaneDrawing& d = drawings[p];
        const auto& list = m_panes[p].channels;
        // The legend: a swatch, the channel's name and unit, and its value at the cursor; entries
        // flow left to right and wrap.
        double lx = area.left() + 6.0;
        double ly = area.top() + 4.0;
        for (std::size_t c = 0; c < list.size(); ++c, ++row) {
            const Channel& channel = list[c];
            QString entry = ChannelLabel(channel);
            if (hasCursor()) entry += QStringLiteral("  ") + rows[row].text;
            const double w = metrics.horizontalAdvance(entry) + 26.0;
            // The second condition keeps an entry wider than the pane from wrapping when it
            // already starts a line.
            if (lx + w > area.right() - 4.0 && lx > area.left() + 6.0) {
                lx = area.left() + 6.0;
                ly += l.fontHeight + 2.0;
            }
            if (ly + l.fontHeight > area.bottom()) break;
            // The background runs on under the gap to the next entry, so no trace shows between.
            const QRectF box(lx, ly, w + 6.0, l.fontHeight + 2.0);
            painter.fillRect(box, QColor(255, 255, 255, 215));
            painter.fillRect(QRectF(lx + 4.0, ly + l.fontHeight / 2.0 - 1.0, 12.0, 4.0),
                             channel.colour);
            painter.setPen(QColor(0x20, 0x20, 0x20));
            painter.drawText(QRectF(lx + 20.0, ly + 1.0, w - 20.0, l.fontHeight),
                             Qt::AlignLeft | Qt::AlignVCenter, entry);
            lx += w + 6.0;
        }
        // Keep the rows of the following panes aligned when a legend was cut short.
        row = 0;
        // Counts the channels of the panes so far: with 3 and 2 channels, row is 3 after the first
        // pane and 5 after the second, however many legend entries fitted.
        for (std::size_t q = 0; q <= p; ++q) row += m_panes[q].channels.size();

        if (cursorShown) {
            painter.setPen(QPen(QColor(0x20, 0x20, 0x20), 1.0));
            painter.drawLine(QPointF(cx, area.top()), QPointF(cx, area.bottom()));
            painter.setRenderHint(QPainter::Antialiasing, true);
            const std::size_t first = row - list.size();
            for (std::size_t c = 0; c < list.size(); ++c) {
                const ReadoutRow& r = rows[first + c];
                if (!r.valid) continue;
                const double vy = area.bottom() - (r.value - d.lo) / (d.hi - d.lo) * area.height();
                // A value off the axis, for example an outlier the axis leaves out, gets no marker
                // but still shows in the legend.
                if (vy < area.top() || vy > area.bottom()) continue;
                painter.setBrush(Qt::white);
                painter.setPen(QPen(r.colour, 1.5));
                painter.drawEllipse(QPointF(cx, vy), 3.5, 3.5);
            }
            painter.setRenderHint(QPainter::Antialiasing, false);
            // Without this reset, the outline of the zoom band drawn further down would be filled
            // white and hide the plot.
            painter.setBrush(Qt::NoBrush);
        }
    }
    if (cursorShown && !l.panes.empty()) {
        // The cursor time over the time axis labels.
        const QString label = cursorTimeText();
        const double w = metrics.horizontalAdvance(label) + 10.0;
        const QRectF box(std::clamp(cx - w / 2.0, l.target.left(), l.target.right() - w),
                         l.panes.back().bottom() + 3.0, w, l.fontHeight + 2.0);
        painter.fillRect(box, QColor(0x20, 0x20, 0x20));
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter, label);
    }
    // Shown once the mouse has really moved, since a Ctrl+click without a drag just places the
    // second cursor.
    if (m_drag == Drag::Range && m_moved && !l.panes.empty()) {
        const double x0 = std::clamp(m_pressPos.x(), l.plot.left(), l.plot.right());
        const double x1 = std::clamp(m_bandX, l.plot.left(), l.plot.right());
        painter.fillRect(QRectF(QPointF(std::min(x0, x1), l.panes.front().top()),
                                QPointF(std::max(x0, x1), l.panes.back().bottom())),
                         QColor(0xff, 0x7f, 0x0e, 40));
    }
    if (m_drag == Drag::Band && !l.panes.empty()) {
        const double x0 = std::clamp(m_pressPos.x(), l.plot.left(), l.plot.right());
        const double x1 = std::clamp(m_bandX, l.plot.left(), l.plot.right());
        const QRectF band(QPointF(std::min(x0, x1), l.panes.front().top()),
                          QPointF(std::max(x0, x1), l.panes.back().bottom()));
        painter.fillRect(band, QColor(0x1f, 0x77, 0xb4, 50));
        painter.setPen(QPen(QColor(0x1f, 0x77, 0xb4), 1.0));
        painter.drawRect(band);
    }
    painter.restore();
}

void PlotView::render(QPainter& painter, const QRect& target) const {
    // Metrics for the painter's own device, so that text fits where its resolution differs from
    // the screen's.
    const Layout l = layout(target, QFontMetricsF(font(), painter.device()));
    const std::vector<PaneDrawing> drawings = reduce(l);
    drawStatic(painter, l, drawings);
    drawOverlay(painter, l, drawings);
}

// For changes to what drawStatic() paints. The rebuild waits for the next paintEvent(), so several
// calls in a row cost one.
void PlotView::invalidate() {
    m_cacheValid = false;
    update();
}

void PlotView::paintEvent(QPaintEvent*) {
    const Layout l = widgetLayout();
    const qreal ratio = devicePixelRatioF();
    // Comparing the size in device pixels also catches a move to a screen with another pixel
    // ratio, which need not resize the widget.
    if (!m_cacheValid || m_cache.size() != size() * ratio) {
        m_cache = QPixmap(size() * ratio);
        m_cache.setDevicePixelRatio(ratio);
        QPainter cache(&m_cache);
        // Stored together with the pixmap, as drawOverlay() needs the axes of exactly that picture
        // on later repaints.
        m_drawings = std::make_unique<std::vector<PaneDrawing>>(reduce(l));
        drawStatic(cache, l, *m_drawings);
        m_cacheValid = true;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_cache);
    drawOverlay(painter, l, *m_drawings);
}

void PlotView::resizeEvent(QResizeEvent* event) {
    m_cacheValid = false;
    QWidget::resizeEvent(event);
}

void PlotView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        m_cacheValid = false;
    QWidget::changeEvent(event);
}

// ---- interaction ----

int PlotView::paneAt(int y) const {
    const Layout l = widgetLayout();
    for (std::size_t p = 0; p < l.panes.size(); ++p) {
        // Positions above the first pane count as pane 0. Below the last pane's gap, or without
        // panes, the result is -1.
        if (y < l.panes[p].bottom() + kPaneGap) return static_cast<int>(p);
    }
    return -1;
}

double PlotView::timeAt(double x) const {
    const Layout l = widgetLayout();
    // With the plot starting at 80, 400 wide, and a view from 0 to 10, x = 180 gives 2.5.
    // Positions outside the plot extrapolate; callers clamp or check where that matters.
    return m_t0 + (x - l.plot.left()) / l.plot.width() * (m_t1 - m_t0);
}

double PlotView::xOf(double time) const {
    const Layout l = widgetLayout();
    return l.plot.left() + (time - m_t0) / (m_t1 - m_t0) * l.plot.width();
}

void PlotView::mousePressEvent(QMouseEvent* event) {
    const bool band =
        event->button() == Qt::RightButton ||
        (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier));
    if (band) {
        m_drag = Drag::Band;
    } else if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        m_drag = Drag::Range;
    } else if (event->button() == Qt::LeftButton) {
        m_drag = Drag::Pan;
    } else {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressPos = event->position();
    m_bandX = m_pressPos.x();
    // Panning works from the range at the press and not from the last move, so rounding does not
    // add up and dragging back restores the old view.
    m_pressT0 = m_t0;
    m_pressT1 = m_t1;
    m_moved = false;
    event->accept();
}

void PlotView::mouseMoveEvent(QMouseEvent* event) {
    if (m_drag == Drag::None) return;
    const double dx = event->position().x() - m_pressPos.x();
    // Once set, this holds until the next press: a drag that returns to its start does not turn
    // back into a click.
    if (std::abs(dx) > kClickSlop || std::abs(event->position().y() - m_pressPos.y()) > kClickSlop)
        m_moved = true;
    if (m_drag == Drag::Pan && m_moved) {
        // Dragging 40 pixels to the right in a plot 400 wide showing 10 seconds shifts the range
        // by -1, so the curve stays under the mouse.
        const double shift = -dx / widgetLayout().plot.width() * (m_pressT1 - m_pressT0);
        setViewRangeByUser(m_pressT0 + shift, m_pressT1 + shift);
    } else if (m_drag == Drag::Band || m_drag == Drag::Range) {
        m_bandX = event->position().x();
        update();
    }
}

void PlotView::mouseReleaseEvent(QMouseEvent* event) {
    if (m_drag == Drag::None) return;
    const Drag drag = m_drag;
    // Cleared before the menu opens, because its exec() runs an event loop of its own in which
    // this view may get further events.
    m_drag = Drag::None;
    const double x = event->position().x();
    if (!m_moved && drag == Drag::Band && event->button() == Qt::RightButton) {
        QMenu::exec(actions(), event->globalPosition().toPoint(), nullptr, this);
    } else if (!m_moved && drag == Drag::Pan) {
        const Layout l = widgetLayout();
        if (x >= l.plot.left() && x <= l.plot.right()) setCursorTime(timeAt(x));
    } else if (drag == Drag::Range) {
        const Layout l = widgetLayout();
        const double to = std::clamp(x, l.plot.left(), l.plot.right());
        // A Ctrl+drag puts the first cursor where the button went down and the second where it
        // came up; a Ctrl+click inside the plot moves the second one alone.
        if (m_moved)
            setCursorTime(timeAt(std::clamp(m_pressPos.x(), l.plot.left(), l.plot.right())));
        if (m_moved || (x >= l.plot.left() && x <= l.plot.right())) setSecondCursorTime(timeAt(to));
    } else if (drag == Drag::Band && std::abs(x - m_pressPos.x()) > kClickSlop) {
        const Layout l = widgetLayout();
        const double x0 = std::clamp(std::min(x, m_pressPos.x()), l.plot.left(), l.plot.right());
        const double x1 = std::clamp(std::max(x, m_pressPos.x()), l.plot.left(), l.plot.right());
        // Tested again after clamping: a drag that ran mostly in the margin may leave too narrow a
        // band, and then the view stays.
        if (x1 - x0 > kClickSlop) setViewRangeByUser(timeAt(x0), timeAt(x1));
    }
    update();
}

void PlotView::wheelEvent(QWheelEvent* event) {
    // Qt reports 120 per notch of a common wheel. A finer one sending 60 gives half a step, factor
    // 0.89, and two of those equal one notch.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0.0) return;
    zoom(std::pow(kZoomPerWheelStep, steps), timeAt(event->position().x()));
    event->accept();
}

void PlotView::keyPressEvent(QKeyEvent* event) {
    // Keys zoom around the cursor while it is in view, otherwise around the middle.
    const double middle =
        hasCursor() && m_cursor >= m_t0 && m_cursor <= m_t1 ? m_cursor : (m_t0 + m_t1) / 2.0;
    switch (event->key()) {
        case Qt::Key_Left:
            pan(-kPanKeyFraction);
            break;
        case Qt::Key_Right:
            pan(kPanKeyFraction);
            break;
        case Qt::Key_Up:
        case Qt::Key_Plus:
            zoom(kZoomPerWheelStep, middle);
            break;
        case Qt::Key_Down:
        case Qt::Key_Minus:
            zoom(1.0 / kZoomPerWheelStep, middle);
            break;
        case Qt::Key_Home:
            showAll();  // when the shortcut did not take it (the action is not enabled)
            break;
        case Qt::Key_Escape:
            // With no second cursor to clear, the key is passed on, so that a parent can still
            // react to it.
            if (!hasSecondCursor()) {
                QWidget::keyPressEvent(event);
                return;
            }
            setSecondCursorTime(std::numeric_limits<double>::quiet_NaN());
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

void PlotView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(QString::fromLatin1(kQuantityMimeType)))
        event->acceptProposedAction();
}

void PlotView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasFormat(QString::fromLatin1(kQuantityMimeType)))
        event->acceptProposedAction();
}

void PlotView::dropEvent(QDropEvent* event) {
    const QByteArray bytes = event->mimeData()->data(QString::fromLatin1(kQuantityMimeType));
    const QString id = QString::fromUtf8(bytes).trimmed();
    // A blank id is dropped without accepting the action.
    if (id.isEmpty()) return;
    event->acceptProposedAction();
    // The view adds no channel itself; the receiver decides. The pane is -1 for a drop below the
    // last pane or on a view without panes.
    emit channelDropped(id, paneAt(static_cast<int>(event->position().y())));
}

}  // namespace plot
