// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/displayview.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <filesystem>

#include "fileio/fileio.h"
#include "unitdisplay/unitvalues.h"
#include "viewer/engineeringviews.h"
#include "viewer/sessiondocument.h"
#include "viewer/viewerwindow.h"

namespace viewer {
namespace {

// Draws a display unit's pages with the channel values of one moment, either in a dock that
// follows the cursor or into a PNG file. The dock loads a configuration into its panel and redraws
// when the cursor or the channels change, with values from the window's engineering views.
// RunExportDisplayPng() needs no viewer window: it reads the configuration and the session itself,
// evaluates the channels and draws one page through ShowUnitAt().
std::filesystem::path ToPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

}  // namespace

void ShowUnitAt(dashpreview::UnitScreen& screen, const dashpreview::UnitConfiguration& unit,
                int page, const engineering::EvaluatedSet* set, double seconds) {
    if (set == nullptr) {
        unitdisplay::ShowUnit(screen, unit, page, {}, nullptr);
        return;
    }
    const std::vector<double> values = unitdisplay::ValuesAt(*set, seconds);
    unitdisplay::ShowUnit(screen, unit, page, set->channels, &values);
}

DisplayView::DisplayView(ViewerWindow& window)
    : QDockWidget(tr("Display"), &window), m_window(window) {
    setObjectName(QStringLiteral("DisplayDock"));
    m_panel = new unitdisplay::DisplayPanel(
        tr("Open a display configuration (File > Open Display Configuration) to see the unit's "
           "pages with the values at the cursor."),
        tr("at the cursor"), this);
    setWidget(m_panel);
    window.addViewDock(this, Qt::BottomDockWidgetArea);
    // The dock stays hidden until a configuration has been loaded successfully, see the last
    // connection below.
    hide();

    SessionDocument& document = window.document();
    connect(&document, &SessionDocument::cursorTimeChanged, this, &DisplayView::refresh);
    connect(&document, &SessionDocument::channelsChanged, this, &DisplayView::refresh);
    connect(window.engineering(), &EngineeringViews::configurationLoaded, this,
            [this](const QString& path) {
                if (loadConfiguration(path)) show();
            });
}

bool DisplayView::loadConfiguration(const QString& path) {
    if (!m_panel->loadConfiguration(path)) return false;
    // Draws the new pages at once; otherwise they would wait for the next cursor or channel
    // change.
    refresh();
    return true;
}

void DisplayView::refresh() {
    const SessionDocument& document = m_window.document();
    // This pointer does not own the set: it relies on the engineering views holding on to it until
    // the function returns.
    const engineering::EvaluatedSet* set = m_window.engineering()->evaluated().get();
    if (set == nullptr || !document.hasCursor()) {
        m_panel->showValues({}, nullptr);
        return;
    }
    // The channels with their alarms and places as tuned in the Alarms dock.
    const std::vector<double> values = unitdisplay::ValuesAt(*set, document.cursorTime());
    m_panel->showValues(m_window.engineering()->tunedChannels(), &values);
}

// The steps run in order, and the first that fails sets `message` and returns 2. The output is
// touched only in the last step, so an unreadable input leaves an existing picture as it was.
int RunExportDisplayPng(const DisplayExport& request, QString& message) {
    QString error;
    const std::optional<dashpreview::UnitConfiguration> unit =
        unitdisplay::ReadUnitConfiguration(request.config, error);
    if (!unit) {
        message = error;
        return 2;
    }
    session::Session session;
    const session::LoadResult loaded = session::LoadSessionFile(
        QFile::encodeName(request.input).toStdString(), session::LoadOptions{}, session);
    if (!loaded.ok) {
        message = QString::fromStdString(loaded.error);
        return 2;
    }
    // The configuration file is read a second time, now for its channels; the first reading gave
    // the unit's pages.
    const engineering::LoadResult channels = engineering::LoadChannelFile(ToPath(request.config));
    if (!channels.ok) {
        message = QString::fromStdString(channels.error);
        return 2;
    }
    const engineering::EvaluatedSet set = engineering::EvaluateAll(session, channels.set);
    dashpreview::UnitScreen screen(unit->variant);
    ShowUnitAt(screen, *unit, request.page, &set, request.at);
    // grab() renders the widget without it being shown on a screen.
    const QImage image = screen.grab().toImage();
    // The picture is encoded in memory first, so that the file is written by one call whose result
    // can be reported.
    const QByteArray png = [&] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }();
    // The span only borrows the bytes of `png`, which must stay unchanged until the write is done.
    const fileio::WriteResult written = fileio::WriteFileSafely(
        ToPath(request.output),
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(png.constData()),
                                      static_cast<std::size_t>(png.size())));
    if (!written.ok()) {
        message = QString::fromStdString(written.message);
        return 2;
    }
    return 0;
}

}  // namespace viewer
