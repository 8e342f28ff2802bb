// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The channel list: channels grouped as the monitor groups them, each row its caption and unit,
// a filter box above. Ticking a row asks for the channel to be shown; a row dragged onto a plot
// pane carries the channel's id (plot::kQuantityMimeType).

#include <QWidget>

#include <vector>

#include "channels/channels.h"

class QLineEdit;
class QSortFilterProxyModel;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

namespace channels {

class ChannelList : public QWidget {
    Q_OBJECT
  public:
    explicit ChannelList(QWidget* parent = nullptr);

    // Rows for `channels`, grouped by their group in the order groups first appear. A channel
    // without samples is listed greyed out and cannot be ticked.
    void setChannels(const std::vector<ChannelSpec>& channels);
    // Ticks or unticks a row without emitting channelToggled (the plots changed it).
    void setChecked(const QString& id, bool checked);
    [[nodiscard]] bool isChecked(const QString& id) const;
    [[nodiscard]] QStringList checkedIds() const;
    // Rows the filter lets through (channels, not groups).
    [[nodiscard]] QStringList visibleIds() const;

    void setFilterText(const QString& text);
    [[nodiscard]] QLineEdit* filterBox() const { return m_filter; }
    [[nodiscard]] QTreeView* tree() const { return m_tree; }

  signals:
    void channelToggled(const QString& id, bool checked);

  private:
    [[nodiscard]] QStandardItem* itemOf(const QString& id) const;

    QLineEdit* m_filter = nullptr;
    QTreeView* m_tree = nullptr;
    QStandardItemModel* m_model = nullptr;
    QSortFilterProxyModel* m_proxy = nullptr;
    bool m_updating = false;  // setChecked() at work: no channelToggled
};

}  // namespace channels
