// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Plot panes stacked on one shared time axis: each pane draws one or more channels against its
// own value axis (the channels' units as its title); one cursor time for every pane, read out
// as the value of every channel shown. Drawing reduces each series to min/max per pixel column
// through a pyramid per series, so a redraw costs O(pixels) however long the session.
//
// Mouse and keys: wheel zooms round the time under the mouse; dragging pans; Shift+drag or a
// right-button drag marks a time range to zoom to; a click places the cursor; Ctrl+click places
// a second cursor, Ctrl+drag places both at the ends of the range dragged, Escape takes the
// second one away; Left/Right pan a tenth of the view, Up/Down (or +/-) zoom; Home shows everything
// (showAllAction()).

#include <QAction>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "plot/decimate.h"
#include "plot/series.h"

namespace plot {

struct ReadoutRow {
    int pane = 0;
    QString name;
    QString unit;
    QColor colour;
    bool valid = false;  // false before the channel's first sample, on a missing value (NaN)
                         // or when there is no cursor
    double value = 0.0;
    QString text;  // the value with the channel's decimals, or "-" when not valid
};

// A column's vertical line of a trace: from `top` to `bottom` (y grows downwards; the plot makes
// them at least half a pixel long) at `x`, the middle of the column.
struct ColumnSpan {
    double x = 0.0;
    double top = 0.0;
    double bottom = 0.0;
};

// The pixels a 1-pixel wide line over each span lights on a raster device without
// antialiasing, as rectangles: column floor(x), rows floor(top) to floor(bottom); neighbouring
// columns over the same rows are merged into one rectangle. Spans shorter than 1/16 pixel or
// not finite are left out.
[[nodiscard]] std::vector<QRect> ColumnSpanPixels(std::span<const ColumnSpan> spans);
// Draws the spans in `colour`: as those rectangles, filled, where a pixel of the painter's
// space is a pixel of its device (a QImage, a widget at a device pixel ratio of 1), else as
// 1-pixel lines (the same lines, scaled; SVG keeps lines).
void DrawColumnSpans(QPainter& painter, std::span<const ColumnSpan> spans, const QColor& colour);

// Column spans of several traces of one area drawn through a picture of the area's own: on a
// raster device where a pixel of the painter's space is a device pixel, and for an opaque colour
// drawn over (the painter's default), the pixels of ColumnSpanPixels() are written straight into
// that picture and it is drawn once, at flush(), instead of a painter call per rectangle; else
// add() draws at once (DrawColumnSpans()). The same pixels either way, the painter's clip
// applied. Before drawing anything else over the area, flush() what lies under it, so that the
// order of drawing stays.
class SpanLayer {
  public:
    // `picture`: where to draw, kept for the next layer (transparent again once this one has
    // flushed); nullptr: a picture of its own.
    SpanLayer(QPainter& painter, const QRectF& area, QImage* picture = nullptr);
    ~SpanLayer() { flush(); }
    SpanLayer(const SpanLayer&) = delete;
    SpanLayer& operator=(const SpanLayer&) = delete;
    // Whether add() writes spans of `colour` into the picture (else it draws them at once).
    [[nodiscard]] bool writes(const QColor& colour) const;
    void add(std::span<const ColumnSpan> spans, const QColor& colour);
    // Draws the picture and empties it: all of it, or what may lie under a 1-pixel line or
    // point inside `region` (painter coordinates).
    void flush();
    void flush(const QRectF& region);

  private:
    void flushImageRect(const QRect& r);

    QPainter& m_painter;
    QImage m_own;
    QImage* m_image;        // premultiplied ARGB, transparent where nothing is drawn
    bool m_pixels = false;  // written into *m_image
    QPoint m_origin;        // painter coordinates of the image's top left pixel
    QSize m_size;           // of the part of *m_image in use
    QRect m_dirty;          // image coordinates of what was written since the last flush
};

class PlotView : public QWidget {
    Q_OBJECT
  public:
    explicit PlotView(QWidget* parent = nullptr);
    ~PlotView() override;

    // Panes, top to bottom. New panes go to the bottom.
    int addPane();
    void removePane(int pane);
    void movePane(int from, int to);
    [[nodiscard]] int paneCount() const { return static_cast<int>(m_panes.size()); }
    // Adds a channel to `pane` (a new pane when pane is paneCount()); an invalid colour gets the
    // pane's next colour of SeriesColour(). Returns the pane or -1 when pane is out of range.
    int addChannel(int pane, Channel channel);
    bool removeChannel(int pane, const QString& id);
    [[nodiscard]] const std::vector<Channel>& channels(int pane) const;

    // The visible time range in seconds; t1 > t0 (a narrower range is widened round its middle
    // to kMinSpan).
    void setViewRange(double t0, double t1);
    [[nodiscard]] double viewStart() const { return m_t0; }
    [[nodiscard]] double viewEnd() const { return m_t1; }
    void zoom(double factor, double aroundTime);  // factor < 1 zooms in
    void pan(double fraction);                    // of the visible span; > 0 moves later
    void showAll();
    [[nodiscard]] QAction* showAllAction() const { return m_showAll; }
    // Checked: value axes take in every value. Unchecked (the default): an axis leaves out a
    // lone outlier (plot/robustrange.h). A right click without a drag offers the view's actions.
    [[nodiscard]] QAction* allValuesAction() const { return m_allValues; }
    // First and last sample time of every channel shown; false when nothing is shown.
    [[nodiscard]] bool dataRange(double& first, double& last) const;

    // The x axis: time by default (labelled as a reader counts time, "Time [m:ss]"); a caption
    // makes it a plain value axis ("Distance [m]", ticks of 1, 2 or 5 x 10^k). The "time" of
    // every other member is then that value.
    void setXAxis(const QString& caption, const QString& unit);
    [[nodiscard]] bool timeAxis() const { return m_xCaption.isEmpty(); }

    // NaN: no cursor.
    void setCursorTime(double time);
    [[nodiscard]] double cursorTime() const { return m_cursor; }
    [[nodiscard]] bool hasCursor() const { return !std::isnan(m_cursor); }
    // The second cursor, the other end of a range from the first; NaN: none.
    void setSecondCursorTime(double time);
    [[nodiscard]] double secondCursorTime() const { return m_second; }
    [[nodiscard]] bool hasSecondCursor() const { return !std::isnan(m_second); }
    [[nodiscard]] std::vector<ReadoutRow> readout() const;
    [[nodiscard]] QString cursorTimeText() const;

    // Live mode (seconds > 0): the view shows the last `seconds` before the newest sample and
    // follows new samples, until the user zooms or pans; showAll() follows again. 0: off.
    void setLiveWindow(double seconds);
    [[nodiscard]] double liveWindow() const { return m_liveWindow; }
    [[nodiscard]] bool following() const { return m_following; }
    // Sources changed (samples appended or replaced): redraw, and in live mode follow.
    void dataChanged();

    // Draws the panes into `target` of any painter (a widget, a QImage for PNG, QSvgGenerator
    // for SVG), the cursor included when there is one. GUI thread only: it extends the
    // series' pyramids as the sources grow.
    void render(QPainter& painter, const QRect& target) const;

    // The pane at widget y (the gaps between panes belong to the pane above); -1 below the last.
    [[nodiscard]] int paneAt(int y) const;
    // The time at widget x, and the x of a time, within the plot area.
    [[nodiscard]] double timeAt(double x) const;
    [[nodiscard]] double xOf(double time) const;

    static constexpr double kMinSpan = 1e-3;  // seconds

    // Below this height a pane would lose its value axis. minimumHeightForPanes() is the
    // view's height with every pane at it: a window that holds the view in a scroll area sets
    // it as the least height, so that more panes scroll rather than squeeze.
    [[nodiscard]] int minimumPaneHeight() const;
    [[nodiscard]] int minimumHeightForPanes() const;

    QSize sizeHint() const override { return {900, 600}; }
    QSize minimumSizeHint() const override { return {300, 160}; }

  signals:
    void cursorTimeChanged(double time);
    void secondCursorTimeChanged(double time);
    void viewRangeChanged(double t0, double t1);
    // A channel was dropped on `pane` (-1: below the last pane, for a new one).
    void channelDropped(const QString& id, int pane);
    void panesChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    struct Pane {
        std::vector<Channel> channels;
        int nextColour = 0;
    };
    struct Layout;
    struct PaneDrawing;
    struct PyramidCache;

    [[nodiscard]] Layout layout(const QRect& target, const QFontMetricsF& metrics) const;
    [[nodiscard]] Layout widgetLayout() const;
    [[nodiscard]] std::vector<PaneDrawing> reduce(const Layout& layout) const;
    void drawStatic(QPainter& painter, const Layout& layout,
                    const std::vector<PaneDrawing>& drawings) const;
    void drawOverlay(QPainter& painter, const Layout& layout,
                     const std::vector<PaneDrawing>& drawings) const;
    const PyramidCache& pyramidFor(const SampleSource& source) const;
    void forgetUnusedPyramids();
    void setViewRangeByUser(double t0, double t1);
    void invalidate();

    std::vector<Pane> m_panes;
    double m_t0 = 0.0;
    double m_t1 = 1.0;
    double m_cursor = std::numeric_limits<double>::quiet_NaN();
    double m_second = std::numeric_limits<double>::quiet_NaN();
    QString m_xCaption;  // empty: a time axis
    QString m_xUnit;
    double m_liveWindow = 0.0;
    bool m_following = false;
    QAction* m_showAll = nullptr;
    QAction* m_allValues = nullptr;

    mutable std::unordered_map<const SampleSource*, std::unique_ptr<PyramidCache>> m_pyramids;
    QPixmap m_cache;  // background, axes, grid and traces; the legend and cursor go over it
    mutable QImage m_spanPicture;  // the panes' SpanLayer, kept between redraws
    bool m_cacheValid = false;
    std::unique_ptr<std::vector<PaneDrawing>> m_drawings;  // what the cache was drawn from

    enum class Drag { None, Pan, Band, Range };
    Drag m_drag = Drag::None;
    QPointF m_pressPos;
    double m_pressT0 = 0.0;
    double m_pressT1 = 0.0;
    double m_bandX = 0.0;  // the moving edge of the band, widget x
    bool m_moved = false;
};

}  // namespace plot
