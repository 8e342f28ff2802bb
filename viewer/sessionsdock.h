// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Sessions dock: the session library (sessionlibrary/) in the viewer. Lists the sessions,
// fastest best lap first, filtered by circuit, date and text; opens one; lays a session's best
// lap over the best lap of the session on screen, or finds the best lap at the circuit on
// screen and compares with it in one action. Every file the window opens is added to the
// library (off the GUI thread, with a connection of its own).

#include <QDockWidget>
#include <QList>

#include <memory>
#include <vector>

#include "sessionlibrary/library.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QThread;

namespace session {
class Session;
}

namespace viewer {

class BestLapComparison;
class ViewerWindow;

class SessionsDock : public QDockWidget {
    Q_OBJECT
  public:
    // `libraryPath`: the library file (created when new); its folder must exist.
    SessionsDock(ViewerWindow& window, const QString& libraryPath);
    ~SessionsDock() override;

    // Adds a file to the library off the GUI thread; libraryChanged() follows.
    void addFile(const QString& path);
    // Reads the library again with the filter of the controls.
    void refresh();
    // The selected session's best lap over the on-screen session's best lap; false (with the
    // reason in the status bar) when nothing can be compared.
    bool addBestLapToOverlay();
    // The best lap of another session at the on-screen session's circuit, compared at once.
    bool compareWithBestLapHere();

    [[nodiscard]] QTableWidget* table() const { return m_table; }
    [[nodiscard]] QLineEdit* textFilter() const { return m_text; }
    [[nodiscard]] QComboBox* circuitFilter() const { return m_circuit; }
    [[nodiscard]] BestLapComparison* comparison() const { return m_comparison; }
    [[nodiscard]] const std::vector<sessionlibrary::SessionRow>& rows() const { return m_rows; }
    // The last error of the library, empty when none (also shown in the dock).
    [[nodiscard]] QString errorText() const;

  signals:
    void libraryChanged();  // a file was added (or failed to be) and the list was read again
    void comparisonShown(bool ok);  // after a comparison's session was loaded (or failed to)

  private:
    void fillCircuits();
    void nameCircuit();
    void openSelected();
    void updateButtons();
    void showError(const QString& text);
    // Loads `row`'s file off the GUI thread, then compares its best lap.
    bool compareWith(const sessionlibrary::SessionRow& row);
    [[nodiscard]] const sessionlibrary::SessionRow* selectedRow() const;

    ViewerWindow& m_window;
    QString m_libraryPath;
    std::unique_ptr<sessionlibrary::Library> m_library;
    std::vector<sessionlibrary::SessionRow> m_rows;
    QComboBox* m_circuit = nullptr;
    QPushButton* m_name = nullptr;
    QCheckBox* m_useFrom = nullptr;
    QDateEdit* m_from = nullptr;
    QCheckBox* m_useTo = nullptr;
    QDateEdit* m_to = nullptr;
    QLineEdit* m_text = nullptr;
    QTableWidget* m_table = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_addBest = nullptr;
    QPushButton* m_compareHere = nullptr;
    QLabel* m_status = nullptr;
    BestLapComparison* m_comparison = nullptr;
    int m_comparisonTab = -1;
    QList<QThread*> m_threads;  // indexing and loading; waited for on destruction
};

}  // namespace viewer
