// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/displayview.h"

#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "config/configfile.h"
#include "config/defaults.h"
#include "fileio/fileio.h"
#include "viewer/engineeringviews.h"
#include "viewer/sessiondocument.h"
#include "viewer/viewerwindow.h"

namespace viewer {
namespace {

std::filesystem::path ToPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

bool IsCsv(const QString& path) {
    return path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
}

std::optional<dashpreview::UnitConfiguration> ReadUnit(const QString& path, QString& error) {
    const bool csv = IsCsv(path);
    const fileio::ReadResult read = fileio::ReadFileBounded(
        ToPath(path), csv ? config::kMaxDefaultFileSize : config::kMaxConfigFileSize);
    if (!read.ok()) {
        error = QString::fromStdString(read.message);
        return std::nullopt;
    }
    std::optional<dashpreview::UnitConfiguration> unit =
        dashpreview::ConfigurationOfFile(read.data, csv);
    if (!unit) {
        error = QStringLiteral("\"%1\": %2")
                    .arg(path, QString::fromLatin1(
                                   config::kCorruptDataText.data(),
                                   static_cast<qsizetype>(config::kCorruptDataText.size())));
    }
    return unit;
}

double ValueAt(const engineering::Series& series, double seconds) {
    const auto after = std::upper_bound(series.time.begin(), series.time.end(), seconds);
    if (after == series.time.begin()) return std::numeric_limits<double>::quiet_NaN();
    return series.values[static_cast<std::size_t>(after - series.time.begin() - 1)];
}

}  // namespace

dashpreview::PageValues ValuesOfPage(const config::ConfigTables& tables, int page,
                                     const engineering::EvaluatedSet& set, double seconds) {
    dashpreview::PageValues values;
    if (page < 0 || static_cast<std::size_t>(page) >= tables.DisplayTable.size()) return values;
    const config::DisplayRecord& record = tables.DisplayTable[static_cast<std::size_t>(page)];
    for (std::size_t k = 0; k < values.size(); ++k) {
        const int number = record.Slots[k].ChannelNumber;
        // The last channel of that number, as the channel table's lookup takes it.
        for (std::size_t i = set.channels.size(); i-- > 0;) {
            const engineering::Channel& channel = set.channels[i];
            if (channel.number != number) continue;
            values[k] = dashpreview::SlotValue{ValueAt(set.series[i], seconds), channel.lowAlarm,
                                               channel.highAlarm};
            break;
        }
    }
    return values;
}

void ShowUnitAt(dashpreview::UnitScreen& screen, const dashpreview::UnitConfiguration& unit,
                int page, const engineering::EvaluatedSet* set, double seconds) {
    const bool quadrant = unit.variant == config::ToolVariant::Quadrant;
    for (int q = 0; q < (quadrant ? 4 : 1); ++q) {
        const int shown = quadrant ? q : page;
        const dashpreview::PageSlots pageSlots = dashpreview::SlotsOfPage(unit.tables, shown);
        const dashpreview::PageValues values = set != nullptr
                                                   ? ValuesOfPage(unit.tables, shown, *set, seconds)
                                                   : dashpreview::PageValues{};
        screen.setLines(q, dashpreview::ComposeWithValues(pageSlots, values));
    }
}

DisplayView::DisplayView(ViewerWindow& window)
    : QDockWidget(tr("Display"), &window), m_window(window) {
    setObjectName(QStringLiteral("DisplayDock"));
    auto* body = new QWidget(this);
    m_layout = new QVBoxLayout(body);
    auto* row = new QHBoxLayout;
    m_page = new QComboBox(body);
    m_page->setObjectName(QStringLiteral("DisplayPage"));
    m_page->hide();
    m_note = new QLabel(tr("Open a display configuration (File > Open Display Configuration) "
                           "to see the unit's pages with the values at the cursor."),
                        body);
    m_note->setWordWrap(true);
    row->addWidget(m_note, 1);
    row->addWidget(m_page);
    m_layout->addLayout(row);
    m_layout->addStretch(1);
    setWidget(body);
    window.addViewDock(this, Qt::BottomDockWidgetArea);
    hide();

    connect(m_page, &QComboBox::currentIndexChanged, this, &DisplayView::refresh);
    SessionDocument& document = window.document();
    connect(&document, &SessionDocument::cursorTimeChanged, this, &DisplayView::refresh);
    connect(&document, &SessionDocument::channelsChanged, this, &DisplayView::refresh);
    connect(window.engineering(), &EngineeringViews::configurationLoaded, this,
            [this](const QString& path) {
                if (loadConfiguration(path)) show();
            });
}

bool DisplayView::loadConfiguration(const QString& path) {
    QString error;
    std::optional<dashpreview::UnitConfiguration> unit = ReadUnit(path, error);
    if (!unit) {
        m_note->setText(error);
        return false;
    }
    m_unit = std::move(unit);
    delete m_screen;
    m_screen = new dashpreview::UnitScreen(m_unit->variant, widget());
    m_layout->insertWidget(1, m_screen, 0, Qt::AlignHCenter);
    const bool quadrant = m_unit->variant == config::ToolVariant::Quadrant;
    m_page->blockSignals(true);
    m_page->clear();
    for (std::size_t p = 0; !quadrant && p < m_unit->tables.DisplayTable.size(); ++p) {
        m_page->addItem(tr("Page %1").arg(p + 1));
    }
    m_page->blockSignals(false);
    m_page->setVisible(!quadrant);
    m_note->setText(quadrant ? tr("Quadrant display unit: its four quadrants at the cursor.")
                             : tr("Dashboard display: the page chosen, at the cursor."));
    refresh();
    return true;
}

void DisplayView::refresh() {
    if (!m_unit || m_screen == nullptr) return;
    const SessionDocument& document = m_window.document();
    const engineering::EvaluatedSet* set = m_window.engineering()->evaluated().get();
    const bool values = set != nullptr && document.hasCursor();
    ShowUnitAt(*m_screen, *m_unit, std::max(0, m_page->currentIndex()), values ? set : nullptr,
               document.cursorTime());
}

int RunExportDisplayPng(const DisplayExport& request, QString& message) {
    QString error;
    const std::optional<dashpreview::UnitConfiguration> unit = ReadUnit(request.config, error);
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
    const engineering::LoadResult channels = engineering::LoadChannelFile(ToPath(request.config));
    if (!channels.ok) {
        message = QString::fromStdString(channels.error);
        return 2;
    }
    const engineering::EvaluatedSet set = engineering::EvaluateAll(session, channels.set);
    dashpreview::UnitScreen screen(unit->variant);
    ShowUnitAt(screen, *unit, request.page, &set, request.at);
    const QImage image = screen.grab().toImage();
    const QByteArray png = [&] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }();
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
