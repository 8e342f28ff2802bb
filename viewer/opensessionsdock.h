// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The "Open Sessions" dock: the files open in the window (File > Open adds one beside the
// others), the one shown in bold. Choosing one shows it; Close (also File > Close Session)
// closes the chosen one. The list is the document's; this only shows it.

#include <QDockWidget>

class QAction;
class QListWidget;
class QPushButton;

namespace viewer {

class ViewerWindow;

class OpenSessionsDock : public QDockWidget {
    Q_OBJECT
  public:
    explicit OpenSessionsDock(ViewerWindow& window);

    [[nodiscard]] QListWidget* list() const { return m_list; }
    [[nodiscard]] QAction* closeAction() const { return m_close; }

  private:
    void fill();
    void updateButtons();
    [[nodiscard]] int chosen() const;

    ViewerWindow& m_window;
    QListWidget* m_list;
    QPushButton* m_show;
    QPushButton* m_closeButton;
    QAction* m_close;
};

}  // namespace viewer
