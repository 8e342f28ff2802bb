#pragma once
// The one window of the configuration tool: a channel editor, a display page editor, a preview
// of the page in the look of the unit, and the save and import commands. The window holds no
// copy of the data: the selections of its lists are indices into the tables it edits.
//
// Three routines carry everything between controls and tables: LoadControlsFromTables (tables
// to controls, then the preview), StoreControlsToTables (controls to tables, then the checks)
// and RenderPreview. Stores happen when ChannelNumberCmbo or DisplayNumberCombo is opened (or
// chosen from while closed), when a tab is chosen, and at the start of a save.

#include <QString>
#include <QWidget>
#include <array>

#include "config/tables.h"
#include "userdialogs.h"

class DotMatrixLabel;
class PickList;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class SvgPicture;

class frmMainConfig : public QWidget {
    Q_OBJECT

  public:
    // The controls, under the names the tool's documents give them.
    struct Controls {
        SvgPicture* LumoImage = nullptr;     // quadrant screen picture
        SvgPicture* OrvelPicture = nullptr;  // dashboard front panel; holds DisplayLbl(0), (1)
        // 0, 1: dashboard lines; 2..9: quadrant q's upper line 2q+2, lower line 2q+3.
        std::array<DotMatrixLabel*, 10> DisplayLbl{};
        QTabWidget* NumberOfVars = nullptr;
        QPushButton* SaveConfigBtn = nullptr;
        QPushButton* ImportBtn = nullptr;

        // "Variable scaling" tab.
        PickList* ChannelNumberCmbo = nullptr;
        QGroupBox* ChannelFrame = nullptr;
        std::array<QLabel*, 14> MiscLabel{};  // index 11 is not used
        std::array<QLineEdit*, 4> PolyCoeffsTxt{};
        std::array<QLineEdit*, 2> AlarmValueTxt{};   // 0: high alarm, 1: low alarm
        std::array<QLineEdit*, 4> ChannelDescTxt{};  // name, abbreviation, units, places
        QLabel* InputName = nullptr;
        QLabel* InputUnitsLabel = nullptr;
        QLabel* NotesLabel = nullptr;

        // "Configure display screens" tab; slot k: 1 upper left, 3 upper right,
        // 0 lower left, 2 lower right.
        PickList* DisplayNumberCombo = nullptr;
        QGroupBox* SlotFrame = nullptr;
        std::array<PickList*, 4> VariableToDisplay{};
        std::array<PickList*, 4> DisplayTypeCombo{};
    };

    // Runs the start-up sequence: the tables must hold at least one record each.
    frmMainConfig(config::ConfigTables& tables, config::ToolVariant variant, UserDialogs& dialogs,
                  QWidget* parent = nullptr);
    ~frmMainConfig() override;

    [[nodiscard]] const Controls& controls() const { return m_c; }
    [[nodiscard]] config::ToolVariant variant() const { return m_variant; }

    void LoadControlsFromTables();
    void StoreControlsToTables();
    void RenderPreview();
    // Refills type list k with the names allowed in slot k; selects nothing.
    void FillTypeList(int k);
    // Clears the list, adds the one entry and selects it (which runs the list's Click).
    static void SetSingleComboItem(PickList& list, const QString& text);

    // The save and import commands (Click of SaveConfigBtn and ImportBtn).
    void saveConfiguration();
    void importConfiguration();

    [[nodiscard]] static QString caption(config::ToolVariant variant);
    [[nodiscard]] static UserDialogs::FileDialogSettings saveDialogSettings();
    [[nodiscard]] static UserDialogs::FileDialogSettings importDialogSettings();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildControls();
    void buildChannelTab(QWidget* page, int pageTop);
    void buildDisplayTab(QWidget* page, int pageTop);
    void connectHandlers();
    void startUp();

    void storeControls(int channel, int page);
    void loadChannelHalf();
    void loadPageHalf();
    void storeChannelHalf(int channel);
    void storePageHalf(int page);
    void rebuildChannelList();  // DropDown of ChannelNumberCmbo
    void typeChosen(int k);     // Click of DisplayTypeCombo(k)
    void cleanDescriptionBox(int k);
    void showAllQuadrants();
    [[nodiscard]] QStringList channelEntries() const;
    [[nodiscard]] bool validChannel(int index) const;
    [[nodiscard]] bool validPage(int index) const;

    config::ConfigTables& m_tables;
    const config::ToolVariant m_variant;
    UserDialogs& m_dialogs;
    Controls m_c;
};
