// SPDX-License-Identifier: GPL-3.0-or-later
// A window with the track map, the lap table and the lap overlay over one session: a capture
// or raw file named on the command line, or else a run of the simulated unit.
//
//     trackviews_demo [--seed N] [--duration S] [--compare A,B] [--lap N] [FILE]

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QMainWindow>
#include <QMessageBox>
#include <QSplitter>
#include <QTabWidget>

#include <cmath>
#include <memory>

#include "channels/seriessource.h"
#include "live/encoder.h"
#include "live/messagetypes.h"
#include "session/session.h"
#include "sim/simulatedunit.h"
#include "trackviews/lapoverlayview.h"
#include "trackviews/laptable.h"
#include "trackviews/trackmappanel.h"
#include "trackviews/trackmapview.h"

// Builds one session, from a file or from a simulated run, and shows it in a map, a lap table and
// an overlay linked by signals. The views receive the session first and are connected next; only
// then are the start options applied, because --lap and --compare act on the table and reach the
// other views through its signals. A cursor time requested by the map or the overlay is set on
// both. The zoom comes last, after the window is shown, since it needs the map's real size.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"seed", "Seed of the simulated unit.", "N", "7"});
    parser.addOption({"duration", "Seconds of the simulated run.", "S", "300"});
    parser.addOption({"compare", "Lays lap B over lap A at the start.", "A,B"});
    parser.addOption({"lap", "Chooses lap N at the start.", "N"});
    parser.addOption({"cursor", "Places the cursor at S seconds.", "S"});
    parser.addOption({"zoom", "Zooms the map F times round its middle.", "F"});
    parser.addOption(
        {"colour", "Colours the map by a channel (\"Throttle Position [%]\").", "LABEL"});
    parser.addPositionalArgument("file", "A capture or raw file (else a simulated run).");
    parser.process(app);

    std::shared_ptr<const session::Session> session;
    if (!parser.positionalArguments().isEmpty()) {
        // LoadSessionFile fills the object in place, so it starts out modifiable; once moved into
        // session it can only be read.
        auto loaded = std::make_shared<session::Session>();
        const QString path = parser.positionalArguments().front();
        const session::LoadResult result =
            session::LoadSessionFile(path.toStdString(), {}, *loaded);
        if (!result.ok) {
            // The message box has no parent because the window does not exist yet.
            QMessageBox::critical(nullptr, QStringLiteral("trackviews_demo"),
                                  QString::fromStdString(result.error));
            return 1;
        }
        session = std::move(loaded);
    } else {
        sim::UnitSettings settings;
        // Without --seed, value() returns the declared default "7", so repeated runs start from
        // the same seed.
        settings.seed = parser.value("seed").toULongLong();
        sim::SimulatedUnit unit(settings);
        live::ByteVector bytes;
        unit.generateUntil(parser.value("duration").toDouble(), bytes);
        // The simulated bytes are fed through a SessionBuilder, so the session is built from a
        // byte stream and not filled in directly.
        session::SessionBuilder builder(bytes.size());
        builder.feed(bytes);
        session = std::make_shared<const session::Session>(builder.finish());
    }

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Track map, laps and lap overlay"));
    // The widgets are created without a parent; addWidget() and setCentralWidget() hand them to
    // owners that delete them. The window is declared after app and is therefore destroyed before
    // it, as Qt requires.
    auto* panel = new trackviews::TrackMapPanel;
    trackviews::TrackMapView* map = panel->map();
    auto* laps = new trackviews::LapTableView;
    auto* overlay = new trackviews::LapOverlayView;
    auto* right = new QSplitter(Qt::Vertical);
    right->addWidget(laps);
    right->addWidget(overlay);
    // Index 1 is the overlay. The table keeps a stretch of 0, so extra height goes to the overlay.
    right->setStretchFactor(1, 3);
    auto* split = new QSplitter;
    split->addWidget(panel);
    split->addWidget(right);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    // 520 and 840 add up to the 1360 pixels the window is resized to below.
    split->setSizes({520, 840});
    window.setCentralWidget(split);

    map->setSession(session);
    // Every quantity of the table can colour the path.
    std::vector<plot::Channel> channels;
    for (const auto& info : live::Quantities()) {
        plot::Channel channel;
        channel.name = QString::fromStdString(std::string(info.caption));
        channel.unit = QString::fromStdString(std::string(info.unit));
        channel.decimals = info.decimals;
        channel.source = std::make_shared<channels::SeriesSource>(session, info.quantity);
        channels.push_back(std::move(channel));
    }
    panel->setChannels(std::move(channels));
    // The table gets a bare pointer. That holds because session is declared before window and so
    // outlives the table.
    laps->setSession(session.get());
    overlay->setSession(session);
    // One cursor time for both views, as a viewer's session document holds it.
    const auto setCursor = [map, overlay](double seconds) {
        map->setCursorTime(seconds);
        overlay->setCursorTime(seconds);
    };
    // The lambda holds bare pointers to both views; naming map as context in both connections ends
    // them when the map is deleted.
    QObject::connect(map, &trackviews::TrackMapView::cursorTimeRequested, map, setCursor);
    QObject::connect(overlay, &trackviews::LapOverlayView::cursorTimeRequested, map, setCursor);
    QObject::connect(laps, &trackviews::LapTableView::lapRangeChosen, map,
                     &trackviews::TrackMapView::zoomToTimeRange);
    QObject::connect(laps, &trackviews::LapTableView::lapsCompared, overlay,
                     &trackviews::LapOverlayView::compareLaps);

    if (parser.isSet("lap")) laps->chooseLap(parser.value("lap").toInt());
    if (parser.isSet("compare")) {
        const QStringList pair = parser.value("compare").split(',');
        // "3,5" becomes compareLaps(3, 5). A list that does not have exactly two parts, such as
        // "3" or "3,5,7", is ignored.
        if (pair.size() == 2) laps->compareLaps(pair[0].toInt(), pair[1].toInt());
    }
    if (parser.isSet("cursor")) setCursor(parser.value("cursor").toDouble());
    // findText() gives -1 for an unknown label, which leaves the box without a selection.
    if (parser.isSet("colour"))
        panel->colourCombo()->setCurrentIndex(
            panel->colourCombo()->findText(parser.value("colour")));
    window.resize(1360, 740);
    window.show();
    if (parser.isSet("zoom")) {
        // Lets the pending show and layout events run, so that rect() and pixelOf() work with the
        // size the map has on screen.
        QApplication::processEvents();
        // Round the cursor's place on the map when there is one.
        QPointF around = QRectF(map->rect()).center();
        const auto& path = map->path();
        // A NaN cursor time means there is no cursor. A negative index, from here or from
        // indexAt(), leaves the zoom round the middle of the map.
        const auto i = std::isnan(map->cursorTime()) ? -1 : path.indexAt(map->cursorTime());
        if (i >= 0) {
            const auto k = static_cast<std::size_t>(i);
            around = map->pixelOf(path.x[k], path.y[k]);
        }
        map->zoom(parser.value("zoom").toDouble(), around);
    }
    return QApplication::exec();
}
