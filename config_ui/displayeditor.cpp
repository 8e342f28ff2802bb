// SPDX-License-Identifier: GPL-3.0-or-later
#include "config_ui/displayeditor.h"

#include "config_ui/picklist.h"
#include "config_ui/tabletext.h"

namespace config_ui {

namespace {

constexpr int kQuadrants = 4;

bool IsLongType(int type) {
    return type == config::LongVariable || type == config::LongBargraph;
}
bool IsDateOrTime(int type) {
    return type == config::DateGmt || type == config::TimeGmt;
}

}  // namespace

DisplayEditor::DisplayEditor(config::ConfigTables& tables, config::ToolVariant variant,
                             const EditorControls& controls)
    : m_tables(tables), m_variant(variant), m_c(controls) {
    for (int k = 0; k < 4; ++k) {
        PickList* typeList = m_c.DisplayTypeCombo[static_cast<std::size_t>(k)];
        connect(typeList, &PickList::droppedDown, this, [this, k, typeList] {
            m_beforeOpen[static_cast<std::size_t>(k)] = typeList->state();
            FillTypeList(k);
            typeList->select(0);
        });
        // Escape changes nothing: the list, the enabled states and the preview as they were.
        connect(typeList, &PickList::dismissed, this, [this, k, typeList] {
            const PickList::State& before = m_beforeOpen[static_cast<std::size_t>(k)];
            typeList->setEntries(before.entries);
            typeList->select(before.index);
        });
        connect(typeList, &PickList::clicked, this, [this, k] { typeChosen(k); });
        connect(m_c.VariableToDisplay[static_cast<std::size_t>(k)], &PickList::clicked, this,
                &DisplayEditor::previewNeeded);
    }
}

bool DisplayEditor::validPage(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < m_tables.DisplayTable.size();
}

void DisplayEditor::load(int page, const QStringList& entries) {
    if (!validPage(page)) {
        // A quadrant beyond a short display table: its slots show blank and cannot be edited.
        if (m_variant == config::ToolVariant::Quadrant && page >= 0 && page < kQuadrants) {
            for (std::size_t k = 0; k < 4; ++k) {
                m_c.VariableToDisplay[k]->clearEntries();
                m_c.DisplayTypeCombo[k]->clearEntries();
                m_c.VariableToDisplay[k]->setEnabled(false);
                m_c.DisplayTypeCombo[k]->setEnabled(false);
            }
        }
        return;
    }
    // Enabled states follow from the loaded types through the type lists' Click handlers.
    for (std::size_t k = 0; k < 4; ++k) {
        m_c.VariableToDisplay[k]->setEnabled(true);
        m_c.DisplayTypeCombo[k]->setEnabled(true);
    }
    const config::DisplayRecord& record = m_tables.DisplayTable[static_cast<std::size_t>(page)];
    for (std::size_t k = 0; k < 4; ++k) {
        const config::DisplaySlot slot = record.Slots[k];
        PickList& channelList = *m_c.VariableToDisplay[k];
        channelList.setEntries(entries);
        const int i = config::FindChannelIndex(m_tables, slot.ChannelNumber);
        channelList.select(i < 0 ? 0 : i);

        // Every code 0..6 is named, also a long type that a file put into a right slot: the
        // list shows it, and a store keeps it unless the user picks another type.
        const std::string_view name = config::DisplayTypeName(slot.Type);
        if (!name.empty()) {
            SetSingleComboItem(*m_c.DisplayTypeCombo[k], ToQ(name));
        } else {
            // Codes above 6 are repaired by the checks; until then the list names nothing and
            // a store leaves the stored code alone.
            m_c.DisplayTypeCombo[k]->clearEntries();
            typeChosen(static_cast<int>(k));
        }
    }
}

void DisplayEditor::store(int page) {
    if (!validPage(page)) {
        return;
    }
    config::DisplayRecord& record = m_tables.DisplayTable[static_cast<std::size_t>(page)];
    for (std::size_t k = 0; k < 4; ++k) {
        const QString typeText = m_c.DisplayTypeCombo[k]->currentText();
        if (!typeText.isEmpty()) {
            record.Slots[k].Type =
                static_cast<std::uint8_t>(config::DisplayTypeFromName(FromQ(typeText)));
        }
        const int i = m_c.VariableToDisplay[k]->currentIndex();
        if (i >= 0 && static_cast<std::size_t>(i) < m_tables.ChannelTable.size()) {
            record.Slots[k].ChannelNumber =
                m_tables.ChannelTable[static_cast<std::size_t>(i)].ChannelNumber;
        }
    }
}

void DisplayEditor::FillTypeList(int k) {
    QStringList names;
    for (int code = 0; code < config::kDisplayTypeCount; ++code) {
        if (k >= 2 && IsLongType(code)) {
            continue;  // the right half of a line has no room for a long form
        }
        names << ToQ(config::DisplayTypeName(code));
    }
    m_c.DisplayTypeCombo[static_cast<std::size_t>(k)]->setEntries(names);
}

void DisplayEditor::SetSingleComboItem(PickList& list, const QString& text) {
    list.setEntries({text});
    list.select(0);
}

void DisplayEditor::typeChosen(int k) {
    const auto slot = static_cast<std::size_t>(k);
    const int type = config::DisplayTypeFromName(FromQ(m_c.DisplayTypeCombo[slot]->currentText()));
    if (k < 2) {
        m_c.DisplayTypeCombo[slot + 2]->setEnabled(!IsLongType(type));
    }
    m_c.VariableToDisplay[slot]->setEnabled(!IsDateOrTime(type));
    emit previewNeeded();
}

}  // namespace config_ui
