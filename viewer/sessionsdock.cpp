// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/sessionsdock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

#include <optional>

#include "engineering/laps.h"
#include "session/session.h"
#include "sessionlibrary/indexer.h"
#include "sessionlibrary/tables.h"
#include "trackviews/lapoverlayview.h"
#include "trackviews/laptable.h"
#include "viewer/circuitviews.h"
#include "viewer/distributionviews.h"
#include "viewer/engineeringviews.h"
#include "viewer/mathviews.h"
#include "viewer/sessiondocument.h"
#include "viewer/viewerwindow.h"

namespace viewer {

namespace {

namespace lib = sessionlibrary;

// Shows the session library as a filtered table and lays best laps from its files over the session
// on screen. The filter controls lead to refresh(), which fills m_rows and the table together, so
// that a table row's number is also its index in m_rows. Indexing and loading run on worker
// threads that work on copies and shared results and do not touch the dock; their finished()
// handlers run on the GUI thread, update the widgets and emit the signals. m_library is null when
// the library could not be opened, so it is tested before use.
enum Column { FileColumn, StartColumn, DurationColumn, CircuitColumn, LapsColumn, BestColumn };

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

std::int64_t dayStartMicros(const QDate& day) {
    // Midnight in UTC, not local time, from milliseconds to microseconds: one day after the epoch
    // is 86,400,000 ms, so 86,400,000,000.
    return QDateTime(day, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() * 1000;
}

// The fastest complete lap, as the lap table marks it (0: none).
int bestLapNumber(const session::Session& session) {
    for (const engineering::LapRow& row : engineering::LapRows(session.laps())) {
        if (row.best) return row.number;
    }
    return 0;
}

}  // namespace

// Builds the widgets, opens the library, connects the controls and only then fills the lists. The
// two date fields start disabled and count only while their check boxes are ticked.
SessionsDock::SessionsDock(ViewerWindow& window, const QString& libraryPath)
    : QDockWidget(tr("Sessions"), &window), m_window(window), m_libraryPath(libraryPath) {
    // QMainWindow saves and restores a dock's place by its object name, so changing it loses the
    // saved place.
    setObjectName(QStringLiteral("SessionsDock"));
    auto* body = new QWidget(this);
    auto* grid = new QGridLayout;
    m_circuit = new QComboBox(body);
    m_circuit->setToolTip(tr("Sessions at this circuit"));
    m_name = new QPushButton(tr("Name..."), body);
    m_name->setToolTip(tr("Name the chosen circuit"));
    m_useFrom = new QCheckBox(tr("From"), body);
    m_from = new QDateEdit(QDate::currentDate().addYears(-1), body);
    m_useTo = new QCheckBox(tr("To"), body);
    m_to = new QDateEdit(QDate::currentDate(), body);
    for (QDateEdit* edit : {m_from, m_to}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setEnabled(false);
    }
    m_text = new QLineEdit(body);
    m_text->setPlaceholderText(tr("Filter by file or circuit"));
    // The clear button's icon comes from the icon theme, whose first look-up is dear: made
    // when there is something to clear.
    connect(m_text, &QLineEdit::textChanged, m_text, [this](const QString& text) {
        if (!text.isEmpty() && !m_text->isClearButtonEnabled()) {
            m_text->setClearButtonEnabled(true);
        }
    });
    grid->addWidget(new QLabel(tr("Circuit"), body), 0, 0);
    grid->addWidget(m_circuit, 0, 1, 1, 2);
    grid->addWidget(m_name, 0, 3);
    grid->addWidget(m_useFrom, 1, 0);
    grid->addWidget(m_from, 1, 1);
    grid->addWidget(m_useTo, 1, 2);
    grid->addWidget(m_to, 1, 3);
    grid->addWidget(m_text, 2, 0, 1, 4);

    // The column count, the labels below and the cells made in refresh() have to agree with the
    // order of Column.
    m_table = new QTableWidget(0, 6, body);
    m_table->setHorizontalHeaderLabels(
        {tr("File"), tr("Start"), tr("Duration [s]"), tr("Circuit"), tr("Laps"), tr("Best Lap")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);

    m_open = new QPushButton(tr("Open"), body);
    m_addBest = new QPushButton(tr("Add Best Lap to Overlay"), body);
    m_compareHere = new QPushButton(tr("Compare with the Best Lap Here"), body);
    m_status = new QLabel(body);
    m_status->setWordWrap(true);
    // Messages carry file names and error texts; as plain text, a "<" in one is shown and not read
    // as markup.
    m_status->setTextFormat(Qt::PlainText);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_open);
    buttons->addWidget(m_addBest);
    buttons->addWidget(m_compareHere);
    auto* box = new QVBoxLayout(body);
    box->addLayout(grid);
    box->addWidget(m_table, 1);
    box->addLayout(buttons);
    box->addWidget(m_status);
    setWidget(body);

    lib::Error error;
    m_library = lib::Library::open(libraryPath.toStdString(), {}, error);
    // This message stays visible: without a library neither fillCircuits() nor refresh() writes to
    // the status line.
    if (!m_library) showError(text(error.message));

    connect(m_circuit, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(m_name, &QPushButton::clicked, this, [this] { nameCircuit(); });
    for (QCheckBox* check : {m_useFrom, m_useTo}) {
        // One handler serves both boxes: it sets each date field from its own box, whichever was
        // toggled.
        connect(check, &QCheckBox::toggled, this, [this] {
            m_from->setEnabled(m_useFrom->isChecked());
            m_to->setEnabled(m_useTo->isChecked());
            refresh();
        });
    }
    connect(m_from, &QDateEdit::dateChanged, this, [this] { refresh(); });
    connect(m_to, &QDateEdit::dateChanged, this, [this] { refresh(); });
    connect(m_text, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this] { openSelected(); });
    connect(m_open, &QPushButton::clicked, this, [this] { openSelected(); });
    connect(m_addBest, &QPushButton::clicked, this, [this] { addBestLapToOverlay(); });
    connect(m_compareHere, &QPushButton::clicked, this, [this] { compareWithBestLapHere(); });
    // Every file opened goes into the library.
    connect(&m_window, &ViewerWindow::fileLoaded, this, [this](const QString& path) {
        addFile(path);
        // The indexing has only begun here, but a session is now on screen, which two of the
        // buttons depend on.
        updateButtons();
    });

    // First, since refresh() reads the circuit id from the current item of this box.
    fillCircuits();
    refresh();
}

SessionsDock::~SessionsDock() {
    // Their finished() no longer reaches this dock, which would have deleted them.
    for (QThread* thread : std::as_const(m_threads)) {
        // A QThread must not be destroyed while it runs, so closing the dock may block until a
        // file is indexed or loaded. The list holds just the threads whose finished() handler has
        // not run; the others were handed to deleteLater().
        thread->wait();
        delete thread;
    }
}

QString SessionsDock::errorText() const {
    return m_status->text();
}

void SessionsDock::showError(const QString& message) {
    m_status->setText(message);
}

// Rebuilds the circuit box and keeps the choice by circuit id, not by position, as the list may
// have grown or changed order. The item data is -1 for all circuits, 0 for none and otherwise the
// library's id.
void SessionsDock::fillCircuits() {
    const QVariant chosen = m_circuit->currentData();
    // Clearing and adding items would each set off refresh() with a half-filled box. As the final
    // choice is silent too, callers call refresh() afterwards.
    const QSignalBlocker block(m_circuit);
    m_circuit->clear();
    m_circuit->addItem(tr("All circuits"), QVariant::fromValue<qint64>(-1));
    if (m_library) {
        lib::Error error;
        for (const lib::CircuitRow& circuit : m_library->circuits(error)) {
            m_circuit->addItem(tr("%1 (%2)").arg(text(circuit.label())).arg(circuit.sessions),
                               QVariant::fromValue<qint64>(circuit.id));
        }
        if (!error.ok()) showError(text(error.message));
    }
    m_circuit->addItem(tr("No circuit"), QVariant::fromValue<qint64>(0));
    // An empty box on the first fill has no data and starts at "All circuits"; a circuit that is
    // gone falls back to the same item.
    const int index = chosen.isValid() ? m_circuit->findData(chosen) : 0;
    m_circuit->setCurrentIndex(index >= 0 ? index : 0);
}

// Replaces m_rows, so pointers from selectedRow() and references into rows() do not outlive this
// call.
void SessionsDock::refresh() {
    m_rows.clear();
    if (m_library) {
        lib::Filter filter;
        filter.circuitId = m_circuit->currentData().toLongLong();
        if (m_useFrom->isChecked()) filter.fromMicros = dayStartMicros(m_from->date());
        // The bound is the start of the following day, so the chosen day counts in full: "To" on
        // the 10th passes 00:00 UTC of the 11th.
        if (m_useTo->isChecked()) filter.toMicros = dayStartMicros(m_to->date().addDays(1));
        filter.text = m_text->text().toStdString();
        lib::Error error;
        m_rows = m_library->list(filter, error);
        // Success clears the status line. A message that should remain after a refresh has to be
        // set after it.
        showError(error.ok() ? QString() : text(error.message));
    }
    // The library's order is kept row for row. Sorting in the table widget would break the match
    // with m_rows that selectedRow() relies on.
    m_table->setRowCount(static_cast<int>(m_rows.size()));
    for (int r = 0; r < static_cast<int>(m_rows.size()); ++r) {
        const lib::SessionRow& row = m_rows[static_cast<std::size_t>(r)];
        const QString best =
            row.bestLap > 0
                ? tr("%1 (lap %2)").arg(trackviews::FormatLapTime(row.bestLapTime)).arg(row.bestLap)
                : QString();
        // In the order of Column. A damaged file shows that word in place of its best lap.
        const QString cells[] = {QFileInfo(text(row.path)).fileName(),
                                 text(lib::FormatStart(row.startMicros)),
                                 QString::number(row.duration, 'f', 1),
                                 text(row.circuit),
                                 QString::number(row.laps),
                                 row.status == lib::FileStatus::Damaged ? tr("damaged") : best};
        for (int c = 0; c < 6; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // The file cell shows only the name, so its tooltip gives the whole path; the other
            // cells give the library's reason, if there is one.
            item->setToolTip(c == FileColumn      ? text(row.path)
                             : row.reason.empty() ? QString()
                                                  : text(row.reason));
            m_table->setItem(r, c, item);
        }
    }
    m_table->resizeColumnsToContents();
    // The circuit choice decides whether naming is possible, and changing it need not change the
    // selection, so the buttons are set here too.
    updateButtons();
}

const lib::SessionRow* SessionsDock::selectedRow() const {
    // Whole rows are selected, one at a time, so the first item gives the row. The bounds test
    // covers a table row without an entry in m_rows.
    const QList<QTableWidgetItem*> items = m_table->selectedItems();
    if (items.isEmpty()) return nullptr;
    const int r = items.first()->row();
    return r >= 0 && r < static_cast<int>(m_rows.size()) ? &m_rows[static_cast<std::size_t>(r)]
                                                         : nullptr;
}

void SessionsDock::updateButtons() {
    const lib::SessionRow* row = selectedRow();
    const bool onScreen = m_window.document().hasSession();
    m_open->setEnabled(row != nullptr);
    m_addBest->setEnabled(row != nullptr && row->bestLap > 0 && onScreen);
    m_compareHere->setEnabled(onScreen && m_library != nullptr);
    const std::int64_t circuit = m_circuit->currentData().toLongLong();
    // Only a real circuit can be named, not "All circuits" (-1) or "No circuit" (0).
    m_name->setEnabled(circuit > 0);
}

void SessionsDock::nameCircuit() {
    const std::int64_t circuit = m_circuit->currentData().toLongLong();
    if (!m_library || circuit <= 0) return;
    bool ok = false;
    const QString name = QInputDialog::getText(this, tr("Name Circuit"), tr("Circuit name:"),
                                               QLineEdit::Normal, QString(), &ok)
                             .trimmed();
    // `ok` tells a cancelled dialog from an empty name that was confirmed; the latter still goes
    // to the library.
    if (!ok) return;
    lib::Error error;
    if (!m_library->nameCircuit(circuit, name.toStdString(), error)) {
        showError(text(error.message));
        return;
    }
    // The name appears both in the circuit box and in the table's circuit column, so both are read
    // again.
    fillCircuits();
    refresh();
}

void SessionsDock::openSelected() {
    const lib::SessionRow* row = selectedRow();
    // text() makes a copy of the path, so the call does not depend on `row` if opening the file
    // leads to a refresh.
    if (row != nullptr) m_window.openFile(text(row->path));
}

void SessionsDock::addFile(const QString& path) {
    // Absolute, because compareWithBestLapHere() finds the session on screen by comparing absolute
    // paths with the library's.
    const std::string file = QFileInfo(path).absoluteFilePath().toStdString();
    const std::string library = m_libraryPath.toStdString();
    // Written by the worker and read only in the finished() handler, after the work has ended, so
    // it needs no lock. Empty means success.
    auto message = std::make_shared<std::string>();
    QThread* thread = QThread::create([file, library, message] {
        lib::Error error;
        // The thread opens its own connection, as m_library stays in use on the GUI thread
        // meanwhile.
        const std::unique_ptr<lib::Library> connection = lib::Library::open(library, {}, error);
        if (!connection) {
            *message = error.message;
            return;
        }
        const lib::IndexResult indexed = lib::IndexFile(file);
        if (!indexed.ok) {
            *message = indexed.error;
            return;
        }
        if (connection->import(indexed.summary, error) == lib::ImportOutcome::Failed) {
            *message = error.message;
        }
    });
    // Listed before it starts, so that the destructor waits for it whenever the dock closes.
    m_threads.append(thread);
    // With `this` as context the handler runs on the dock's thread, where widgets may be changed,
    // and is dropped when the dock is gone.
    connect(thread, &QThread::finished, this, [this, thread, message] {
        // Off the list before deleteLater(), or the destructor could delete the thread a second
        // time.
        m_threads.removeOne(thread);
        thread->deleteLater();
        // The import may have brought a new circuit or changed the session counts shown in the
        // box.
        fillCircuits();
        refresh();
        // After refresh(), which would have cleared the message.
        if (!message->empty()) showError(text(*message));
        emit libraryChanged();
    });
    thread->start();
}

bool SessionsDock::addBestLapToOverlay() {
    const lib::SessionRow* row = selectedRow();
    if (row == nullptr || row->bestLap <= 0) {
        showError(tr("Choose a session with a complete lap"));
        return false;
    }
    // True means only that reading has begun; comparisonShown() brings the outcome.
    return overlayBestLapOf(*row, true);
}

bool SessionsDock::compareWithBestLapHere() {
    const SessionDocument& document = m_window.document();
    if (!m_library || !document.hasSession()) return false;
    const std::string current = QFileInfo(document.filePath()).absoluteFilePath().toStdString();
    // The circuit of the session on screen, as the library recognised it.
    lib::Error error;
    // Uses filters of its own, so the dates, text and circuit chosen in the dock do not limit the
    // comparison.
    lib::Filter all;
    std::int64_t circuit = 0;
    for (const lib::SessionRow& row : m_library->list(all, error)) {
        // 0 stands for no circuit, so a file not yet in the library and one without a recognised
        // circuit end in the same message below.
        if (row.path == current) circuit = row.circuitId;
    }
    if (circuit == 0) {
        showError(
            tr("The library knows no circuit of the session on screen (no lap beacon "
               "after a GPS fix, or not added yet)"));
        return false;
    }
    lib::Filter here;
    here.circuitId = circuit;
    // `row` belongs to a temporary list that lives as long as the loop; overlayBestLapOf() copies
    // what its thread needs before it returns.
    for (const lib::SessionRow& row : m_library->list(here, error)) {
        // Fastest first: the first other session with a lap holds the best lap here.
        if (row.path != current && row.bestLap > 0) return overlayBestLapOf(row, false);
    }
    showError(error.ok() ? tr("No other session at this circuit has a complete lap")
                         : text(error.message));
    return false;
}

// Checks and copies on the GUI thread, reads the file and makes its channels on a worker, then
// changes the overlay back on the GUI thread. A false return means nothing was started and no
// comparisonShown() follows; after true it follows when the thread finishes, unless the dock is
// destroyed first.
bool SessionsDock::overlayBestLapOf(const lib::SessionRow& row, bool add) {
    // Held until the handler runs: the session stays alive, so its address cannot pass to a new
    // one and the pointer comparison there is reliable.
    const std::shared_ptr<const session::Session> current = m_window.document().sharedSession();
    auto* circuitViews = m_window.findChild<CircuitViews*>();
    if (!current || circuitViews == nullptr) return false;
    const int currentBest = bestLapNumber(*current);
    if (currentBest == 0) {
        showError(tr("The session on screen has no complete lap"));
        return false;
    }
    const QString name = QFileInfo(text(row.path)).fileName();
    showError(tr("Reading %1...").arg(name));
    // Copied, since `row` may point into m_rows, which a refresh during the read replaces.
    const std::string path = row.path;
    const int otherLap = row.bestLap;
    auto loaded = std::make_shared<session::Session>();
    auto result = std::make_shared<session::LoadResult>();
    // Its channels made as the window's are: the overlay lays its math channels over too.
    std::optional<engineering::ChannelSet> configuration;
    // Copied by value, as are the math definitions, so the worker does not read objects the window
    // may change meanwhile. Without a channel set the worker passes nullptr.
    if (const engineering::ChannelSet* set = m_window.engineering()->channelSet()) {
        configuration = *set;
    }
    const std::vector<mathchannels::Definition> math = m_window.mathViews()->definitions();
    auto made = std::make_shared<std::vector<channels::ChannelSpec>>();
    // `loaded`, `result` and `made` belong to the worker until it ends; the handler reads them
    // only after finished().
    QThread* thread = QThread::create([path, loaded, result, configuration, math, made] {
        *result = session::LoadSessionFile(path, {}, *loaded);
        if (result->ok) {
            *made = WindowChannelsOf(loaded, configuration ? &*configuration : nullptr, math);
        }
    });
    m_threads.append(thread);
    connect(
        thread, &QThread::finished, this,
        [this, thread, loaded, result, made, current, currentBest, otherLap, name, add] {
            m_threads.removeOne(thread);
            thread->deleteLater();
            // Looked up again and not captured, because the views found before the read may no
            // longer exist.
            auto* views = m_window.findChild<CircuitViews*>();
            // The window may have opened another file meanwhile: the laps are of the
            // session the read began with.
            if (!result->ok || views == nullptr || m_window.document().sharedSession() != current) {
                showError(result->ok
                              ? tr("The session on screen changed while %1 was read").arg(name)
                              : text(result->error));
                // Each way out of this handler emits comparisonShown() once, so whoever waits for
                // it gets an answer on failure too.
                emit comparisonShown(false);
                return;
            }
            const trackviews::LapOverlayView& overlay = *views->overlay();
            std::vector<trackviews::OverlayLap> laps;
            std::size_t reference = 0;
            // Without `add`, `laps` stays empty and the overlay is built anew from the two best
            // laps.
            if (add) {
                // The laps shown of the session on screen and of other sessions stay.
                laps = overlay.laps();
                reference = overlay.reference();
            }
            const QString lapName = tr("%1: lap %2").arg(name).arg(otherLap);
            // Goes from the end so that an erase does not shift laps still to be visited. The
            // reference follows its lap: with reference 2, erasing lap 0 makes it 1, while erasing
            // lap 2 itself sets it to 0.
            for (std::size_t i = laps.size(); i-- > 0;) {
                if (laps[i].name != lapName) continue;  // added before: once is enough
                laps.erase(laps.begin() + static_cast<std::ptrdiff_t>(i));
                if (i < reference)
                    --reference;
                else if (i == reference)
                    reference = 0;
            }
            // Reached for a plain comparison, for an overlay that showed nothing, and when its
            // only lap was the one just removed.
            if (laps.empty()) {
                laps.push_back({current, currentBest, tr("Lap %1").arg(currentBest)});
                reference = 0;
            }
            // Tested before the new lap goes in, so one place must be free. As an earlier copy is
            // already removed, adding the same lap again works in a full overlay.
            if (laps.size() >= static_cast<std::size_t>(trackviews::LapOverlayView::kMaxLaps)) {
                showError(tr("The Lap Overlay shows %1 laps, as many as it holds")
                              .arg(trackviews::LapOverlayView::kMaxLaps));
                emit comparisonShown(false);
                return;
            }
            // `laps` has at least one entry here, so size() - 1 cannot wrap around. Clamped before
            // the push, the reference stays on a lap that was there before and not on the new one.
            reference = std::min(reference, laps.size() - 1);
            laps.push_back({loaded, otherLap, lapName});
            // Handed over before the laps, so the overlay has this session's channels when it lays
            // them. `made` can be moved from, as the handler runs once per thread.
            views->overlay()->setSessionChannels(loaded, std::move(*made));
            const bool ok = views->overlayLaps(std::move(laps), reference);
            // When the laps cannot be laid over, the overlay's title is shown as the message.
            showError(ok ? QString() : views->overlay()->title());
            emit comparisonShown(ok);
        });
    // Started only after finished() is connected, or a quick failure could end the thread
    // unnoticed.
    thread->start();
    return true;
}

}  // namespace viewer
