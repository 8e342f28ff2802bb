// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/csvexportdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace viewer {

// Lets the user pick the rows of a CSV export, their rate and the channels to include. The
// constructor builds the widgets from the session's laps and the range it is given; request() and
// shownChannelsOnly() later read the choice straight from those widgets, so there is no second
// copy to keep in step. chooseScope() sets the same widgets from code. The session is used only
// during construction, while the ends of the range are copied for request().
CsvExportDialog::CsvExportDialog(const session::Session& session, double shownStart,
                                 double shownEnd, bool anyShown, QWidget* parent)
    : QDialog(parent), m_shownStart(shownStart), m_shownEnd(shownEnd) {
    setWindowTitle(tr("Export CSV"));
    auto* scope = new QGroupBox(tr("Rows"), this);
    m_whole = new QRadioButton(tr("&Whole session (0 to %1 s)").arg(session.duration(), 0, 'f', 1),
                               scope);
    m_lap = new QRadioButton(tr("&Lap"), scope);
    m_shown = new QRadioButton(
        tr("&Range shown (%1 to %2 s)").arg(shownStart, 0, 'f', 2).arg(shownEnd, 0, 'f', 2), scope);
    m_lapChoice = new QComboBox(scope);
    m_lapChoice->setObjectName(QStringLiteral("LapChoice"));
    // Lap 0 runs up to the first beacon edge; the lap after the last edge ends with the file.
    const int lastLap = static_cast<int>(session.lapStarts().size());
    // Two lap starts give three entries: the out lap, Lap 1 and Lap 2. The lap number is stored as
    // item data, and that is what request() and chooseScope() work with.
    for (int lap = 0; lap <= lastLap; ++lap) {
        const session::TimeRange range = session::LapRange(session, lap);
        const QString name = lap == 0 ? tr("Out lap") : tr("Lap %1").arg(lap);
        m_lapChoice->addItem(tr("%1 (%2 to %3 s)")
                                 .arg(name)
                                 .arg(range.start, 0, 'f', 1)
                                 .arg(std::min(range.end, session.duration()), 0, 'f', 1),
                             lap);
    }
    if (lastLap > 0) m_lapChoice->setCurrentIndex(1);  // the first lap from the beacon
    // With no lap start the list holds just the out lap, so choosing by lap is not offered.
    m_lap->setEnabled(lastLap > 0);
    m_lapChoice->setEnabled(false);
    connect(m_lap, &QRadioButton::toggled, m_lapChoice, &QWidget::setEnabled);
    m_whole->setChecked(true);
    auto* grid = new QGridLayout(scope);
    grid->addWidget(m_whole, 0, 0, 1, 2);
    grid->addWidget(m_lap, 1, 0);
    grid->addWidget(m_lapChoice, 1, 1);
    grid->addWidget(m_shown, 2, 0, 1, 2);

    m_rate = new QDoubleSpinBox(this);
    m_rate->setObjectName(QStringLiteral("RowRate"));
    m_rate->setRange(0.1, 1000.0);
    m_rate->setDecimals(1);
    m_rate->setValue(50.0);
    m_rate->setSuffix(tr(" rows/s"));
    m_shownOnly = new QCheckBox(tr("Only the channels &shown on the plots"), this);
    m_shownOnly->setEnabled(anyShown);
    auto* form = new QFormLayout;
    form->addRow(tr("Rows a second:"), m_rate);
    form->addRow(m_shownOnly);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scope);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

CsvRequest CsvExportDialog::request() const {
    CsvRequest request;
    // The buttons share a parent, so Qt keeps them exclusive and the order of these tests does not
    // matter.
    request.scope = m_lap->isChecked()     ? CsvScope::Lap
                    : m_shown->isChecked() ? CsvScope::Shown
                                           : CsvScope::Session;
    // Filled in whatever the scope is; it only has a meaning for CsvScope::Lap.
    request.lap = m_lapChoice->currentData().toInt();
    request.shownStart = m_shownStart;
    request.shownEnd = m_shownEnd;
    request.rate = m_rate->value();
    return request;
}

bool CsvExportDialog::shownChannelsOnly() const {
    // A tick in a disabled box does not count.
    return m_shownOnly->isEnabled() && m_shownOnly->isChecked();
}

void CsvExportDialog::chooseScope(CsvScope scope, int lap) {
    switch (scope) {
        case CsvScope::Session:
            m_whole->setChecked(true);
            break;
        case CsvScope::Lap:
            m_lap->setChecked(true);
            // findData() gives -1 for a lap that is not listed. That clears the selection, and
            // request() then reports lap 0.
            m_lapChoice->setCurrentIndex(m_lapChoice->findData(lap));
            break;
        case CsvScope::Shown:
            m_shown->setChecked(true);
            break;
    }
}

}  // namespace viewer
