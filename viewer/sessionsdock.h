// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Sessions dock: the session library (sessionlibrary/) in the viewer. Lists the sessions,
// fastest best lap first, filtered by circuit, date and text; opens one; adds a session's best
// lap to the Lap Overlay beside the laps of the session on screen, or finds the best lap at the
// circuit on screen and lays it over the session's best lap in one action. Every file the
// window opens is added to the library (off the GUI thread, with a connection of its own).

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
    // The selected session's best lap added to the Lap Overlay, beside the laps of the session
    // on screen it shows (its best lap when it shows none of them); false (with the reason in
    // the dock) when nothing can be added.
    bool addBestLapToOverlay();
    // The best lap of another session at the on-screen session's circuit laid over the
    // on-screen session's best lap in the Lap Overlay, at once.
    bool compareWithBestLapHere();

    [[nodiscard]] QTableWidget* table() const { return m_table; }
    [[nodiscard]] QLineEdit* textFilter() const { return m_text; }
    [[nodiscard]] QComboBox* circuitFilter() const { return m_circuit; }
    [[nodiscard]] const std::vector<sessionlibrary::SessionRow>& rows() const { return m_rows; }
    // The last error of the library, empty when none (also shown in the dock).
    [[nodiscard]] QString errorText() const;

  signals:
    void libraryChanged();  // a file was added (or failed to be) and the list was read again
    void comparisonShown(bool ok);  // after the lap's session was loaded and laid over (or not)

  private:
    void fillCircuits();
    void nameCircuit();
    void openSelected();
    void updateButtons();
    void showError(const QString& text);
    // Loads `row`'s file off the GUI thread, then lays its best lap over the session on
    // screen's best lap (`add` false) or adds it to the laps the overlay shows (`add` true).
    bool overlayBestLapOf(const sessionlibrary::SessionRow& row, bool add);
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
    QList<QThread*> m_threads;  // indexing and loading; waited for on destruction
};

}  // namespace viewer
