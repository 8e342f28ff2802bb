// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/opensessionsdock.h"

#include <QAction>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "session/session.h"
#include "viewer/sessiondocument.h"
#include "viewer/viewerwindow.h"

namespace viewer {

// Lists the document's open sessions and hands the user's choices back to the window as row
// numbers. Rows are made in the order of document.sessions(), so a row doubles as the session
// index that chooseSession() and closeSession() are given. Either session signal of the document
// runs fill(), which rebuilds the whole list and ends in updateButtons(). The two buttons act on
// the selected row, while the Close Session action acts on the session shown; the two can differ.
OpenSessionsDock::OpenSessionsDock(ViewerWindow& window)
    : QDockWidget(tr("Open Sessions"), &window),
      m_window(window),
      m_list(new QListWidget),
      m_show(new QPushButton(tr("Show"))),
      m_closeButton(new QPushButton(tr("Close"))),
      m_close(new QAction(tr("&Close Session"), this)) {
    setObjectName(QStringLiteral("OpenSessionsDock"));
    m_list->setObjectName(QStringLiteral("OpenSessionList"));
    m_list->setToolTip(
        tr("Files open side by side: File > Open adds one. Double-click to show "
           "one; their laps are laid over each other from the lap table."));
    auto* body = new QWidget;
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_show);
    buttons->addWidget(m_closeButton);
    buttons->addStretch(1);
    auto* box = new QVBoxLayout(body);
    box->setContentsMargins(4, 4, 4, 4);
    box->addWidget(m_list, 1);
    box->addLayout(buttons);
    setWidget(body);

    m_close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
    m_close->setStatusTip(tr("Closes the session shown; another open one is shown"));
    connect(m_close, &QAction::triggered, this,
            [this] { m_window.closeSession(m_window.document().currentSession()); });
    connect(m_show, &QPushButton::clicked, this, [this] { m_window.chooseSession(chosen()); });
    connect(m_closeButton, &QPushButton::clicked, this,
            [this] { m_window.closeSession(chosen()); });
    connect(m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { m_window.chooseSession(m_list->row(item)); });
    connect(m_list, &QListWidget::currentRowChanged, this, &OpenSessionsDock::updateButtons);

    const SessionDocument& document = window.document();
    connect(&document, &SessionDocument::sessionsChanged, this, &OpenSessionsDock::fill);
    connect(&document, &SessionDocument::sessionChanged, this, &OpenSessionsDock::fill);
    window.addViewDock(this, Qt::LeftDockWidgetArea);
    // A tab beside the lap table, which keeps the front.
    if (auto* laps = window.findChild<QDockWidget*>(QStringLiteral("LapDock"))) {
        // Found by object name, so the lap table's dock has to exist by now; without it this dock
        // stays where addViewDock() put it.
        window.tabifyDockWidget(laps, this);
        laps->raise();
    }
    window.addFileActions({m_close});
    fill();
}

// The current row, or -1 when there is none; updateButtons() then disables both buttons.
int OpenSessionsDock::chosen() const {
    return m_list->currentRow();
}

void OpenSessionsDock::fill() {
    const SessionDocument& document = m_window.document();
    const auto& open = document.sessions();
    m_list->clear();
    for (int i = 0; i < static_cast<int>(open.size()); ++i) {
        const OpenSession& entry = open[static_cast<std::size_t>(i)];
        // Giving the list as parent appends the item and makes the list its owner, so the clear()
        // of the next fill deletes it.
        auto* item = new QListWidgetItem(
            tr("%1 (%n complete laps)", nullptr, static_cast<int>(entry.session->laps().size()))
                .arg(document.sessionName(i)),
            m_list);
        item->setToolTip(QFileInfo(entry.path).absoluteFilePath());
        if (i == document.currentSession()) {
            QFont font = item->font();
            font.setBold(true);
            item->setFont(font);
        }
    }
    m_list->setCurrentRow(document.currentSession());
    // Called directly as well, because currentRowChanged comes only when the row changes: a list
    // empty before and after stays at -1 and sends nothing.
    updateButtons();
}

void OpenSessionsDock::updateButtons() {
    const int row = chosen();
    // Show is off for the session already on screen: with session 1 shown, selecting row 1 leaves
    // only Close enabled.
    m_show->setEnabled(row >= 0 && row != m_window.document().currentSession());
    m_closeButton->setEnabled(row >= 0);
    m_close->setEnabled(m_window.document().hasSession());
}

}  // namespace viewer
