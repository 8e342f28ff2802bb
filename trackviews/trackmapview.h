// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The track map: the GPS path of a session in metres (equal scale on both axes), coloured by a
// channel's value with a colour bar, the beacon line, the cursor's position, a scale bar.
//
// Mouse: the wheel zooms round the point under the mouse; dragging pans; a click (no drag)
// asks to move the cursor to the time of the nearest point of the path (cursorTimeRequested),
// within the highlighted range when there is one. The path is reduced to one point per pixel
// before drawing and the picture is cached until the view, the size or the data change; the
// cursor marker is drawn over the cache. Laps that cover the same pixels are drawn once.

#include <QPixmap>
#include <QWidget>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engineering/trackmap.h"
#include "plot/series.h"
#include "session/session.h"

namespace trackviews {

// The colour of a fraction 0..1 of a colour bar: dark blue, cyan, green, yellow, red (low to
// high); clamped outside; grey for NaN.
[[nodiscard]] QColor ScaleColour(double fraction);

// The points of [first, end) worth drawing: each at least 2 pixels (Manhattan distance) from the
// last one kept, the first and last always kept; `toPixel` maps metres to pixels.
struct PathPixel {
    std::size_t index = 0;
    QPointF pixel;
};
[[nodiscard]] std::vector<PathPixel> DecimatePath(const engineering::TrackPath& path,
                                                  std::size_t first, std::size_t end,
                                                  const QTransform& toPixel);

// The scale bar's length in metres at `pixelsPerMetre`: the longest 1, 2 or 5 x 10^k metres
// that is at most `maxPixels` long (the room the map's frame leaves it, up to 120 pixels).
[[nodiscard]] double ScaleBarMetres(double pixelsPerMetre, double maxPixels);

// The path coloured by a channel: its value at each point of the path (the latest sample at or
// before the point's time, as the plots read out; NaN before its first sample) and the range of
// its finite samples over the whole session (0, 0: none).
struct PathColouring {
    std::vector<double> values;
    double min = 0.0;
    double max = 0.0;
};
// Computes it for the path's point times (non-decreasing). Safe on any thread while `samples`
// stay valid; nullopt once `cancel` (when given) is set.
[[nodiscard]] std::optional<PathColouring> ColourPath(std::span<const double> pathTimes,
                                                      const plot::Samples& samples,
                                                      const std::atomic<bool>* cancel = nullptr);

class TrackMapView : public QWidget {
    Q_OBJECT
  public:
    explicit TrackMapView(QWidget* parent = nullptr);
    ~TrackMapView() override;

    // The session's path and beacon line; nullptr clears the map. Colouring::Now colours it by
    // the session's speed; Later leaves it a plain trace without a colour bar until a colouring
    // is set (the viewer computes it off the GUI thread).
    enum class Colouring { Now, Later };
    void setSession(std::shared_ptr<const session::Session> session,
                    Colouring colouring = Colouring::Now);
    [[nodiscard]] const engineering::TrackPath& path() const { return m_path; }
    [[nodiscard]] const engineering::BeaconLine& beaconLine() const { return m_beacon; }

    // The channel the path is coloured by (its name, unit and samples); the colour bar spans its
    // finite values over the whole session. A channel without a source colours nothing.
    void setColourChannel(const plot::Channel& channel);
    // The same with the colouring computed beforehand (ColourPath() over path().time); false,
    // and nothing changed, when it was computed for another path (its size differs).
    bool setColouring(const plot::Channel& channel, PathColouring colouring);
    [[nodiscard]] const plot::Channel& colourChannel() const { return m_colour; }
    [[nodiscard]] double colourMin() const { return m_colourMin; }
    [[nodiscard]] double colourMax() const { return m_colourMax; }

    // Seconds; NaN: no marker.
    void setCursorTime(double seconds);
    // Sector boundaries (metres from the beacon) marked across the track where the session's
    // fastest lap crossed them, each labelled with the sector it starts; none: no marks.
    void setSectors(const std::vector<double>& metres);
    [[nodiscard]] const std::vector<engineering::BeaconMark>& sectorMarks() const {
        return m_sectorMarks;
    }
    [[nodiscard]] double cursorTime() const { return m_cursor; }
    // The label beside the cursor: its time and the colour channel's value there, by the rule
    // and in the form of the plots' read-out ("1:00.384  16.090 m/s"); empty without a cursor.
    [[nodiscard]] QString cursorText() const;

    // Shows the points of [t0, t1] filling the view and greys the rest of the path; showAll()
    // shows the whole path in colour.
    void zoomToTimeRange(double t0, double t1);
    void showAll();
    [[nodiscard]] bool hasHighlight() const { return m_highlight; }
    // 1: the whole path, or the range zoomed to, fills the map; > 1 zoomed in further.
    [[nodiscard]] double zoomFactor() const { return m_zoom; }
    void zoom(double factor, QPointF aroundPixel);  // factor > 1 zooms in

    // Widget pixels and map metres, for the widget's own size.
    [[nodiscard]] QPointF pixelOf(double x, double y) const;
    [[nodiscard]] QPointF metresAt(QPointF pixel) const;

    // Draws the map into `target` of any painter (a widget, a QImage, QSvgGenerator), showing
    // the same area as the window, the cursor marker included.
    void render(QPainter& painter, const QRect& target) const;

    QSize sizeHint() const override { return {560, 480}; }
    QSize minimumSizeHint() const override { return {240, 200}; }

  signals:
    void cursorTimeRequested(double seconds);
    void colouringChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    struct Layout {
        QRectF target;
        QRectF map;    // where the path is drawn
        QRectF title;  // the colour channel's name and unit
        QRectF bar;    // the colour bar
        QTransform toPixel;
    };
    [[nodiscard]] Layout layout(const QRectF& target) const;
    void drawStatic(QPainter& painter, const Layout& l) const;
    void drawCursor(QPainter& painter, const Layout& l) const;
    void fitRange(double t0, double t1);
    void invalidate();

    std::shared_ptr<const session::Session> m_session;
    engineering::TrackPath m_path;
    std::unique_ptr<engineering::NearestPoint> m_nearest;  // over m_path
    engineering::BeaconLine m_beacon;
    std::vector<double> m_sectors;
    std::vector<engineering::BeaconMark> m_sectorMarks;
    std::vector<int> m_sectorNumbers;  // the sector each mark starts
    plot::Channel m_colour;
    std::vector<double> m_pointValues;  // the colour channel's value at each path point
    double m_colourMin = 0.0;
    double m_colourMax = 0.0;
    double m_cursor = std::numeric_limits<double>::quiet_NaN();

    // The view: the centre in metres, and the zoom over the scale at which the fit box fills
    // the map area.
    double m_centreX = 0.0;
    double m_centreY = 0.0;
    double m_zoom = 1.0;
    double m_fitWidth = 1.0;  // metres of the box that zoom 1 shows
    double m_fitHeight = 1.0;
    bool m_highlight = false;
    double m_highlightStart = 0.0;
    double m_highlightEnd = 0.0;

    QPixmap m_cache;
    bool m_cacheValid = false;
    bool m_dragging = false;
    bool m_moved = false;
    QPointF m_pressPos;
    double m_pressCentreX = 0.0;
    double m_pressCentreY = 0.0;
};

}  // namespace trackviews
