// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The channel editor ("Variable scaling" tab): the channel half of the window's load and store,
// the entries of the channel lists, and the cleaning of the four description boxes when they
// lose focus. It works on one ChannelRecord, chosen by its index in the ChannelTable.

#include <QObject>
#include <QStringList>

#include "config/tables.h"
#include "config_ui/editorcontrols.h"

namespace config_ui {

class ChannelEditor : public QObject {
    Q_OBJECT

  public:
    ChannelEditor(config::ConfigTables& tables, const EditorControls& controls);
    ~ChannelEditor() override;

    // Record `channel` into the boxes and labels; nothing for an index outside the table.
    void load(int channel);
    // The boxes into record `channel`, converted as typed; the caller runs the checks.
    void store(int channel);
    // One entry per ChannelRecord, in table order: an entry's index is the record's index.
    [[nodiscard]] QStringList entries() const;
    [[nodiscard]] bool validChannel(int index) const;

  signals:
    // A description box was cleaned: the preview shows the boxes of the channel in the editor.
    void previewNeeded();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void cleanDescriptionBox(int k);

    config::ConfigTables& m_tables;
    const EditorControls& m_c;
};

}  // namespace config_ui
