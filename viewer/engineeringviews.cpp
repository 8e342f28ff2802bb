// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/engineeringviews.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <limits>

#include "channels/channels.h"
#include "plot/plotview.h"
#include "viewer/sessiondocument.h"
#include "viewer/viewerwindow.h"

namespace viewer {

namespace {

const QString kLastConfigFolderKey = QStringLiteral("viewer/lastConfigurationFolder");

// One evaluated channel's samples; the source keeps the whole set alive.
class EvaluatedSource final : public plot::SampleSource {
  public:
    EvaluatedSource(std::shared_ptr<const engineering::EvaluatedSet> set, std::size_t index)
        : m_set(std::move(set)), m_index(index) {}
    [[nodiscard]] plot::Samples samples() const override {
        const engineering::Series& series = m_set->series[m_index];
        return {series.time, series.values, {}};
    }

  private:
    std::shared_ptr<const engineering::EvaluatedSet> m_set;
    std::size_t m_index;
};

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// High alarm: at or above it; low alarm: at or below it. Equal alarms set none.
std::vector<plot::AlarmBand> AlarmBands(const engineering::Channel& channel) {
    std::vector<plot::AlarmBand> bands;
    if (channel.highAlarm == channel.lowAlarm) return bands;
    const double inf = std::numeric_limits<double>::infinity();
    bands.push_back({channel.highAlarm, inf});
    bands.push_back({-inf, channel.lowAlarm});
    return bands;
}

enum Column { kChannel, kKind, kTime, kLap, kValue, kColumns };

}  // namespace

QString EngineeringGroup() {
    return QStringLiteral("Display unit channels");
}

std::vector<channels::ChannelSpec> EngineeringChannels(
    const std::shared_ptr<const engineering::EvaluatedSet>& set) {
    std::vector<channels::ChannelSpec> specs;
    for (std::size_t i = 0; i < set->channels.size(); ++i) {
        const engineering::Channel& channel = set->channels[i];
        channels::ChannelSpec spec;
        spec.id = FromStd(channel.label());
        spec.caption = FromStd(channel.name);
        spec.unit = FromStd(channel.units);
        spec.group = EngineeringGroup();
        spec.decimals = channel.decimals;
        spec.samples = set->series[i].time.size();
        spec.alarms = AlarmBands(channel);
        spec.source = std::make_shared<EvaluatedSource>(set, i);
        specs.push_back(std::move(spec));
    }
    return specs;
}

std::vector<session::ExtraColumn> EngineeringColumns(const engineering::EvaluatedSet& set,
                                                     const QStringList* shownIds) {
    std::vector<session::ExtraColumn> columns = set.wideColumns();
    if (shownIds != nullptr) {
        std::erase_if(columns, [shownIds](const session::ExtraColumn& column) {
            return !shownIds->contains(FromStd(column.header));
        });
    }
    return columns;
}

EngineeringViews::EngineeringViews(ViewerWindow& window)
    : QObject(&window), m_window(window), m_table(new QTableWidget(0, kColumns)) {
    m_table->setHorizontalHeaderLabels(
        {tr("Channel"), tr("Alarm"), tr("Time [s]"), tr("Lap"), tr("Value")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->setWordWrap(false);
    // The last column fills the rest of the width, no wider than its content otherwise (the
    // default section size would be its least width).
    m_table->horizontalHeader()->setDefaultSectionSize(
        m_table->horizontalHeader()->minimumSectionSize());
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setObjectName(QStringLiteral("AlarmTable"));

    m_dock = new QDockWidget(tr("Alarms"), &window);
    m_dock->setObjectName(QStringLiteral("AlarmDock"));
    m_dock->setWidget(m_table);
    connect(m_dock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible) fitColumns();
    });
    window.addViewDock(m_dock, Qt::LeftDockWidgetArea);
    // A tab beside the lap table: the left column keeps room for the channel list.
    if (auto* laps = window.findChild<QDockWidget*>(QStringLiteral("LapDock"))) {
        window.tabifyDockWidget(laps, m_dock);
        laps->raise();
    }

    m_open = new QAction(tr("Open &Display Configuration..."), this);
    connect(m_open, &QAction::triggered, this, &EngineeringViews::openDialog);

    SessionDocument& document = window.document();
    connect(&document, &SessionDocument::sessionChanged, this, &EngineeringViews::evaluate);
    const auto moveCursor = [this, &document](int row, int) {
        const QTableWidgetItem* item = m_table->item(row, kTime);
        if (item != nullptr) document.setCursorTime(item->data(Qt::UserRole).toDouble());
    };
    connect(m_table, &QTableWidget::cellClicked, this, moveCursor);
    connect(m_table, &QTableWidget::cellActivated, this, moveCursor);
}

bool EngineeringViews::openConfiguration(const QString& path, QString* error) {
    const engineering::LoadResult result =
        engineering::LoadChannelFile(std::filesystem::path(QFile::encodeName(path).toStdString()));
    if (!result.ok) {
        QString message = FromStd(result.error);
        if (!message.contains(QFileInfo(path).fileName())) {
            message = tr("\"%1\": %2").arg(QDir::toNativeSeparators(path), message);
        }
        if (error != nullptr) *error = message;
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Cannot open the configuration"),
                                    message, QMessageBox::Ok, &m_window);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();  // not waited for, so that a test goes on
        emit configurationFailed(message);
        return false;
    }
    m_set = result.set;
    m_path = path;
    m_loaded = true;
    evaluate();
    // A channel of a previous configuration on the plots: drawn anew when the new one has it,
    // taken off otherwise.
    plot::PlotView& view = *m_window.plotView();
    for (const QStringList& ids : channels::ShownChannels(view)) {
        for (const QString& id : ids) {
            const int pane = channels::PaneOfChannel(view, id);
            if (pane < 0) continue;
            const channels::ChannelSpec* fresh = m_window.document().channel(id);
            if (fresh != nullptr && fresh->group != EngineeringGroup()) continue;
            view.removeChannel(pane, id);
            if (fresh != nullptr) {
                view.addChannel(pane, channels::PlotChannel(*fresh));
            } else if (view.channels(pane).empty()) {
                view.removePane(pane);
            }
        }
    }
    const std::size_t count = m_set.channels.size();
    QString summary =
        count == 1 ? tr("%1: 1 display unit channel").arg(QFileInfo(path).fileName())
                   : tr("%1: %2 display unit channels").arg(QFileInfo(path).fileName()).arg(count);
    if (!m_set.skipped.empty()) {
        summary += tr(", %1 without an input in the stream").arg(m_set.skipped.size());
    }
    if (!result.note.empty()) summary += QStringLiteral("; ") + FromStd(result.note);
    m_window.statusBar()->showMessage(summary, 8000);
    m_dock->raise();
    emit configurationLoaded(path);
    return true;
}

void EngineeringViews::evaluate() {
    SessionDocument& document = m_window.document();
    m_evaluated.reset();
    if (!m_loaded || !document.hasSession()) {
        fillAlarms();
        return;
    }
    m_evaluated = std::make_shared<const engineering::EvaluatedSet>(
        engineering::EvaluateAll(*document.session(), m_set));
    document.setGroupChannels(EngineeringGroup(), EngineeringChannels(m_evaluated));
    fillAlarms();
}

void EngineeringViews::fillAlarms() {
    m_table->setRowCount(0);
    if (!m_evaluated) return;
    const session::Session* session = m_window.document().session();
    for (std::size_t i = 0; i < m_evaluated->channels.size(); ++i) {
        const engineering::Channel& channel = m_evaluated->channels[i];
        for (const engineering::AlarmCrossing& crossing : engineering::AlarmCrossings(
                 m_evaluated->series[i], channel.highAlarm, channel.lowAlarm, session)) {
            const int row = m_table->rowCount();
            m_table->insertRow(row);
            m_table->setItem(row, kChannel, new QTableWidgetItem(FromStd(channel.label())));
            m_table->setItem(
                row, kKind,
                new QTableWidgetItem(crossing.kind == engineering::AlarmKind::High ? tr("High")
                                                                                   : tr("Low")));
            auto* time = new QTableWidgetItem(QString::number(crossing.time, 'f', 3));
            time->setData(Qt::UserRole, crossing.time);
            m_table->setItem(row, kTime, time);
            m_table->setItem(row, kLap, new QTableWidgetItem(QString::number(crossing.lap)));
            m_table->setItem(
                row, kValue,
                new QTableWidgetItem(QString::number(crossing.value, 'f', channel.decimals)));
            for (int c : {kTime, kLap, kValue}) {
                m_table->item(row, c)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
        }
    }
    m_table->resizeColumnsToContents();
    fitColumns();
}

void EngineeringViews::fitColumns() {
    if (!m_table->isVisible()) return;         // again when the dock shows
    const QAbstractItemView& view = *m_table;  // sizeHintForColumn is public here
    const QHeaderView& header = *m_table->horizontalHeader();
    int needed = 0;
    for (int column = 0; column < m_table->columnCount(); ++column) {
        needed += std::max(view.sizeHintForColumn(column), header.sectionSizeHint(column));
    }
    const QScrollBar& bar = *m_table->verticalScrollBar();
    if (!bar.isVisible() && m_table->verticalHeader()->length() > m_table->viewport()->height()) {
        needed += m_table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &bar);
    }
    const int shortfall = needed - m_table->viewport()->width();
    if (shortfall <= 0) return;
    if (m_dock->isFloating()) {
        m_dock->resize(m_dock->width() + shortfall, m_dock->height());
    } else {
        m_window.resizeDocks({m_dock}, {m_dock->width() + shortfall}, Qt::Horizontal);
    }
}

void EngineeringViews::openDialog() {
    const QString folder = QSettings().value(kLastConfigFolderKey).toString();
    const QString path = QFileDialog::getOpenFileName(
        &m_window, tr("Open Display Configuration"), folder,
        tr("Display configurations (*.dat *.csv);;Configuration files (*.dat);;Channel CSV "
           "(*.csv);;All files (*)"));
    if (path.isEmpty()) return;
    QSettings().setValue(kLastConfigFolderKey, QFileInfo(path).absolutePath());
    openConfiguration(path);
}

}  // namespace viewer
