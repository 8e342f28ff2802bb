// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/distributionviews.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>
#include <QStatusBar>
#include <QThread>

#include <algorithm>
#include <iterator>
#include <optional>

#include "analysisviews/axes.h"
#include "live/messagetypes.h"
#include "mathchannels/distribution.h"
#include "plot/plotview.h"
#include "session/export.h"
#include "viewer/engineeringviews.h"
#include "viewer/loader.h"
#include "viewer/mathviews.h"
#include "viewer/sessiondocument.h"
#include "viewer/viewerwindow.h"

namespace viewer {

namespace {

// Fills the XY plot and the histogram from the document's channels and exports them as pictures.
// The free functions turn a choice of channels and stretches into plain data to draw, and
// DistributionViews decides when to call them. updateXy() and updateHistogram() mark a view stale
// and fill it at once only if its tab is on top; otherwise fillShown() or exportDialog() does so
// later. A second session is read on a worker thread and handed over on this object's own thread,
// where the views are filled.
const channels::ChannelSpec* Find(const std::vector<channels::ChannelSpec>& channels,
                                  const QString& id) {
    const auto found =
        std::find_if(channels.begin(), channels.end(),
                     [&id](const channels::ChannelSpec& spec) { return spec.id == id; });
    // The pointer leads into the caller's vector, so it holds only while that vector is alive and
    // unchanged.
    return found == channels.end() ? nullptr : &*found;
}

// The suffix alone decides the format, in any case: "a.SVG" is written as SVG, and a name with any
// other suffix as PNG.
plot::ExportResult ExportDrawing(const QString& path, QSize size, const QString& title,
                                 const plot::DrawPicture& draw) {
    const bool svg = path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive);
    return plot::WritePicture(path, svg ? plot::PictureFormat::Svg : plot::PictureFormat::Png, size,
                              title, draw);
}

}  // namespace

mathchannels::SeriesView SeriesOf(const channels::ChannelSpec& spec) {
    if (!spec.source) return {};
    const plot::Samples s = spec.source->samples();
    return {s.t, s.v, s.vf};
}

Window StretchWindow(const session::Session& session, const analysisviews::Stretch& stretch,
                     double shownStart, double shownEnd) {
    switch (stretch.kind) {
        case analysisviews::Stretch::Kind::Session:
            return {0.0, session.duration()};
        case analysisviews::Stretch::Kind::Shown:
            return {shownStart, shownEnd};
        // Handled after the switch, so that the function returns a value on every path.
        case analysisviews::Stretch::Kind::Lap:
            break;
    }
    // The end is passed on as LapRange() gives it, whereas the CSV dialog cuts it to the session's
    // duration for its labels.
    const session::TimeRange range = session::LapRange(session, stretch.lap);
    return {range.start, range.end};
}

analysisviews::XyChoice GgChoice() {
    return {channels::QuantityId(live::Quantity::LateralAcceleration),
            channels::QuantityId(live::Quantity::LongitudinalAcceleration),
            channels::QuantityId(live::Quantity::Speed),
            {}};
}

// Only the axes are compared. A G-G diagram of a single lap, or one with another colour channel,
// still counts as one; the same two channels with the axes swapped do not.
bool IsGg(const analysisviews::XyChoice& choice) {
    const analysisviews::XyChoice gg = GgChoice();
    return choice.x == gg.x && choice.y == gg.y;
}

analysisviews::XyData MakeXyData(const std::vector<channels::ChannelSpec>& channels,
                                 const session::Session& session,
                                 const analysisviews::XyChoice& choice, double shownStart,
                                 double shownEnd) {
    analysisviews::XyData data;
    data.xTitle = choice.x;
    data.yTitle = choice.y;
    data.title = analysisviews::StretchName(choice.stretch);
    const channels::ChannelSpec* x = Find(channels, choice.x);
    const channels::ChannelSpec* y = Find(channels, choice.y);
    // An empty id and an id that is not found both end as nullptr, which means points without
    // colour. A missing colour channel therefore does not stop the plot.
    const channels::ChannelSpec* colour =
        choice.colour.isEmpty() ? nullptr : Find(channels, choice.colour);
    if (colour != nullptr) data.colourTitle = colour->id;
    // Done before the channels are checked, so the circles at 1 and 2 g and the equal scales are
    // set even when there are no points.
    if (IsGg(choice)) {
        data.circles = {1.0, 2.0};
        data.circleUnit = QStringLiteral("g");
        data.equalScale = true;
    }
    if (x == nullptr || y == nullptr) return data;
    const Window w = StretchWindow(session, choice.stretch, shownStart, shownEnd);
    const mathchannels::SeriesView colourView =
        colour != nullptr ? SeriesOf(*colour) : mathchannels::SeriesView{};
    // The colour series goes in by pointer, and nullptr rather than an empty series says that
    // there is none. `colourView` has to outlive this call.
    mathchannels::XyPoints points = mathchannels::SampleXy(
        SeriesOf(*x), SeriesOf(*y), colour != nullptr ? &colourView : nullptr, w.start, w.end);
    data.x = std::move(points.x);
    data.y = std::move(points.y);
    data.colour = std::move(points.colour);
    return data;
}

// The order of the steps matters: the session's own channels come first, then those of the
// configuration, and the math channels last, because they are evaluated over the list gathered so
// far and can thus use the display unit's channels.
std::vector<channels::ChannelSpec> WindowChannelsOf(
    const std::shared_ptr<const session::Session>& session,
    const engineering::ChannelSet* configuration, std::span<const mathchannels::Definition> math) {
    std::vector<channels::ChannelSpec> all = channels::SessionChannels(session);
    // A null session stops here, before the steps below dereference it.
    if (!session) return all;
    if (configuration != nullptr) {
        std::ranges::move(EngineeringChannels(std::make_shared<const engineering::EvaluatedSet>(
                              engineering::EvaluateAll(*session, *configuration))),
                          std::back_inserter(all));
    }
    // The evaluation is called with `all` before anything is appended to it, so the math channels
    // are not in the list they are given.
    std::ranges::move(EvaluateMathChannels(math, all, *session), std::back_inserter(all));
    return all;
}

// Works in three passes: the band of values over all stretches, then the bin width, then the bins
// of each stretch. Band and width have to be settled first because the series share them. A
// channel that is not found gives the titles and no series.
analysisviews::HistogramData MakeHistogramData(const std::vector<channels::ChannelSpec>& channels,
                                               const session::Session& session,
                                               const analysisviews::HistogramChoice& choice,
                                               double shownStart, double shownEnd,
                                               double* widthUsed, const OtherSession* other,
                                               bool allValues) {
    analysisviews::HistogramData data;
    data.title = choice.channel;
    data.valueTitle = choice.channel;
    const channels::ChannelSpec* spec = Find(channels, choice.channel);
    if (spec == nullptr) return data;
    std::vector<analysisviews::Stretch> stretches{choice.first};
    if (choice.second) stretches.push_back(*choice.second);
    // The stretches' sessions and the channel's samples in each.
    const auto sourceOf = [&](const analysisviews::Stretch& stretch)
        -> std::pair<const session::Session*, const channels::ChannelSpec*> {
        if (!stretch.other) return {&session, spec};
        // A stretch of the other session can be chosen while none is held; the pair of null
        // pointers makes the passes below skip it or draw it without bars.
        if (other == nullptr || !other->session) return {nullptr, nullptr};
        return {other->session.get(), Find(other->channels, choice.channel)};
    };
    // One band of values for both, as the axis shows them.
    mathchannels::ValueBand band;
    {
        std::vector<double> values;
        for (const analysisviews::Stretch& stretch : stretches) {
            const auto [stretchSession, stretchSpec] = sourceOf(stretch);
            // sourceOf() returns a channel only together with its session, so this one check also
            // covers the session pointer dereferenced below.
            if (stretchSpec == nullptr) continue;
            const Window w = StretchWindow(*stretchSession, stretch, shownStart, shownEnd);
            const std::vector<double> held =
                mathchannels::ValuesHeld(SeriesOf(*stretchSpec), w.start, w.end);
            values.insert(values.end(), held.begin(), held.end());
        }
        const std::optional<plot::ValueRange> extent =
            analysisviews::ValueExtent(values, allValues);
        // The band is set only when ValueExtent() left something out; otherwise it keeps its
        // default. With `allValues` the decision is still ValueExtent()'s.
        if (extent && extent->clipped) band = {extent->lo, extent->hi};
    }
    // One width for both, so that their bins line up.
    double width = choice.binWidth;
    // Written as a negation so that NaN, like zero and negative widths, leads to the default
    // width.
    if (!(width > 0.0)) {
        const auto [firstSession, firstSpec] = sourceOf(choice.first);
        // The default width comes from the first stretch's samples; without its channel there is
        // nothing to derive it from, and the data goes back without series.
        if (firstSpec == nullptr) return data;
        const Window first = StretchWindow(*firstSession, choice.first, shownStart, shownEnd);
        width = mathchannels::DefaultBinWidth(SeriesOf(*firstSpec), first.start, first.end, band);
    }
    for (const analysisviews::Stretch& stretch : stretches) {
        const auto [stretchSession, stretchSpec] = sourceOf(stretch);
        const QString name =
            stretch.other && other != nullptr
                ? QStringLiteral("%1: %2").arg(other->name, analysisviews::StretchName(stretch))
                : analysisviews::StretchName(stretch);
        if (stretchSpec == nullptr) {  // the other session has no such channel: no bars
            data.series.push_back({name, 0.0, width, {}});
            continue;
        }
        const Window w = StretchWindow(*stretchSession, stretch, shownStart, shownEnd);
        const mathchannels::Histogram h =
            mathchannels::TimeShareHistogram(SeriesOf(*stretchSpec), w.start, w.end, width, band);
        // The next stretch is asked for the width this one ended with. If 0.1 was asked for and
        // 0.2 came back, the second stretch starts from 0.2, and the last width in use goes to
        // `widthUsed`.
        width = h.binWidth;  // widened when too many bins
        // The last value is the share of time outside the band in percent: 3 s outside out of 60 s
        // gives 5.0. A stretch without any time gives 0 instead of a division by zero.
        data.series.push_back({name, h.origin, h.binWidth, h.percent,
                               h.seconds > 0.0 ? 100.0 * h.secondsOutside / h.seconds : 0.0});
    }
    if (widthUsed != nullptr) *widthUsed = width;
    return data;
}

// Draws what the view holds at this moment and does not refresh it; the caller must fill a stale
// view first, as exportDialog() does.
plot::ExportResult ExportXy(const analysisviews::XyPlotView& view, const QString& path,
                            QSize size) {
    return ExportDrawing(
        path, size, QStringLiteral("XY plot"),
        [&view](QPainter& painter, const QRect& area) { view.render(painter, area); });
}

plot::ExportResult ExportHistogram(const analysisviews::HistogramView& view, const QString& path,
                                   QSize size) {
    return ExportDrawing(
        path, size, QStringLiteral("Histogram"),
        [&view](QPainter& painter, const QRect& area) { view.render(painter, area); });
}

DistributionViews::DistributionViews(ViewerWindow& window)
    : QObject(&window),
      m_window(window),
      m_xy(new analysisviews::XyPanel),
      m_histogram(new analysisviews::HistogramPanel) {
    window.addViewTab(m_xy, tr("XY"));
    window.addViewTab(m_histogram, tr("Histogram"));
    m_xy->setGgChoice(GgChoice());
    m_exportXy = new QAction(tr("Export &XY Plot as PNG or SVG..."), this);
    m_exportHistogram = new QAction(tr("Export &Histogram as PNG or SVG..."), this);
    connect(m_exportXy, &QAction::triggered, this, [this] { exportDialog(true); });
    connect(m_exportHistogram, &QAction::triggered, this, [this] { exportDialog(false); });
    window.addFileActions({m_exportXy, m_exportHistogram});
    // "Show All Values" is the plots' one setting: one click away on these views too.
    QAction* allValues = window.plotView()->allValuesAction();
    for (QWidget* view :
         {static_cast<QWidget*>(m_xy->view()), static_cast<QWidget*>(m_histogram->view())}) {
        // Both views get the same QAction object as the plots, so its tick is shared and there is
        // no state to copy between menus.
        view->addAction(allValues);
        view->setContextMenuPolicy(Qt::ActionsContextMenu);
    }
    connect(allValues, &QAction::toggled, this, [this](bool all) {
        m_xy->view()->setAllValues(all);  // the same points, other axes
        // The setting changes the band of values and with it the bins, so the histogram has to be
        // counted again.
        updateHistogram();
    });

    SessionDocument& document = window.document();
    connect(&document, &SessionDocument::channelsChanged, this,
            &DistributionViews::channelsChanged);
    connect(&document, &SessionDocument::sessionChanged, this, [this] {
        const session::Session* s = m_window.document().session();
        const int laps = s == nullptr ? 0 : static_cast<int>(s->lapStarts().size());
        m_xy->setLaps(laps);
        m_histogram->setLaps(laps);
        channelsChanged();
    });
    connect(&document, &SessionDocument::viewRangeChanged, this, [this] {
        // Only a stretch of kind Shown depends on the plots' range. Others are left alone, which
        // spares a refill at every scroll or zoom.
        if (m_xy->choice().stretch.kind == analysisviews::Stretch::Kind::Shown) updateXy();
        const analysisviews::HistogramChoice h = m_histogram->choice();
        if (h.first.kind == analysisviews::Stretch::Kind::Shown ||
            (h.second && h.second->kind == analysisviews::Stretch::Kind::Shown)) {
            updateHistogram();
        }
    });
    connect(m_xy, &analysisviews::XyPanel::choiceChanged, this, &DistributionViews::updateXy);
    connect(&window, &ViewerWindow::shownTabChanged, this, &DistributionViews::fillShown);
    connect(m_histogram, &analysisviews::HistogramPanel::choiceChanged, this,
            &DistributionViews::updateHistogram);
    connect(m_histogram, &analysisviews::HistogramPanel::otherSessionRequested, this, [this] {
        const QString path = QFileDialog::getOpenFileName(
            &m_window, tr("Open a Session beside"),
            QFileInfo(m_window.document().filePath()).absolutePath(),
            tr("Captures and raw streams (*.k2cap *.bin *.raw *.log);;All files (*)"));
        if (!path.isEmpty()) openOtherSession(path);
    });
    // Brings the channel lists and the export actions into line with the document as it is now,
    // without waiting for a signal.
    channelsChanged();
}

DistributionViews::~DistributionViews() {
    if (m_reading != nullptr) {
        // The handler of `finished` is queued to this object's thread, so it cannot run during the
        // wait, and it is dropped once this object is gone. The thread must therefore be deleted
        // here. Closing blocks until the file has been read.
        m_reading->wait();
        delete m_reading;
    }
}

bool DistributionViews::openOtherSession(const QString& path) {
    // m_reading doubles as the busy flag: it is set from here until the `finished` handler has
    // run, so there is one read at a time.
    if (m_reading != nullptr) return false;
    // Its channels are made as the window's are now: the same display unit's channels and
    // math channels.
    struct Read {
        LoadedFile file;
        std::vector<channels::ChannelSpec> channels;
    };
    auto read = std::make_shared<Read>();
    // The configuration and the math definitions are copied here, on the window's thread, so that
    // the worker does not read them while the user changes them.
    std::optional<engineering::ChannelSet> configuration;
    if (const engineering::ChannelSet* set = m_window.engineering()->channelSet()) {
        configuration = *set;
    }
    std::vector<mathchannels::Definition> math = m_window.mathViews()->definitions();
    // `read` is shared by the worker and the `finished` handler. The worker writes it, and the
    // handler looks at it only after the thread is done, so no lock is needed.
    m_reading = QThread::create([read, path, configuration, math] {
        read->file = LoadFile(path);
        if (read->file.ok()) {
            read->channels = WindowChannelsOf(read->file.session,
                                              configuration ? &*configuration : nullptr, math);
        }
    });
    m_window.statusBar()->showMessage(tr("Opening %1...").arg(QFileInfo(path).fileName()));
    connect(m_reading, &QThread::finished, this, [this, read] {
        // `finished` is emitted just before the thread really ends; waiting makes sure that it has
        // stopped before it is deleted.
        m_reading->wait();
        m_reading->deleteLater();
        m_reading = nullptr;
        if (!read->file.ok()) {
            // After a failure m_other is left as it was, so a session opened beside earlier stays
            // available.
            m_window.statusBar()->showMessage(read->file.error, 8000);
            emit otherSessionOpened(false, read->file.error);
            return;
        }
        // Stored before the panel is told, so that a histogram filled in response already finds
        // the new session through otherSession().
        m_other = {read->file.session, std::move(read->channels),
                   QFileInfo(read->file.path).fileName()};
        m_histogram->setOtherSession(m_other.name,
                                     static_cast<int>(m_other.session->lapStarts().size()));
        const QString message = tr("%1 beside: choose it in the second list").arg(m_other.name);
        m_window.statusBar()->showMessage(message, 8000);
        emit otherSessionOpened(true, message);
    });
    // Started only after the connection is made, so that even a very short read cannot finish
    // unnoticed.
    m_reading->start();
    return true;
}

// Only updates the lists and the actions. Refilling the views is left to the panels' choiceChanged
// signals, which lead to updateXy() and updateHistogram().
void DistributionViews::channelsChanged() {
    QStringList ids;
    for (const channels::ChannelSpec& spec : m_window.document().channels()) {
        // Channels without samples are not offered, as there would be nothing to draw.
        if (spec.samples > 0) ids << spec.id;
    }
    m_xy->setChannels(ids, GgChoice());
    m_histogram->setChannels(ids, channels::QuantityId(live::Quantity::Speed));
    const bool any = m_window.document().hasSession();
    m_exportXy->setEnabled(any);
    m_exportHistogram->setEnabled(any);
}

void DistributionViews::updateXy() {
    m_xyStale = true;
    if (m_window.isShownTab(m_xy)) fillXy();
}

void DistributionViews::updateHistogram() {
    m_histogramStale = true;
    if (m_window.isShownTab(m_histogram)) fillHistogram();
}

void DistributionViews::fillShown() {
    if (m_xyStale && m_window.isShownTab(m_xy)) fillXy();
    if (m_histogramStale && m_window.isShownTab(m_histogram)) fillHistogram();
}

void DistributionViews::fillXy() {
    // Cleared without a session too: the emptied view is then up to date.
    m_xyStale = false;
    const SessionDocument& document = m_window.document();
    if (!document.hasSession()) {
        m_xy->view()->setData({});
        return;
    }
    // Passed on at every fill because the connection in the constructor reports only changes, not
    // a tick that was already set.
    m_xy->view()->setAllValues(allValues());
    m_xy->view()->setData(MakeXyData(document.channels(), *document.session(), m_xy->choice(),
                                     document.viewStart(), document.viewEnd()));
}

void DistributionViews::fillHistogram() {
    m_histogramStale = false;
    const SessionDocument& document = m_window.document();
    if (!document.hasSession()) {
        m_histogram->view()->setData({});
        return;
    }
    // Stays 0 when MakeHistogramData() returns early, for example for an unknown channel, and the
    // panel is then told 0.
    double width = 0.0;
    m_histogram->view()->setData(MakeHistogramData(
        document.channels(), *document.session(), m_histogram->choice(), document.viewStart(),
        document.viewEnd(), &width, otherSession(), allValues()));
    m_histogram->showWidthInUse(width);
}

bool DistributionViews::allValues() const {
    return m_window.plotView()->allValuesAction()->isChecked();
}

void DistributionViews::exportDialog(bool xy) {
    const QFileInfo source(m_window.document().filePath());
    const QString suffix = xy ? QStringLiteral("-xy.png") : QStringLiteral("-histogram.png");
    // Suggests a name beside the session's file: "run.1.k2cap" gives "run.1-xy.png", since only
    // the last suffix is dropped.
    const QString suggested = source.absoluteDir().filePath(source.completeBaseName() + suffix);
    QString filter;
    const QString chosen = QFileDialog::getSaveFileName(
        &m_window, xy ? tr("Export XY Plot") : tr("Export Histogram"), suggested,
        tr("PNG image (*.png);;SVG drawing (*.svg)"), &filter);
    if (chosen.isEmpty()) return;
    // The chosen filter goes into the file name here because ExportDrawing() later looks at
    // nothing but the suffix.
    const QString path = plot::PictureFileName(chosen, filter);
    if (xy && m_xyStale) fillXy();
    if (!xy && m_histogramStale) fillHistogram();
    QWidget* view = xy ? static_cast<QWidget*>(m_xy->view()) : m_histogram->view();
    // A view whose tab is hidden may never have been laid out, so its size hint is used in place
    // of its size.
    const QSize size = view->isVisible() ? view->size() : view->sizeHint();
    const plot::ExportResult result = xy ? ExportXy(*m_xy->view(), path, size)
                                         : ExportHistogram(*m_histogram->view(), path, size);
    if (result.ok) {
        m_window.statusBar()->showMessage(tr("Wrote %1.").arg(path), 8000);
    } else {
        // open() returns at once, so the box has to live on the heap; it deletes itself when
        // closed.
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Cannot export"), result.error,
                                    QMessageBox::Ok, &m_window);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

}  // namespace viewer
