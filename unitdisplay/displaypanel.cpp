// SPDX-License-Identifier: GPL-3.0-or-later
#include "unitdisplay/displaypanel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "unitdisplay/unitvalues.h"

namespace unitdisplay {

// Shows a display configuration's pages on a screen widget that exists only once
// loadConfiguration() has read a file. That method, showValues() and a change in the page list
// each store their part of the state and end in redraw(), which hands all of it to ShowUnit().
// Values may come before a configuration: they are kept, and redraw() does nothing until there is
// a unit to draw.
DisplayPanel::DisplayPanel(const QString& hint, const QString& moment, QWidget* parent)
    : QWidget(parent), m_moment(moment) {
    setObjectName(QStringLiteral("DisplayPanel"));
    m_layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    m_page = new QComboBox(this);
    m_page->setObjectName(QStringLiteral("DisplayPage"));
    m_page->hide();
    m_note = new QLabel(hint, this);
    m_note->setObjectName(QStringLiteral("DisplayNote"));
    m_note->setWordWrap(true);
    row->addWidget(m_note, 1);
    row->addWidget(m_page);
    m_layout->addLayout(row);
    m_layout->addStretch(1);
    connect(m_page, &QComboBox::currentIndexChanged, this, &DisplayPanel::redraw);
}

QString DisplayPanel::note() const {
    return m_note->text();
}

bool DisplayPanel::loadConfiguration(const QString& path) {
    QString error;
    std::optional<dashpreview::UnitConfiguration> unit = ReadUnitConfiguration(path, error);
    if (!unit) {
        m_note->setText(error);
        return false;
    }
    // Replaced only after a successful read, so a failed one leaves the old unit and screen in
    // step.
    m_unit = std::move(unit);
    delete m_screen;
    m_screen = new dashpreview::UnitScreen(m_unit->variant, this);
    // Index 1 lies between the note's row (0) and the stretch, which keeps the screen at the top.
    m_layout->insertWidget(1, m_screen, 0, Qt::AlignHCenter);
    const bool quadrant = m_unit->variant == config::ToolVariant::Quadrant;
    // clear() and the first addItem() change the current index, and each change would redraw a
    // half-filled list; the one redraw() below does it instead.
    m_page->blockSignals(true);
    m_page->clear();
    for (std::size_t p = 0; !quadrant && p < m_unit->tables.DisplayTable.size(); ++p) {
        m_page->addItem(tr("Page %1").arg(p + 1));
    }
    m_page->blockSignals(false);
    m_page->setVisible(!quadrant);
    m_note->setText(quadrant ? tr("Quadrant display unit: its four quadrants %1.").arg(m_moment)
                             : tr("Dashboard display: the page chosen, %1.").arg(m_moment));
    redraw();
    return true;
}

void DisplayPanel::showValues(std::span<const engineering::Channel> channels,
                              const std::vector<double>* values) {
    m_channels.assign(channels.begin(), channels.end());
    // Kept apart from m_values, so that null (placeholders) differs from an empty list of values.
    m_hasValues = values != nullptr;
    if (values != nullptr) {
        m_values = *values;
    } else {
        m_values.clear();
    }
    redraw();
}

void DisplayPanel::redraw() {
    if (!m_unit || m_screen == nullptr) return;
    // The quadrant unit leaves the list empty, where currentIndex() is -1; it counts as page 0.
    ShowUnit(*m_screen, *m_unit, std::max(0, m_page->currentIndex()), m_channels,
             m_hasValues ? &m_values : nullptr);
}

}  // namespace unitdisplay
