// SPDX-License-Identifier: GPL-3.0-or-later
#include "channels/channellist.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "plot/series.h"

namespace channels {

namespace {

// Shows channels as a two-level tree, group rows holding tickable channel rows, with a filter box
// above it. The source model holds the rows and their ticks, and the tree looks at it through a
// filtering proxy, so ticks are read from the model and visibility from the proxy. A channel row
// stores its id under this role; a group row has none, and the empty id tells the two apart. A
// user's tick goes out as channelToggled, while changes made by code run with m_updating set and
// stay silent. setChannels comes first, since lookups by id find only the rows it built.
constexpr int kIdRole = Qt::UserRole + 1;

// Channel rows drag as plot::kQuantityMimeType with the channel's id.
class ChannelModel final : public QStandardItemModel {
  public:
    using QStandardItemModel::QStandardItemModel;
    QStringList mimeTypes() const override {
        return {QString::fromLatin1(plot::kQuantityMimeType)};
    }
    // Packs the first index that has an id, which is enough because the tree selects one row at a
    // time. The caller owns the returned object; with no channel among the indexes the result is
    // null and the view starts no drag.
    QMimeData* mimeData(const QModelIndexList& indexes) const override {
        for (const QModelIndex& index : indexes) {
            const QString id = index.data(kIdRole).toString();
            if (id.isEmpty()) continue;
            auto* data = new QMimeData;
            data->setData(QString::fromLatin1(plot::kQuantityMimeType), id.toUtf8());
            data->setText(id);
            return data;
        }
        return nullptr;
    }
};

}  // namespace

ChannelList::ChannelList(QWidget* parent)
    : QWidget(parent),
      m_filter(new QLineEdit(this)),
      m_tree(new QTreeView(this)),
      m_model(new ChannelModel(this)),
      m_proxy(new QSortFilterProxyModel(this)) {
    m_filter->setObjectName(QStringLiteral("ChannelFilter"));
    m_filter->setPlaceholderText(tr("Search channels"));
    // The clear button is made when the filter first has text (it shows only then): making it
    // draws its icon, which cost about a fifth of the viewer's start-up.
    m_tree->setObjectName(QStringLiteral("ChannelTree"));
    m_proxy->setSourceModel(m_model);
    // Keeps a group row whose own title fails the filter as long as one of its channels matches;
    // otherwise the match would vanish with its parent.
    m_proxy->setRecursiveFilteringEnabled(true);
    m_proxy->setAutoAcceptChildRows(true);  // "GPS" lists the whole group
    m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_tree->setModel(m_proxy);
    m_tree->setHeaderHidden(true);
    m_tree->setDragEnabled(true);
    m_tree->setDragDropMode(QAbstractItemView::DragOnly);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setUniformRowHeights(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_filter);
    layout->addWidget(m_tree);

    connect(m_filter, &QLineEdit::textChanged, this, &ChannelList::setFilterText);
    // itemChanged doesn't say which data changed, so any change to a channel row outside
    // m_updating is announced with its current tick.
    connect(m_model, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        if (m_updating) return;
        const QString id = item->data(kIdRole).toString();
        if (!id.isEmpty()) emit channelToggled(id, item->checkState() == Qt::Checked);
    });
}

void ChannelList::setChannels(const std::vector<ChannelSpec>& channels) {
    m_updating = true;
    // Deletes every old item, so ticks are lost without a channelToggled; a caller that wants them
    // back must call setChecked again.
    m_model->clear();
    QList<QStandardItem*> groups;
    for (const ChannelSpec& spec : channels) {
        QStandardItem* group = nullptr;
        // Channels of one group need not be adjacent: groups A, B, A make two group rows, the
        // third channel joining the first row.
        for (QStandardItem* g : groups) {
            if (g->text() == spec.group) group = g;
        }
        if (group == nullptr) {
            group = new QStandardItem(spec.group);
            group->setFlags(Qt::ItemIsEnabled);
            QFont bold = group->font();
            bold.setBold(true);
            group->setFont(bold);
            groups << group;
            m_model->appendRow(group);
        }
        auto* item = new QStandardItem(spec.id);
        item->setData(spec.id, kIdRole);
        item->setCheckable(true);
        item->setCheckState(Qt::Unchecked);
        if (spec.samples == 0) {
            // Replaces all flags, including the checkable one set above, so the user cannot tick
            // the row. setChecked can still tick it from code, and checkedIds would then list it.
            item->setFlags(Qt::NoItemFlags);
            item->setToolTip(tr("The file holds no value of this channel."));
        } else {
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                           Qt::ItemIsDragEnabled);
            item->setToolTip(tr("%n value(s). Tick to plot, or drag onto a pane.", nullptr,
                                static_cast<int>(spec.samples)));
        }
        group->appendRow(item);
    }
    m_updating = false;
    m_tree->expandAll();
}

// Searches the source model, so a channel hidden by the filter is still found. The pointer is
// valid only until the next setChannels, which deletes the items.
QStandardItem* ChannelList::itemOf(const QString& id) const {
    for (int g = 0; g < m_model->rowCount(); ++g) {
        QStandardItem* group = m_model->item(g);
        for (int r = 0; r < group->rowCount(); ++r) {
            if (group->child(r)->data(kIdRole).toString() == id) return group->child(r);
        }
    }
    return nullptr;
}

void ChannelList::setChecked(const QString& id, bool checked) {
    QStandardItem* item = itemOf(id);
    if (item == nullptr) return;
    // setCheckState emits itemChanged before it returns, so the flag must be up around it or the
    // change would go out as a user's tick.
    m_updating = true;
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    m_updating = false;
}

bool ChannelList::isChecked(const QString& id) const {
    const QStandardItem* item = itemOf(id);
    return item != nullptr && item->checkState() == Qt::Checked;
}

// Ids come in tree order, not the order of ticking, and include rows the filter hides.
QStringList ChannelList::checkedIds() const {
    QStringList ids;
    for (int g = 0; g < m_model->rowCount(); ++g) {
        const QStandardItem* group = m_model->item(g);
        for (int r = 0; r < group->rowCount(); ++r) {
            if (group->child(r)->checkState() == Qt::Checked) {
                ids << group->child(r)->data(kIdRole).toString();
            }
        }
    }
    return ids;
}

QStringList ChannelList::visibleIds() const {
    QStringList ids;
    for (int g = 0; g < m_proxy->rowCount(); ++g) {
        const QModelIndex group = m_proxy->index(g, 0);
        for (int r = 0; r < m_proxy->rowCount(group); ++r) {
            ids << m_proxy->index(r, 0, group).data(kIdRole).toString();
        }
    }
    return ids;
}

void ChannelList::setFilterText(const QString& text) {
    if (!text.isEmpty() && !m_filter->isClearButtonEnabled()) m_filter->setClearButtonEnabled(true);
    // setText runs this method again through textChanged; in that inner run both texts are equal,
    // so it goes no deeper.
    if (m_filter->text() != text) m_filter->setText(text);  // comes back through textChanged
    m_proxy->setFilterFixedString(text);
    // Groups that the filter had removed come back collapsed, hence the new expansion.
    m_tree->expandAll();
}

}  // namespace channels
