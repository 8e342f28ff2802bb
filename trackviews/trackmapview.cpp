// SPDX-License-Identifier: GPL-3.0-or-later
#include "trackviews/trackmapview.h"

#include <QEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cstdint>

#include "channels/seriessource.h"
#include "engineering/laps.h"
#include "live/messagetypes.h"
#include "plot/ticks.h"

namespace trackviews {

namespace {

// Draws a session's path as a map coloured by a channel, with beacon and sector lines, a scale
// bar, a colour bar and a time cursor. setSession builds the path and resets what hangs on it;
// colours, sectors and zoom then change the state that layout and drawStatic read. layout turns
// the fitted box, centre and zoom into one transform, which drawing and mouse handling share.
// drawStatic's picture is kept in a pixmap until invalidate or a resize marks it stale, and
// drawCursor paints over it, so moving the cursor does not redraw the path. m_pointValues must
// stay as long as m_path, since drawing looks values up by path index.
constexpr double kBarWidth = 14.0;      // pixels of the colour bar
constexpr double kClickReach = 40.0;    // pixels: a click farther from the path moves nothing
constexpr double kMinFitMetres = 20.0;  // the smallest box a zoom to a range shows
constexpr int kColourLevels = 64;       // segments are drawn in batches of one colour level
constexpr double kMinStepPixels = 2.0;  // between the points drawn (Manhattan distance)
// The zoom is a factor on the fitted scale: at 1 the fitted box just fills the map in its tighter
// direction, at 0.25 it takes a quarter of that length.
constexpr double kMinZoom = 0.25;
constexpr double kMaxZoom = 5000.0;

// The colour bar's title: the name, then the unit on a line of its own (a "/" in a unit is
// no place to break a line).
QString ChannelLabel(const plot::Channel& channel) {
    return channel.unit.isEmpty() ? channel.name
                                  : QStringLiteral("%1\n[%2]").arg(channel.name, channel.unit);
}

}  // namespace

// The longest round length (1, 2 or 5 times a power of ten) that fits in maxPixels. At 0.5 pixels
// per metre and 120 pixels, 240 m fit: the power is 100, 500 is too long, so 200 m is returned,
// 100 pixels long.
double ScaleBarMetres(double pixelsPerMetre, double maxPixels) {
    // The negated comparisons also catch NaN, which would pass a plain "<= 0" test. The caller
    // draws no bar for 0.
    if (!(pixelsPerMetre > 0.0) || !(maxPixels > 0.0) || !std::isfinite(pixelsPerMetre) ||
        !std::isfinite(maxPixels)) {
        return 0.0;
    }
    const double most = maxPixels / pixelsPerMetre;
    const double power = std::pow(10.0, std::floor(std::log10(most)));
    for (const double m : {5.0, 2.0, 1.0}) {
        // A hair of tolerance so that exactly 100 m in 100 pixels is taken.
        if (m * power <= most * (1.0 + 1e-12)) return m * power;
    }
    // Reached if rounding in the logarithm put the power just above what fits.
    return power;
}

// Blends linearly between the two stops around the fraction. 0.6 becomes 2.4 on the scale of four
// intervals, so green and yellow are mixed 0.6 to 0.4 and red comes out as 60 * 0.6 + 240 * 0.4 =
// 132. NaN, meaning no value, gives grey.
QColor ScaleColour(double fraction) {
    if (std::isnan(fraction)) return {0x9a, 0x9a, 0x9a};
    static constexpr std::array<std::array<int, 3>, 5> kStops{{
        {0x1f, 0x3a, 0x93},  // dark blue
        {0x1c, 0xa3, 0xc4},  // cyan
        {0x3c, 0xb0, 0x44},  // green
        {0xf0, 0xc0, 0x1a},  // yellow
        {0xd7, 0x26, 0x1e},  // red
    }};
    const double f = std::clamp(fraction, 0.0, 1.0) * static_cast<double>(kStops.size() - 1);
    // At fraction 1 f is 4, which has no stop after it; capping i at 3 gives w = 1 and so exactly
    // the last stop.
    const auto i = std::min(static_cast<std::size_t>(f), kStops.size() - 2);
    const double w = f - static_cast<double>(i);
    const auto mix = [&](std::size_t c) {
        return static_cast<int>(std::lround(kStops[i][c] * (1.0 - w) + kStops[i + 1][c] * w));
    };
    return {mix(0), mix(1), mix(2)};
}

// Thins the points of [first, end) to those at least kMinStepPixels from the last one kept, so the
// count drawn follows the size on screen and not the sampling rate. The first and last points stay
// in whatever their distance, so the line reaches both ends. PathPixel keeps the index in the
// whole path, also for a part of it, because the colours are looked up by that index.
std::vector<PathPixel> DecimatePath(const engineering::TrackPath& path, std::size_t first,
                                    std::size_t end, const QTransform& toPixel) {
    std::vector<PathPixel> out;
    end = std::min(end, path.size());
    if (first >= end) return out;
    for (std::size_t i = first; i < end; ++i) {
        const QPointF p = toPixel.map(QPointF(path.x[i], path.y[i]));
        if (out.empty() || i + 1 == end ||
            std::abs(p.x() - out.back().pixel.x()) + std::abs(p.y() - out.back().pixel.y()) >=
                kMinStepPixels)
            out.push_back({i, p});
    }
    return out;
}

TrackMapView::TrackMapView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TrackMapView::~TrackMapView() = default;

// Samples the channel at the times of the path's points and finds the range of its finite values.
// It reads no widget state, and a null cancel means it runs to the end. The flag is polled between
// the long steps, so a cancel takes effect at the next check and gives nullopt, not a half-filled
// result.
std::optional<PathColouring> ColourPath(std::span<const double> pathTimes,
                                        const plot::Samples& samples,
                                        const std::atomic<bool>* cancel) {
    const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };
    const std::size_t n = samples.size();
    std::vector<double> values;
    // The values in vf are taken when there are some, else those in v; either way they become one
    // vector of doubles for the steps below.
    if (samples.vf.empty()) {
        values.assign(samples.v.begin(), samples.v.begin() + static_cast<std::ptrdiff_t>(n));
    } else {
        values.assign(samples.vf.begin(), samples.vf.begin() + static_cast<std::ptrdiff_t>(n));
    }
    if (cancelled()) return std::nullopt;
    PathColouring colouring;
    colouring.values = engineering::SampleAt(samples.t.first(n), values, pathTimes);
    if (cancelled()) return std::nullopt;
    bool any = false;
    // The range covers the channel's whole set of samples, not just the values at path points, so
    // the colour bar does not depend on where the points fall. Non-finite samples are skipped, as
    // a NaN or an infinity would spoil the scale.
    for (const double v : values) {
        if (!std::isfinite(v)) continue;
        // The first finite value sets both ends; starting from an initial 0 would stretch the
        // range of a channel running from 80 to 120 down to 0.
        colouring.min = any ? std::min(colouring.min, v) : v;
        colouring.max = any ? std::max(colouring.max, v) : v;
        any = true;
    }
    return colouring;
}

// Replaces the path and what was derived from the old one. The order matters: setColourChannel
// sizes the values to m_path and showAll fits the view to it, so the path has to be in place
// before both. A null session gives an empty path, for which drawStatic shows a message.
void TrackMapView::setSession(std::shared_ptr<const session::Session> session,
                              Colouring colouring) {
    m_session = std::move(session);
    // The search object was built from m_path, so it goes before the path is replaced and is built
    // again from the new one.
    m_nearest.reset();
    m_path = m_session ? engineering::MakeTrackPath(*m_session) : engineering::TrackPath{};
    m_nearest = std::make_unique<engineering::NearestPoint>(m_path);
    m_beacon = {};
    // These marks lie on the old path. New ones are placed when setSectors is next called.
    m_sectorMarks.clear();
    m_sectorNumbers.clear();
    if (m_session) {
        const auto marks = engineering::BeaconMarks(m_path, m_session->lapStarts());
        m_beacon = engineering::MakeBeaconLine(marks);
    }
    plot::Channel speed;
    if (m_session) {
        const live::Quantity quantity = live::Quantity::Speed;
        const auto& info = live::QuantityOf(quantity);
        speed.id = QString::fromStdString(live::QuantityLabel(quantity));
        speed.name = QString::fromStdString(std::string(info.caption));
        speed.unit = QString::fromStdString(std::string(info.unit));
        speed.decimals = info.decimals;
        speed.source = std::make_shared<channels::SeriesSource>(m_session, quantity);
    }
    // NaN stands for no cursor: drawCursor and cursorText both return early on it.
    m_cursor = std::numeric_limits<double>::quiet_NaN();
    // Without Colouring::Now the empty channel leaves the path grey and hides the colour bar until
    // a channel is set.
    setColourChannel(colouring == Colouring::Now ? speed : plot::Channel{});
    showAll();
}

// Computes the colouring in the calling thread, so a long channel holds up the caller;
// setColouring takes one computed elsewhere.
void TrackMapView::setColourChannel(const plot::Channel& channel) {
    std::optional<PathColouring> colouring;
    if (channel.source) colouring = ColourPath(m_path.time, channel.source->samples());
    if (!colouring) colouring = PathColouring{};
    // A channel without a source has no values yet. Filling up with NaN gives one for each path
    // point, which setColouring demands, and draws the path grey.
    colouring->values.resize(m_path.size(), std::numeric_limits<double>::quiet_NaN());
    setColouring(channel, std::move(*colouring));
}

bool TrackMapView::setColouring(const plot::Channel& channel, PathColouring colouring) {
    // A colouring computed for another path may arrive after the session was changed. One of a
    // different length is refused, with the state untouched and no signal, because m_pointValues
    // is indexed by path point.
    if (colouring.values.size() != m_path.size()) return false;
    m_colour = channel;
    m_pointValues = std::move(colouring.values);
    m_colourMin = colouring.min;
    m_colourMax = colouring.max;
    invalidate();
    emit colouringChanged();
    return true;
}

// Turns boundaries given as metres along the lap into places on the map, using the distance trace
// of the lap with the shortest duration. Without a session, laps or boundaries there are no marks,
// and the old ones are cleared either way.
void TrackMapView::setSectors(const std::vector<double>& metres) {
    m_sectors = metres;
    m_sectorMarks.clear();
    m_sectorNumbers.clear();
    if (m_session && !m_sectors.empty() && !m_session->laps().empty()) {
        const auto laps = m_session->laps();
        const auto fastest =
            std::min_element(laps.begin(), laps.end(),
                             [](const auto& a, const auto& b) { return a.duration < b.duration; });
        const engineering::DistanceTrace lap =
            engineering::LapDistance(*m_session, fastest->number);
        // Boundaries are looked up one at a time so that each mark keeps its own number even if
        // another cannot be placed. Boundary 0 begins sector 2, hence k + 2: of three boundaries
        // with the middle one not found, S2 and S4 are drawn.
        for (std::size_t k = 0; k < m_sectors.size(); ++k) {
            const double one = m_sectors[k];
            const auto marks =
                engineering::SectorMarks(m_path, lap, std::span<const double>(&one, 1));
            if (marks.empty()) continue;
            m_sectorMarks.push_back(marks.front());
            m_sectorNumbers.push_back(static_cast<int>(k) + 2);
        }
    }
    invalidate();
}

void TrackMapView::setCursorTime(double seconds) {
    // NaN never equals itself, so the second test is needed to see that an already hidden cursor
    // is hidden again.
    if (seconds == m_cursor || (std::isnan(seconds) && std::isnan(m_cursor))) return;
    m_cursor = seconds;
    // A plain update, not invalidate: the cached map stays valid and just the cursor is painted
    // anew.
    update();
}

// Centres the view on the points with times in [t0, t1], both ends included, and resets the zoom
// to 1. The box gets 6 % of room: 500 m across becomes 530 m. Callers invalidate afterwards.
void TrackMapView::fitRange(double t0, double t1) {
    double minX = std::numeric_limits<double>::infinity();
    double maxX = -minX;
    double minY = minX;
    double maxY = -minX;
    for (std::size_t i = 0; i < m_path.size(); ++i) {
        if (m_path.time[i] < t0 || m_path.time[i] > t1) continue;
        minX = std::min(minX, m_path.x[i]);
        maxX = std::max(maxX, m_path.x[i]);
        minY = std::min(minY, m_path.y[i]);
        maxY = std::max(maxY, m_path.y[i]);
    }
    // With no point in the range the bounds are still the infinities they began with, whose mean
    // is NaN. A box at the origin keeps the transform finite.
    if (!(minX <= maxX)) {
        minX = maxX = minY = maxY = 0.0;
    }
    m_centreX = (minX + maxX) / 2.0;
    m_centreY = (minY + maxY) / 2.0;
    // The minimum also keeps the width and height above zero, as layout divides by them; a car
    // standing still would otherwise give a box of no size.
    m_fitWidth = std::max(kMinFitMetres, (maxX - minX) * 1.06);
    m_fitHeight = std::max(kMinFitMetres, (maxY - minY) * 1.06);
    m_zoom = 1.0;
}

void TrackMapView::zoomToTimeRange(double t0, double t1) {
    // Refuses a reversed range and one with a NaN end, leaving view and highlight as they were.
    if (!(t0 <= t1)) return;
    fitRange(t0, t1);
    m_highlight = true;
    m_highlightStart = t0;
    m_highlightEnd = t1;
    invalidate();
}

void TrackMapView::showAll() {
    // Infinite bounds take in the whole path, so the same fitting code serves both cases.
    fitRange(-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity());
    m_highlight = false;
    invalidate();
}

// Keeps the place under aroundPixel where it is: the centre is shifted by as much as that place
// moved in metres. If x was 100 under the mouse and is 90 after the zoom, the centre moves by +10.
void TrackMapView::zoom(double factor, QPointF aroundPixel) {
    if (!(factor > 0.0)) return;
    const QPointF before = metresAt(aroundPixel);
    // Taking before and after around the clamped zoom means that at a limit, where the zoom no
    // longer changes, the centre practically stays put too.
    m_zoom = std::clamp(m_zoom * factor, kMinZoom, kMaxZoom);
    const QPointF after = metresAt(aroundPixel);
    m_centreX += before.x() - after.x();
    m_centreY += before.y() - after.y();
    invalidate();
}

// Divides the target into the map and a column on its right for the title and colour bar, and
// works out the transform from metres to pixels. It depends on the font and the colour channel as
// well as the view, so it is computed afresh on each call and not stored.
TrackMapView::Layout TrackMapView::layout(const QRectF& target) const {
    Layout l;
    l.target = target;
    const QFontMetricsF metrics(font());
    // The colour bar's column: its tick labels, or the longest word of its title.
    const QString title = m_colour.source ? ChannelLabel(m_colour) : QString();
    double barArea = kBarWidth + metrics.horizontalAdvance(QStringLiteral("-0000.0")) + 24.0;
    // The title wraps at spaces, so the column has to be as wide as its longest word, not the
    // whole name. The bracketed unit counts as one word.
    QStringList pieces = m_colour.name.split(QLatin1Char(' '));
    if (!m_colour.unit.isEmpty()) pieces << QStringLiteral("[%1]").arg(m_colour.unit);
    for (const QString& piece : pieces)
        if (!title.isEmpty()) barArea = std::max(barArea, metrics.horizontalAdvance(piece) + 24.0);
    l.map = target.adjusted(8.0, 8.0, -barArea, -8.0);
    const double titleWidth = target.right() - l.map.right() - 12.0;
    // The 1000 pixels are just a generous height to wrap in; the height taken is that of the
    // wrapped text.
    const double titleHeight = title.isEmpty()
                                   ? 0.0
                                   : metrics
                                         .boundingRect(QRectF(0.0, 0.0, titleWidth, 1000.0),
                                                       Qt::AlignLeft | Qt::TextWordWrap, title)
                                         .height();
    l.title = QRectF(l.map.right() + 8.0, l.map.top(), titleWidth, titleHeight);
    // The half line of text above the bar leaves room for a tick label centred on its top end,
    // which would otherwise run into the title.
    l.bar = QRectF(l.map.right() + 14.0, l.title.bottom() + 8.0 + metrics.height() / 2.0, kBarWidth,
                   std::max(20.0, l.map.height() * 0.6));
    // The smaller ratio makes the whole box fit without distorting it: a 300 x 100 m box in 600 x
    // 400 pixels gives min(2, 4) = 2 pixels per metre at zoom 1.
    const double scale =
        std::min(l.map.width() / m_fitWidth, l.map.height() / m_fitHeight) * m_zoom;
    // QTransform applies the last call first: a point is taken relative to the centre, scaled,
    // then moved to the middle of the map. The negative y scale is there because pixels count
    // downwards: at scale 2, a point 10 m above the centre in y lands 20 pixels higher on the
    // screen.
    l.toPixel = QTransform()
                    .translate(l.map.center().x(), l.map.center().y())
                    .scale(scale, -scale)
                    .translate(-m_centreX, -m_centreY);
    return l;
}

QPointF TrackMapView::pixelOf(double x, double y) const {
    return layout(QRectF(rect())).toPixel.map(QPointF(x, y));
}

QPointF TrackMapView::metresAt(QPointF pixel) const {
    return layout(QRectF(rect())).toPixel.inverted().map(pixel);
}

// Paints what does not depend on the cursor, since paintEvent caches the result. State that is
// read here and changes must be followed by invalidate, or the old picture stays on screen. The
// painter's own settings are saved and restored.
void TrackMapView::drawStatic(QPainter& painter, const Layout& l) const {
    const QColor text(0x20, 0x20, 0x20);
    painter.save();
    painter.fillRect(l.map, Qt::white);
    painter.setFont(font());
    const QFontMetricsF metrics(font());

    if (m_path.size() == 0) {
        painter.setPen(text);
        painter.drawText(l.map, Qt::AlignCenter,
                         m_session ? tr("No GPS position in this session") : tr("No session"));
        painter.restore();
        return;
    }

    // A light grid of metres, one step of 1, 2 or 5 x 10^k about every 80 pixels.
    const double scale = l.toPixel.m11();
    // At 800 pixels of width about ten steps are asked for; the floor of 2 keeps a very narrow map
    // from asking for none.
    const double gridStep =
        plot::NiceStep(l.map.width() / scale, std::max(2, static_cast<int>(l.map.width() / 80.0)));
    const QTransform toMetres = l.toPixel.inverted();
    const QPointF topLeft = toMetres.map(l.map.topLeft());
    const QPointF bottomRight = toMetres.map(l.map.bottomRight());
    painter.setClipRect(l.map);
    painter.setPen(QPen(QColor(0xec, 0xec, 0xec), 1.0));
    for (const double gx : plot::TickValues(topLeft.x(), bottomRight.x(), gridStep)) {
        const double px = l.toPixel.map(QPointF(gx, 0.0)).x();
        painter.drawLine(QPointF(px, l.map.top()), QPointF(px, l.map.bottom()));
    }
    // The y axis points up, so the bottom edge has the smaller value and comes first.
    for (const double gy : plot::TickValues(bottomRight.y(), topLeft.y(), gridStep)) {
        const double py = l.toPixel.map(QPointF(0.0, gy)).y();
        painter.drawLine(QPointF(l.map.left(), py), QPointF(l.map.right(), py));
    }

    painter.setRenderHint(QPainter::Antialiasing, true);
    // The whole path: grey under a highlighted range, else in colour.
    // Segments between consecutive points, by colour level (kColourLevels: no value), each
    // drawn once however many laps pass over the same pixels: the laps lie on top of each
    // other, and drawing every lap again costs time and shows nothing more.
    const auto drawSegments = [&](const std::vector<PathPixel>& points, double width, bool grey) {
        if (points.size() < 2) return;
        // Batching by level needs one pen change per colour and not one per segment. The extra
        // slot at kColourLevels holds segments without a value, and the grey ones.
        std::vector<std::vector<QLineF>> byLevel(kColourLevels + 1);
        // Pixels already covered by a segment: a segment whose ends and middle all lie on
        // covered pixels adds next to nothing. Taken from the last segment back, so that the
        // latest lap over a place shows, as drawing every lap in turn would show it.
        constexpr double kCell = 1.0;
        const auto columns = static_cast<std::size_t>(std::ceil(l.map.width() / kCell)) + 1;
        const auto rows = static_cast<std::size_t>(std::ceil(l.map.height() / kCell)) + 1;
        std::vector<bool> covered(columns * rows, false);
        // The index of the pixel's cell in a row by row grid, or -1 outside it. The test is
        // negated so that NaN coordinates also give -1.
        const auto cellOf = [&](QPointF p) -> std::ptrdiff_t {
            const double cx = std::floor((p.x() - l.map.left()) / kCell);
            const double cy = std::floor((p.y() - l.map.top()) / kCell);
            if (!(cx >= 0.0 && cy >= 0.0 && cx < static_cast<double>(columns) &&
                  cy < static_cast<double>(rows)))
                return -1;
            return static_cast<std::ptrdiff_t>(static_cast<std::size_t>(cy) * columns +
                                               static_cast<std::size_t>(cx));
        };
        const double span = m_colourMax - m_colourMin;
        const QRectF visible = l.map.adjusted(-width, -width, width, width);
        // Starts at the last segment, points.size() - 2, and ends at 0: the test compares k before
        // lowering it, so the unsigned index does not wrap inside the loop.
        for (std::size_t k = points.size() - 1; k-- > 0;) {
            const QPointF a = points[k].pixel;
            const QPointF b = points[k + 1].pixel;
            // Both ends beyond the same edge means the segment cannot cross the map. The rectangle
            // is widened by the pen width, so a line just outside whose stroke reaches in is still
            // drawn.
            if ((a.x() < visible.left() && b.x() < visible.left()) ||
                (a.x() > visible.right() && b.x() > visible.right()) ||
                (a.y() < visible.top() && b.y() < visible.top()) ||
                (a.y() > visible.bottom() && b.y() > visible.bottom()))
                continue;  // wholly on one side of the map
            const std::array<std::ptrdiff_t, 3> cells{cellOf(a), cellOf((a + b) / 2.0), cellOf(b)};
            // Segments partly off the grid skip the covered test and are drawn in any case.
            const bool inside = cells[0] >= 0 && cells[1] >= 0 && cells[2] >= 0;
            if (inside) {
                const auto at = [&](std::ptrdiff_t c) {
                    return covered[static_cast<std::size_t>(c)];
                };
                // All three cells have to be taken already. A segment that merely crosses another
                // line has uncovered cells and is kept.
                if (at(cells[0]) && at(cells[1]) && at(cells[2])) continue;
                for (const auto c : cells) covered[static_cast<std::size_t>(c)] = true;
            }
            int level = kColourLevels;
            // A segment takes the value at its earlier point; the index leads back from the
            // thinned points to the whole path.
            const double value = m_pointValues[points[k].index];
            if (!grey && std::isfinite(value)) {
                // A constant channel has no span to divide by and gets the middle colour.
                const double f = span > 0.0 ? (value - m_colourMin) / span : 0.5;
                // With a range of 50 to 250, the value 200 gives f = 0.75 and level 48. The
                // maximum gives 64, which is the slot for no value, so it is clamped to 63.
                level = std::clamp(static_cast<int>(f * kColourLevels), 0, kColourLevels - 1);
            }
            byLevel[static_cast<std::size_t>(level)].emplace_back(points[k].pixel,
                                                                  points[k + 1].pixel);
        }
        for (int level = 0; level <= kColourLevels; ++level) {
            const auto& lines = byLevel[static_cast<std::size_t>(level)];
            if (lines.empty()) continue;
            // A level is drawn in the colour of its middle, so level 48 uses 48.5 / 64.
            const QColor colour = grey ? QColor(0xc4, 0xc4, 0xc4)
                                  : level == kColourLevels
                                      ? ScaleColour(std::nan(""))
                                      : ScaleColour((level + 0.5) / kColourLevels);
            painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
            painter.drawLines(lines.data(), static_cast<int>(lines.size()));
        }
    };
    const std::vector<PathPixel> all = DecimatePath(m_path, 0, m_path.size(), l.toPixel);
    // The grey path goes first and thinner, so that the coloured range lies on top of it.
    if (m_highlight) {
        drawSegments(all, 2.0, true);
        // The two searches need times in ascending order. Together they include points exactly at
        // either end of the range, as fitRange does.
        const auto begin =
            std::lower_bound(m_path.time.begin(), m_path.time.end(), m_highlightStart);
        const auto end = std::upper_bound(m_path.time.begin(), m_path.time.end(), m_highlightEnd);
        drawSegments(DecimatePath(m_path, static_cast<std::size_t>(begin - m_path.time.begin()),
                                  static_cast<std::size_t>(end - m_path.time.begin()), l.toPixel),
                     3.5, false);
    } else {
        drawSegments(all, 3.0, false);
    }

    // The beacon line across the track: 15 m either side, at least 12 pixels.
    if (m_beacon.valid) {
        const QPointF centre = l.toPixel.map(QPointF(m_beacon.x, m_beacon.y));
        const double half = std::max(12.0, 15.0 * scale);
        // The direction (dx, dy) is in metres with y up, so on the screen it runs along (dx, -dy).
        // (-dy, -dx) is at right angles to that: the products -dx*dy and dy*dx cancel.
        const QPointF across(-m_beacon.directionY * half, -m_beacon.directionX * half);
        // The wider white line underneath sets the mark off from the path's colours.
        painter.setPen(QPen(Qt::white, 6.0, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(centre - across, centre + across);
        painter.setPen(QPen(text, 3.0, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(centre - across, centre + across);
        painter.setPen(text);
        painter.drawText(centre + across + QPointF(4.0, metrics.ascent() / 2.0), tr("Beacon"));
    }
    const QColor sectorColour(0x7a, 0x3f, 0xc0);
    for (std::size_t k = 0; k < m_sectorMarks.size(); ++k) {
        const engineering::BeaconMark& mark = m_sectorMarks[k];
        const QPointF centre = l.toPixel.map(QPointF(mark.x, mark.y));
        const double half = std::max(10.0, 12.0 * scale);
        const QPointF across(-mark.directionY * half, -mark.directionX * half);
        painter.setPen(QPen(Qt::white, 5.0, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(centre - across, centre + across);
        painter.setPen(QPen(sectorColour, 2.5, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(centre - across, centre + across);
        painter.drawText(centre + across + QPointF(4.0, metrics.ascent() / 2.0),
                         tr("S%1").arg(m_sectorNumbers[k]));
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setClipping(false);

    // A scale bar in the lower left corner, inside the frame: at most 120 pixels, or what
    // the map's width leaves.
    {
        // In a map narrower than 24 pixels the room is negative; ScaleBarMetres then returns 0 and
        // no bar is drawn.
        const double room = std::min(120.0, l.map.width() - 24.0);
        const double metres = ScaleBarMetres(scale, room);
        const double length = metres * scale;
        if (metres > 0.0) {
            const QPointF origin(l.map.left() + 12.0, l.map.bottom() - 12.0);
            painter.setPen(QPen(text, 1.5));
            painter.drawLine(origin, origin + QPointF(length, 0.0));
            painter.drawLine(origin, origin + QPointF(0.0, -5.0));
            painter.drawLine(origin + QPointF(length, 0.0), origin + QPointF(length, -5.0));
            const QString label =
                metres >= 1000.0
                    ? tr("%1 km").arg(QString::fromStdString(
                          plot::FormatTick(metres / 1000.0, metres / 1000.0)))
                    : tr("%1 m").arg(QString::fromStdString(plot::FormatTick(metres, metres)));
            // A short bar would cut its label off, so the text gets at least 60 pixels.
            painter.drawText(QRectF(origin.x(), origin.y() - 6.0 - metrics.height(),
                                    std::max(length, 60.0), metrics.height()),
                             Qt::AlignLeft | Qt::AlignBottom, label);
        }
    }
    painter.setPen(QColor(0xb0, 0xb0, 0xb0));
    // A one pixel pen draws the right and bottom edges of a rectangle just past its size, hence
    // one pixel less.
    painter.drawRect(l.map.adjusted(0.0, 0.0, -1.0, -1.0));

    // The colour bar: low at the bottom, the channel and unit above it.
    if (m_colour.source) {
        painter.setPen(text);
        painter.drawText(l.title, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         ChannelLabel(m_colour));
        QLinearGradient gradient(l.bar.bottomLeft(), l.bar.topLeft());
        // ScaleColour's five stops fall on multiples of 1/4, so steps of 1/8 hit them all and the
        // bar matches the path's colours.
        for (int i = 0; i <= 8; ++i) gradient.setColorAt(i / 8.0, ScaleColour(i / 8.0));
        painter.fillRect(l.bar, gradient);
        painter.setPen(QColor(0x60, 0x60, 0x60));
        painter.drawRect(l.bar);
        const double span = m_colourMax - m_colourMin;
        if (span > 0.0) {
            // Tick labels get about 1.6 lines of height each: a 240 pixel bar with 15 pixel text
            // asks for 10 steps.
            const double step = plot::NiceStep(
                span, std::max(2, static_cast<int>(l.bar.height() / (metrics.height() * 1.6))));
            painter.setPen(text);
            for (const double v : plot::TickValues(m_colourMin, m_colourMax, step)) {
                const double y = l.bar.bottom() - (v - m_colourMin) / span * l.bar.height();
                painter.drawLine(QPointF(l.bar.right(), y), QPointF(l.bar.right() + 4.0, y));
                painter.drawText(
                    QRectF(l.bar.right() + 6.0, y - metrics.height() / 2.0, 80.0, metrics.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    QString::fromStdString(plot::FormatTick(v, step)));
            }
        } else {
            // With a single value there is no scale, so it is written at the middle of the bar,
            // whose colour the path has too.
            painter.drawText(
                QRectF(l.bar.right() + 6.0, l.bar.center().y() - metrics.height() / 2.0, 80.0,
                       metrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                QString::number(m_colourMin, 'f', m_colour.decimals));
        }
    }
    painter.restore();
}

QString TrackMapView::cursorText() const {
    if (std::isnan(m_cursor)) return {};
    QString label = QString::fromStdString(plot::FormatCursorTime(m_cursor));
    if (std::abs(m_cursor) < 60.0) label += QStringLiteral(" s");  // "42.500 s"; else m:ss.sss
    if (m_colour.source) {
        // Read from the channel itself at the cursor's time, not from the values at the path's
        // points, so the text does not depend on how far apart those are.
        const std::optional<double> value = plot::ValueAtCursor(*m_colour.source, m_cursor);
        if (value && std::isfinite(*value))
            label += QStringLiteral("  %1 %2").arg(plot::CursorValueText(*value, m_colour.decimals),
                                                   m_colour.unit);
    }
    return label;
}

void TrackMapView::drawCursor(QPainter& painter, const Layout& l) const {
    if (std::isnan(m_cursor) || m_path.size() == 0) return;
    const std::ptrdiff_t index = m_path.indexAt(m_cursor);
    if (index < 0) return;
    const auto i = static_cast<std::size_t>(index);
    QPointF position(m_path.x[i], m_path.y[i]);
    // Two points with the same time would divide by zero, and the last point has no successor; in
    // both cases the marker sits on the point itself.
    if (i + 1 < m_path.size() && m_path.time[i + 1] > m_path.time[i]) {
        // Linear between the fixes either side.
        const double w = std::clamp(
            (m_cursor - m_path.time[i]) / (m_path.time[i + 1] - m_path.time[i]), 0.0, 1.0);
        position = QPointF(m_path.x[i] + (m_path.x[i + 1] - m_path.x[i]) * w,
                           m_path.y[i] + (m_path.y[i + 1] - m_path.y[i]) * w);
    }
    const QPointF p = l.toPixel.map(position);
    // A place panned or zoomed out of view gets neither marker nor label.
    if (!l.map.contains(p)) return;
    painter.save();
    painter.setClipRect(l.map);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(0x10, 0x10, 0x10), 2.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(p, 6.5, 6.5);
    painter.setBrush(QColor(0x10, 0x10, 0x10));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(p, 2.5, 2.5);
    // The time and the colour channel's value beside it.
    const QFontMetricsF metrics(font());
    const QString label = cursorText();
    const double w = metrics.horizontalAdvance(label) + 10.0;
    QRectF box(p.x() + 10.0, p.y() - metrics.height() - 10.0, w, metrics.height() + 4.0);
    // Right of the marker, else left of it, and never past the map's edges (in a narrow map
    // it may then cover the marker's side, above or below it).
    if (box.right() > l.map.right()) box.moveRight(p.x() - 10.0);
    // If the box is too wide to keep 2 pixels free on both sides, the smaller value wins: it stays
    // off the right edge and runs over the left one, where the clip cuts it.
    if (box.left() < l.map.left() + 2.0)
        box.moveLeft(std::min(l.map.left() + 2.0, l.map.right() - box.width() - 2.0));
    if (box.top() < l.map.top()) box.moveTop(p.y() + 10.0);
    painter.setBrush(QColor(0x20, 0x20, 0x20, 0xe0));
    painter.drawRoundedRect(box, 3.0, 3.0);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, label);
    painter.restore();
}

// Draws straight to the given painter without the cache, whose size and pixel ratio belong to the
// widget.
void TrackMapView::render(QPainter& painter, const QRect& target) const {
    // The same area as the window: the view's zoom applies to the target's own fit.
    const Layout l = layout(QRectF(target));
    painter.fillRect(target, QColor(0xf4, 0xf4, 0xf4));
    drawStatic(painter, l);
    drawCursor(painter, l);
}

void TrackMapView::invalidate() {
    m_cacheValid = false;
    update();
}

void TrackMapView::paintEvent(QPaintEvent*) {
    // One layout serves both the cached map and the cursor, so the marker lies on the path it was
    // computed for.
    const Layout l = layout(QRectF(rect()));
    const qreal ratio = devicePixelRatioF();
    // The size is compared in device pixels, so moving to a screen with another ratio also
    // rebuilds the cache. A 640 x 480 widget at ratio 1.5 needs 960 x 720.
    if (!m_cacheValid || m_cache.size() != size() * ratio) {
        m_cache = QPixmap(size() * ratio);
        // Has to be set before the painter is opened: it lets drawStatic work in the widget's own
        // coordinates while the pixmap holds the finer pixels.
        m_cache.setDevicePixelRatio(ratio);
        m_cache.fill(QColor(0xf4, 0xf4, 0xf4));
        QPainter cachePainter(&m_cache);
        drawStatic(cachePainter, l);
        m_cacheValid = true;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_cache);
    drawCursor(painter, l);
}

void TrackMapView::resizeEvent(QResizeEvent*) {
    // Qt repaints after a resize by itself, so dropping the cache is enough.
    m_cacheValid = false;
}

void TrackMapView::changeEvent(QEvent* event) {
    // The cached picture holds text in the old font, whose measures also shape the layout.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) invalidate();
    QWidget::changeEvent(event);
}

// Records where the drag starts. Whether it is a drag or a click is settled by m_moved, which the
// move handler sets and the release handler reads.
void TrackMapView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_dragging = true;
    m_moved = false;
    m_pressPos = event->position();
    m_pressCentreX = m_centreX;
    m_pressCentreY = m_centreY;
}

void TrackMapView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) return;
    const QPointF delta = event->position() - m_pressPos;
    // Up to 4 pixels of jitter still count as a click. Once past that, m_moved stays set, so
    // dragging back to the start does not turn into one.
    if (!m_moved && delta.manhattanLength() < 4.0) return;
    m_moved = true;
    const double scale = layout(QRectF(rect())).toPixel.m11();
    // Undo the drag from the press position, so the map follows the mouse exactly.
    m_centreX = m_pressCentreX - delta.x() / scale;
    // The sign differs from x because pixels count down and metres up: at 2 pixels per metre,
    // dragging 50 pixels down raises the centre by 25 m, and the map moves down with the mouse.
    m_centreY = m_pressCentreY + delta.y() / scale;
    setCursor(Qt::ClosedHandCursor);
    invalidate();
}

void TrackMapView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_dragging) return QWidget::mouseReleaseEvent(event);
    m_dragging = false;
    setCursor(Qt::CrossCursor);
    // A drag ends here, without moving the cursor.
    if (m_moved || !m_nearest) return;
    const QPointF metres = metresAt(event->position());
    session::TimeRange range;
    // With a range highlighted the search is limited to it, so where laps overlap the click picks
    // a time from the coloured part.
    if (m_highlight) range = {m_highlightStart, m_highlightEnd, true};
    const std::ptrdiff_t index = m_nearest->find(metres.x(), metres.y(), range);
    if (index < 0) return;
    const auto i = static_cast<std::size_t>(index);
    const QPointF pixel = pixelOf(m_path.x[i], m_path.y[i]);
    // The reach is measured in pixels and not metres, so a click needs the same accuracy at any
    // zoom.
    if (QLineF(pixel, event->position()).length() > kClickReach) return;
    // Just a request: m_cursor is not changed here, and the marker moves when setCursorTime is
    // called.
    emit cursorTimeRequested(m_path.time[i]);
}

void TrackMapView::wheelEvent(QWheelEvent* event) {
    // A usual wheel notch is 120 units. One notch up zooms by 1.25, two by 1.5625, and one down by
    // 0.8, so turning back undoes a turn within the zoom limits. Finer wheels give fractions of a
    // step.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0.0) return;
    zoom(std::pow(1.25, steps), event->position());
    event->accept();
}

}  // namespace trackviews
