// SPDX-License-Identifier: GPL-3.0-or-later
#include "config_ui/channeleditor.h"

#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <span>

#include "config/conversions.h"
#include "config_ui/editortext.h"
#include "config_ui/tabletext.h"

namespace config_ui {

// Carries one channel record between m_tables and the edit boxes, and tidies the description boxes
// when the user leaves them. load fills the boxes from a record and store reads them back, so both
// must agree on which box holds which field. Between the two, an event filter on the description
// boxes cleans their text on loss of focus and emits previewNeeded. Cleaning changes only the box;
// the record changes when store is called.
ChannelEditor::ChannelEditor(config::ConfigTables& tables, const EditorControls& controls)
    : m_tables(tables), m_c(controls) {
    for (QLineEdit* box : m_c.ChannelDescTxt) {
        box->installEventFilter(this);
    }
}

ChannelEditor::~ChannelEditor() {
    // The boxes outlive the editor while the window goes; a focus change then must not reach
    // the cleaning.
    for (QLineEdit* box : m_c.ChannelDescTxt) {
        // Uses the box pointers, so the boxes must still exist when the editor is destroyed.
        box->removeEventFilter(this);
    }
}

// The index is a position in ChannelTable, not a channel number. In an empty table no index is
// valid, and load and store then do nothing.
bool ChannelEditor::validChannel(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < m_tables.ChannelTable.size();
}

// One entry per record in table order, so an entry's position is the index that load and store
// take.
QStringList ChannelEditor::entries() const {
    QStringList entries;
    entries.reserve(static_cast<qsizetype>(m_tables.ChannelTable.size()));
    for (const auto& record : m_tables.ChannelTable) {
        entries << ToQ(editortext::ChannelEntryText(record));
    }
    return entries;
}

void ChannelEditor::load(int channel) {
    if (!validChannel(channel)) {
        return;
    }
    const config::ChannelRecord& record = m_tables.ChannelTable[static_cast<std::size_t>(channel)];
    for (std::size_t k = 0; k < 4; ++k) {
        m_c.PolyCoeffsTxt[k]->setText(ToQ(editortext::NumberText(record.PolyCoeffs[k])));
    }
    // The high alarm is in box 0 and the low alarm in box 1; store uses the same order.
    m_c.AlarmValueTxt[0]->setText(ToQ(editortext::NumberText(record.HighAlarm)));
    m_c.AlarmValueTxt[1]->setText(ToQ(editortext::NumberText(record.LowAlarm)));
    m_c.ChannelDescTxt[0]->setText(ToQ(record.ChannelName));
    m_c.ChannelDescTxt[1]->setText(ToQ(record.ChannelAbbreviation));
    m_c.ChannelDescTxt[2]->setText(ToQ(record.ChannelUnits));
    m_c.ChannelDescTxt[3]->setText(QString::number(record.DecimalPlaces));
    // The input's name, its units and the notes are only shown. store does not write them back.
    m_c.InputName->setText(ToQ(record.NativeInputName));
    m_c.InputUnitsLabel->setText(ToQ(record.NativeInputUnits));
    m_c.NotesLabel->setText(ToQ(record.Comments));
    // A text wider than its box reads from its start ("-12345.678" from its sign), not from
    // where setText leaves the cursor.
    for (const auto& boxes : {std::span<QLineEdit* const>(m_c.PolyCoeffsTxt),
                              std::span<QLineEdit* const>(m_c.AlarmValueTxt),
                              std::span<QLineEdit* const>(m_c.ChannelDescTxt)}) {
        // Spans give the arrays one common type, so a single loop serves them all whatever their
        // lengths.
        for (QLineEdit* box : boxes) {
            box->setCursorPosition(0);
        }
    }
}

// Description texts are taken as the boxes hold them, without the cleaning done on loss of focus.
// Fields without an edit box, such as the channel number, keep their values.
void ChannelEditor::store(int channel) {
    if (!validChannel(channel)) {
        return;
    }
    config::ChannelRecord& record = m_tables.ChannelTable[static_cast<std::size_t>(channel)];
    for (std::size_t k = 0; k < 4; ++k) {
        // TextToNumber accepts a comma as the decimal sign, so "1,5" is stored as 1.5, where
        // ParseNumber would read 15. Text that is no number gives 0.
        record.PolyCoeffs[k] = config::TextToNumber(FromQ(m_c.PolyCoeffsTxt[k]->text()));
    }
    record.HighAlarm = config::TextToNumber(FromQ(m_c.AlarmValueTxt[0]->text()));
    record.LowAlarm = config::TextToNumber(FromQ(m_c.AlarmValueTxt[1]->text()));
    record.ChannelName = FromQ(m_c.ChannelDescTxt[0]->text());
    record.ChannelAbbreviation = FromQ(m_c.ChannelDescTxt[1]->text());
    record.ChannelUnits = FromQ(m_c.ChannelDescTxt[2]->text());
    record.DecimalPlaces = editortext::StoredDecimalPlaces(FromQ(m_c.ChannelDescTxt[3]->text()));
}

void ChannelEditor::cleanDescriptionBox(int k) {
    QLineEdit* box = m_c.ChannelDescTxt[static_cast<std::size_t>(k)];
    const std::string text = FromQ(box->text());
    static constexpr std::array<int, 3> kWidths{8, 3, 3};
    // Boxes 0 to 2 are name, abbreviation and units with their widths; box 3 holds the decimal
    // places and has no entry in kWidths, so k is tested before the lookup.
    const std::string cleaned =
        k < 3 ? editortext::CleanDescriptionText(text, kWidths[static_cast<std::size_t>(k)])
              : editortext::CleanDecimalPlacesText(text);
    box->setText(ToQ(cleaned));
    emit previewNeeded();
}

bool ChannelEditor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        // The cast is valid only because the event type was tested first.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // A popup or another window taking the keyboard for a moment is not leaving the box.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            for (int k = 0; k < 4; ++k) {
                if (watched == m_c.ChannelDescTxt[static_cast<std::size_t>(k)]) {
                    cleanDescriptionBox(k);
                }
            }
        }
    }
    // The base class returns false, so the box still handles the focus change itself, after its
    // text has been cleaned.
    return QObject::eventFilter(watched, event);
}

}  // namespace config_ui
