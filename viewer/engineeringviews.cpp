// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/engineeringviews.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "channels/channels.h"
#include "plot/plotview.h"
#include "viewer/mathviews.h"
#include "viewer/sessiondocument.h"
#include "viewer/viewerwindow.h"

namespace viewer {

namespace {

// openDialog() both reads and writes this key; saveDialog() does not use it and starts in the
// folder of the current configuration instead.
const QString kLastConfigFolderKey = QStringLiteral("viewer/lastConfigurationFolder");

// One evaluated channel's samples; the source keeps the whole set alive.
class EvaluatedSource final : public plot::SampleSource {
  public:
    EvaluatedSource(std::shared_ptr<const engineering::EvaluatedSet> set, std::size_t index)
        : m_set(std::move(set)), m_index(index) {}
    // The index is not checked, so it has to be valid for the set's series; EngineeringChannels()
    // passes its own loop index, which relies on the set holding one series per channel.
    [[nodiscard]] plot::Samples samples() const override {
        const engineering::Series& series = m_set->series[m_index];
        return {series.time, series.values, {}};
    }

  private:
    // Shared ownership lets evaluate() drop m_evaluated while a plot still draws a curve of the
    // old set.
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
    // With high 8 and low 2 the bands are 8 to infinity and minus infinity to 2, leaving the
    // values between them free. Only equality is tested above: a high alarm below the low one
    // still gives two bands, which then overlap.
    bands.push_back({channel.highAlarm, inf});
    bands.push_back({-inf, channel.lowAlarm});
    return bands;
}

// kColumns comes last so that it equals the number of columns; a new column goes before it, with
// its heading added at the same position in the constructor's label list.
enum Column { kChannel, kLap, kHigh, kLow, kFirst, kColumns };

std::filesystem::path ToPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// Takes the channels of `group` off the plots and draws them anew from the document's channels
// of that id, or leaves them off when it has none.
void RedrawGroupOnPlots(ViewerWindow& window, const QString& group) {
    plot::PlotView& view = *window.plotView();
    for (const QStringList& ids : channels::ShownChannels(view)) {
        for (const QString& id : ids) {
            // Looked up anew for each id, since a pane removed earlier in the loop may shift the
            // numbers of those after it.
            const int pane = channels::PaneOfChannel(view, id);
            if (pane < 0) continue;
            const channels::ChannelSpec* fresh = window.document().channel(id);
            // A channel of another group is left alone. An id the document no longer knows passes
            // this test whatever group it had, and is taken off below.
            if (fresh != nullptr && fresh->group != group) continue;
            view.removeChannel(pane, id);
            if (fresh != nullptr) {
                view.addChannel(pane, channels::PlotChannel(*fresh));
            } else if (view.channels(pane).empty()) {
                // Only a pane emptied by a vanished channel goes. A channel drawn anew returns to
                // the same pane number, so its pane has to survive the moment between removal and
                // adding.
                view.removePane(pane);
            }
        }
    }
}

}  // namespace

// The name is also the key by which setGroupChannels() replaces the channels and
// RedrawGroupOnPlots() recognises them, so it is a fixed literal and not passed through tr().
QString EngineeringGroup() {
    return QStringLiteral("Display unit channels");
}

std::vector<channels::ChannelSpec> EngineeringChannels(
    const std::shared_ptr<const engineering::EvaluatedSet>& set,
    const std::vector<engineering::Channel>* tuned) {
    std::vector<channels::ChannelSpec> specs;
    for (std::size_t i = 0; i < set->channels.size(); ++i) {
        // The tuned channels are matched by position, not by number, so `tuned` must keep the
        // order of the set. Where it is shorter, the set's own channel is used.
        const engineering::Channel& channel =
            tuned != nullptr && i < tuned->size() ? (*tuned)[i] : set->channels[i];
        channels::ChannelSpec spec;
        // The label is the id everywhere else: the tuning list, tuneAlarm(), the plots and the
        // filter in EngineeringColumns() all match on this text.
        spec.id = FromStd(channel.label());
        spec.caption = FromStd(channel.name);
        spec.unit = FromStd(channel.units);
        spec.group = EngineeringGroup();
        spec.decimals = channel.decimals;
        spec.samples = set->series[i].time.size();
        spec.alarms = AlarmBands(channel);
        // Each source shares the whole set and picks its series by index, so the specs stay usable
        // after the caller lets go of its own pointer.
        spec.source = std::make_shared<EvaluatedSource>(set, i);
        specs.push_back(std::move(spec));
    }
    return specs;
}

std::vector<session::ExtraColumn> EngineeringColumns(const engineering::EvaluatedSet& set,
                                                     const QStringList* shownIds) {
    std::vector<session::ExtraColumn> columns = set.wideColumns();
    // Null and empty differ: without a list every column stays, while an empty list removes them
    // all. The columns that remain keep their order.
    if (shownIds != nullptr) {
        std::erase_if(columns, [shownIds](const session::ExtraColumn& column) {
            return !shownIds->contains(FromStd(column.header));
        });
    }
    return columns;
}

// The window is the QObject parent and so deletes this object. The table, the tuning row and the
// dock are built first, and the signals that evaluate or tune are connected last, so that setting
// ranges and defaults here starts no tuning.
EngineeringViews::EngineeringViews(ViewerWindow& window)
    : QObject(&window), m_window(window), m_table(new QTableWidget(0, kColumns)) {
    m_table->setHorizontalHeaderLabels(
        {tr("Channel"), tr("Lap"), tr("High"), tr("Low"), tr("First [s]")});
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

    // Above the list: a channel's limits and places, tuned against the session.
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tuning = new QHBoxLayout;
    m_tuneChannel = new QComboBox;
    m_tuneChannel->setObjectName(QStringLiteral("AlarmChannel"));
    m_tuneChannel->setToolTip(tr("The channel whose alarms are tuned"));
    const auto spin = [](const QString& name, const QString& tip) {
        auto* box = new QDoubleSpinBox;
        box->setObjectName(name);
        box->setRange(-100000, 100000);  // the range the configuration tools keep alarms in
        box->setDecimals(3);
        // Without this, typing 125 would report 1, 12 and 125 in turn, and each report would run
        // applyTuning() with its recount and redraw of the plots. Now the value is reported once
        // the entry is finished.
        box->setKeyboardTracking(false);
        box->setToolTip(tip);
        return box;
    };
    m_high = spin(QStringLiteral("HighAlarm"), tr("High alarm: above it counts as High"));
    m_low = spin(QStringLiteral("LowAlarm"), tr("Low alarm: below it counts as Low"));
    m_places = new QSpinBox;
    m_places->setObjectName(QStringLiteral("AlarmPlaces"));
    // The same range to which tuneAlarm() clamps the places given by other callers.
    m_places->setRange(0, 5);
    m_places->setKeyboardTracking(false);
    m_places->setToolTip(tr("Decimal places the display unit shows"));
    layout->addWidget(m_tuneChannel);
    tuning->addWidget(new QLabel(tr("High")));
    tuning->addWidget(m_high);
    tuning->addWidget(new QLabel(tr("Low")));
    tuning->addWidget(m_low);
    tuning->addWidget(new QLabel(tr("Places")));
    tuning->addWidget(m_places);
    tuning->addStretch(1);
    layout->addLayout(tuning);
    m_saveButton = new QPushButton(tr("Save..."));
    m_saveButton->setObjectName(QStringLiteral("SaveAlarms"));
    m_saveButton->setToolTip(tr("Save the configuration with the tuned alarms and places"));
    auto* saveRow = new QHBoxLayout;
    auto* note = new QLabel(tr("Crossings per lap at these limits"));
    note->setEnabled(false);
    saveRow->addWidget(note, 1);
    saveRow->addWidget(m_saveButton);
    layout->addLayout(saveRow);
    layout->addWidget(m_table, 1);
    // Nothing can be tuned or saved yet. fillTuneList() and showTuning() enable the list and the
    // number boxes once there are channels, and openConfiguration() enables the button. The casts
    // give the braced list one element type.
    for (QWidget* w : {static_cast<QWidget*>(m_tuneChannel), static_cast<QWidget*>(m_high),
                       static_cast<QWidget*>(m_low), static_cast<QWidget*>(m_places),
                       static_cast<QWidget*>(m_saveButton)}) {
        w->setEnabled(false);
    }

    m_dock = new QDockWidget(tr("Alarms"), &window);
    // QMainWindow tells docks apart by object name when it saves and restores its layout, so the
    // name should stay the same.
    m_dock->setObjectName(QStringLiteral("AlarmDock"));
    m_dock->setWidget(body);
    // fitColumns() does nothing while the table is hidden, so a table filled behind another tab
    // gets its width here; Qt sends this signal on a change of tab too.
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
    m_save = new QAction(tr("Save Display Configuration &As..."), this);
    m_save->setObjectName(QStringLiteral("SaveConfiguration"));
    m_save->setEnabled(false);
    connect(m_save, &QAction::triggered, this, &EngineeringViews::saveDialog);
    connect(m_saveButton, &QPushButton::clicked, this, &EngineeringViews::saveDialog);
    // Only the save action is handed over here; the open action is reached through openAction().
    window.addFileActions({m_save});
    // Choosing a channel fills the number boxes, and a change in a number box tunes the channel.
    // showTuning() sets m_showingTuning so that the first does not set off the second.
    connect(m_tuneChannel, &QComboBox::currentIndexChanged, this, &EngineeringViews::showTuning);
    connect(m_high, &QDoubleSpinBox::valueChanged, this, &EngineeringViews::applyTuning);
    connect(m_low, &QDoubleSpinBox::valueChanged, this, &EngineeringViews::applyTuning);
    connect(m_places, &QSpinBox::valueChanged, this, &EngineeringViews::applyTuning);

    SessionDocument& document = window.document();
    // The configuration outlives a session: each new one is evaluated with the same channel set
    // and the same edits.
    connect(&document, &SessionDocument::sessionChanged, this, &EngineeringViews::evaluate);
    // The math channels evaluated anew: their counts, and the list of channels to tune.
    connect(&document, &SessionDocument::channelsChanged, this, &EngineeringViews::fillAlarms);
    const auto moveCursor = [this, &document](int row, int) {
        const QTableWidgetItem* item = m_table->item(row, kFirst);
        // The time comes from the item's data and not from its text, which is rounded to three
        // decimals: a crossing at 12.3456 reads 12.346, but the cursor goes to 12.3456.
        if (item != nullptr) document.setCursorTime(item->data(Qt::UserRole).toDouble());
        if (const QTableWidgetItem* channel = m_table->item(row, kChannel)) {
            const int index = m_tuneChannel->findText(channel->text());
            // Changing the index runs showTuning(), so the number boxes follow the row that was
            // clicked.
            if (index >= 0) m_tuneChannel->setCurrentIndex(index);
        }
    };
    // Activation covers the keyboard. Where the platform sends both signals for one action the
    // second call changes nothing, as it sets the same time and the same channel.
    connect(m_table, &QTableWidget::cellClicked, this, moveCursor);
    connect(m_table, &QTableWidget::cellActivated, this, moveCursor);
}

// The file is read into a local result and the members are replaced only after the check, so a
// failed load leaves the previous channels, edits and path in use. On success the state is
// complete before configurationLoaded is emitted.
bool EngineeringViews::openConfiguration(const QString& path, QString* error) {
    const engineering::LoadResult result =
        engineering::LoadChannelFile(std::filesystem::path(QFile::encodeName(path).toStdString()));
    if (!result.ok) {
        QString message = FromStd(result.error);
        // The path is put in front only when the loader's text does not already name the file, so
        // the name is not told twice.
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
    // Edits are kept by channel number, so old ones would be applied to whichever channels of the
    // new file have the same numbers. They have to go before evaluate(), which applies them. The
    // limits of the math channels stay, as they do not belong to the file.
    m_edits.clear();  // the tuning of the previous file
    m_save->setEnabled(true);
    m_saveButton->setEnabled(true);
    // This comes before the redraw, which takes the fresh channels from the document that
    // evaluate() fills.
    evaluate();
    // A channel of a previous configuration on the plots: drawn anew when the new one has it,
    // taken off otherwise.
    RedrawGroupOnPlots(m_window, EngineeringGroup());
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

// Builds the evaluated set from the session and the channel set, then a tuned copy of its
// channels, then the document's group and the alarm table. The set itself stays constant, so
// tuning changes only the copy.
void EngineeringViews::evaluate() {
    SessionDocument& document = m_window.document();
    // Cleared before the check, so that without a session or a configuration no results of the
    // previous one remain in the table or in tunedChannels().
    m_evaluated.reset();
    m_tuned.clear();
    if (!m_loaded || !document.hasSession()) {
        fillAlarms();
        return;
    }
    m_evaluated = std::make_shared<const engineering::EvaluatedSet>(
        engineering::EvaluateAll(*document.session(), m_set));
    // Entry i of the copy belongs to series i of the set; fillAlarms() and EngineeringChannels()
    // rely on that, so the edits may change limits and places but not the order.
    m_tuned = m_evaluated->channels;
    const std::vector<engineering::AlarmEdit> edits = alarmEdits();
    engineering::ApplyAlarmEdits(m_tuned, edits);
    document.setGroupChannels(EngineeringGroup(), EngineeringChannels(m_evaluated, &m_tuned));
    fillAlarms();
}

// Rebuilds the table from nothing, with one row for each lap count returned for a channel. It
// recounts from samples already evaluated, so it can run after every change of a limit.
void EngineeringViews::fillAlarms() {
    m_table->setRowCount(0);
    const session::Session* session = m_window.document().session();
    const auto addRows = [&](const QString& label, std::span<const double> time,
                             std::span<const double> values, double high, double low) {
        const std::vector<engineering::AlarmCrossing> crossings =
            engineering::AlarmCrossings(time, values, high, low, session);
        for (const engineering::LapAlarmCount& count : engineering::CountAlarmsPerLap(crossings)) {
            const int row = m_table->rowCount();
            m_table->insertRow(row);
            m_table->setItem(row, kChannel, new QTableWidgetItem(label));
            m_table->setItem(row, kLap, new QTableWidgetItem(QString::number(count.lap)));
            m_table->setItem(row, kHigh, new QTableWidgetItem(QString::number(count.high)));
            m_table->setItem(row, kLow, new QTableWidgetItem(QString::number(count.low)));
            auto* first = new QTableWidgetItem(QString::number(count.firstTime, 'f', 3));
            // The full value for the cursor; the text beside it is rounded.
            first->setData(Qt::UserRole, count.firstTime);
            m_table->setItem(row, kFirst, first);
            for (int c : {kLap, kHigh, kLow, kFirst}) {
                m_table->item(row, c)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
        }
    };
    if (m_evaluated) {
        for (std::size_t i = 0; i < m_tuned.size(); ++i) {
            const engineering::Channel& channel = m_tuned[i];
            // The limits come from the tuned copy and the samples from the evaluated set, joined
            // by index.
            addRows(FromStd(channel.label()), m_evaluated->series[i].time,
                    m_evaluated->series[i].values, channel.highAlarm, channel.lowAlarm);
        }
    }
    const MathViews* math = m_window.mathViews();
    if (math != nullptr && math->evaluated()) {
        for (const mathchannels::MathChannel& channel : math->evaluated()->channels) {
            const auto limits = m_mathLimits.find(channel.definition.label());
            // A math channel is counted only after tuneAlarm() has given it limits; until then it
            // appears in the tuning list but has no rows here.
            if (limits == m_mathLimits.end()) continue;
            addRows(FromStd(channel.definition.label()), channel.series.time, channel.series.values,
                    limits->second.first, limits->second.second);
        }
    }
    m_table->resizeColumnsToContents();
    fitColumns();
    // Done on every refill, as this also runs when the math channels change and the list may have
    // gained or lost names.
    fillTuneList();
}

void EngineeringViews::fillTuneList() {
    QStringList labels;
    for (const engineering::Channel& channel : m_tuned) labels << FromStd(channel.label());
    // Taken before the math channels are appended, so it marks the border: with 12 display
    // channels, items 0 to 11 are flagged true and those from 12 on false.
    const int displayChannels = static_cast<int>(labels.size());
    const MathViews* math = m_window.mathViews();
    if (math != nullptr && math->evaluated()) {
        for (const mathchannels::MathChannel& channel : math->evaluated()->channels) {
            labels << FromStd(channel.definition.label());
        }
    }
    QStringList listed;
    for (int i = 0; i < m_tuneChannel->count(); ++i) listed << m_tuneChannel->itemText(i);
    // Tuning a limit ends up here through fillAlarms() with the same names. Leaving the box alone
    // then keeps the user's choice and avoids a needless rebuild.
    if (listed != labels) {
        const QString chosen = m_tuneChannel->currentText();
        // Clearing and filling the box would otherwise report index changes, and showTuning()
        // would run on a half-filled list.
        m_tuneChannel->blockSignals(true);
        m_tuneChannel->clear();
        for (int i = 0; i < labels.size(); ++i) {
            m_tuneChannel->addItem(labels[i], i < displayChannels);  // data: a display channel
        }
        // The previous choice is kept by name. When it is gone findText() gives -1, which becomes
        // 0, the first channel; in an empty box the index stays at -1.
        m_tuneChannel->setCurrentIndex(std::max(0, m_tuneChannel->findText(chosen)));
        m_tuneChannel->blockSignals(false);
    }
    m_tuneChannel->setEnabled(!labels.isEmpty());
    // Called directly because the signals were blocked, and because limits can change while the
    // names stay the same.
    showTuning();
}

void EngineeringViews::showTuning() {
    const QString id = m_tuneChannel->currentText();
    double high = 0.0;
    double low = 0.0;
    int places = 0;
    bool found = false;
    bool display = false;
    for (const engineering::Channel& channel : m_tuned) {
        if (FromStd(channel.label()) != id) continue;
        high = channel.highAlarm;
        low = channel.lowAlarm;
        places = channel.decimals;
        found = display = true;
    }
    // The list holds only display and math channels, so a chosen item that is not among the tuned
    // channels is a math channel.
    if (!found && m_tuneChannel->currentIndex() >= 0) {
        found = true;  // a math channel: no alarm until given one
        const auto limits = m_mathLimits.find(id.toStdString());
        if (limits != m_mathLimits.end()) std::tie(high, low) = limits->second;
    }
    // Each setValue() reports a change, and applyTuning() would then store a half-filled row.
    // Going from limits 8 and 2 to a channel with 5 and 1, the new channel would get 5 and 2 after
    // the first call.
    m_showingTuning = true;
    m_high->setValue(high);
    m_low->setValue(low);
    m_places->setValue(places);
    m_showingTuning = false;
    m_high->setEnabled(found);
    m_low->setEnabled(found);
    // Places are tuned for display unit channels only; a math channel shows 0 here and the box is
    // disabled.
    m_places->setEnabled(display);
}

// All three values are sent whichever box changed, so each edit is complete in itself.
void EngineeringViews::applyTuning() {
    if (m_showingTuning || m_tuneChannel->currentIndex() < 0) return;
    tuneAlarm(m_tuneChannel->currentText(), m_high->value(), m_low->value(), m_places->value());
}

// Display unit channels are searched first, so one of them wins over a math channel with the same
// label. Each kind has its own store: m_edits by number, which is saved to the file, and
// m_mathLimits by label, which is not.
bool EngineeringViews::tuneAlarm(const QString& id, double high, double low, int decimals) {
    for (const engineering::Channel& channel : m_tuned) {
        if (FromStd(channel.label()) != id) continue;
        const engineering::AlarmEdit edit{channel.number, high, low, std::clamp(decimals, 0, 5)};
        // A later edit of the same channel replaces the earlier one, so the map holds at most one
        // edit per channel, with its latest values.
        m_edits[channel.number] = edit;
        engineering::ApplyAlarmEdits(m_tuned, std::span(&edit, 1));
        retune();
        return true;
    }
    const MathViews* math = m_window.mathViews();
    if (math == nullptr || !math->evaluated()) return false;
    for (const mathchannels::MathChannel& channel : math->evaluated()->channels) {
        if (FromStd(channel.definition.label()) != id) continue;
        // The places are ignored for a math channel, and only the table and the tuning row are
        // refreshed; no band is added to its plot here.
        m_mathLimits[channel.definition.label()] = {high, low};
        fillAlarms();
        return true;
    }
    return false;
}

std::vector<engineering::AlarmEdit> EngineeringViews::alarmEdits() const {
    std::vector<engineering::AlarmEdit> edits;
    // The map gives the edits in ascending order of channel number, whatever order they were made
    // in.
    for (const auto& [number, edit] : m_edits) edits.push_back(edit);
    return edits;
}

// The samples do not depend on limits or places, so the evaluated set is reused and only what is
// derived from the tuned copy is renewed.
void EngineeringViews::retune() {
    if (!m_evaluated) return;
    // The bands and places of the plots and the readout; the Display view reads tunedChannels().
    m_window.document().setGroupChannels(EngineeringGroup(),
                                         EngineeringChannels(m_evaluated, &m_tuned));
    // The document has to hold the new specs first, because the redraw copies them from there.
    RedrawGroupOnPlots(m_window, EngineeringGroup());
    fillAlarms();
}

bool EngineeringViews::saveConfiguration(const QString& path, QString* error) {
    engineering::SaveResult saved;
    // Matches in any letter case, so a name such as Setup.CSV is refused too. The branch sets only
    // the error text and relies on a new SaveResult having `ok` false.
    if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
        // What is written is a configuration file, which a .csv name would have read as a CSV.
        saved.error = tr("\"%1\": a configuration file is saved under a name ending in .dat")
                          .arg(QDir::toNativeSeparators(path))
                          .toStdString();
    } else {
        saved = engineering::SaveWithAlarmEdits(ToPath(m_path), ToPath(path), alarmEdits());
    }
    if (!saved.ok) {
        const QString message = FromStd(saved.error);
        if (error != nullptr) *error = message;
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Cannot save the configuration"),
                                    message, QMessageBox::Ok, &m_window);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();  // not waited for, so that a test goes on
        return false;
    }
    // The edits are kept on purpose of evaluate(): m_set still holds the limits as they were
    // loaded, so clearing m_edits would bring those back with the next session. A further save
    // therefore passes the same edits again, and the count in the message covers all edits since
    // the file was opened.
    m_path = path;  // its records now hold the tuning
    m_window.statusBar()->showMessage(
        tr("%1 saved: %n channel(s) tuned", nullptr, static_cast<int>(m_edits.size()))
            .arg(QFileInfo(path).fileName()),
        8000);
    return true;
}

void EngineeringViews::saveDialog() {
    if (!m_loaded) return;
    const QFileInfo info(m_path);
    // Only the last suffix is replaced: setup.v2.csv gives setup.v2.dat in the same folder. For a
    // configuration opened from a .dat file, the proposal is that file itself.
    const QString proposed = info.dir().filePath(info.completeBaseName() + QStringLiteral(".dat"));
    const QString path =
        QFileDialog::getSaveFileName(&m_window, tr("Save Display Configuration"), proposed,
                                     tr("Configuration files (*.dat);;All files (*)"));
    if (!path.isEmpty()) saveConfiguration(path);
}

void EngineeringViews::fitColumns() {
    if (!m_table->isVisible()) return;         // again when the dock shows
    const QAbstractItemView& view = *m_table;  // sizeHintForColumn is public here
    const QHeaderView& header = *m_table->horizontalHeader();
    int needed = 0;
    for (int column = 0; column < m_table->columnCount(); ++column) {
        // A column needs the wider of its cells and its heading, so an empty table still shows its
        // headings in full.
        needed += std::max(view.sizeHintForColumn(column), header.sectionSizeHint(column));
    }
    const QScrollBar& bar = *m_table->verticalScrollBar();
    // When the rows are higher than the viewport but the scroll bar is not shown yet, its width is
    // added in advance, as it will take that much from the columns.
    if (!bar.isVisible() && m_table->verticalHeader()->length() > m_table->viewport()->height()) {
        needed += m_table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &bar);
    }
    // With 300 pixels needed and a viewport of 260 the shortfall is 40, so a dock 280 wide is
    // asked to become 320.
    const int shortfall = needed - m_table->viewport()->width();
    if (shortfall <= 0) return;
    // A floating dock is a window of its own and is resized directly; a docked one gets its width
    // from the main window's layout and has to be resized through it.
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
    // Stored before the file is read, so the folder is remembered even when the configuration
    // turns out to be unreadable.
    QSettings().setValue(kLastConfigFolderKey, QFileInfo(path).absolutePath());
    openConfiguration(path);
}

}  // namespace viewer
