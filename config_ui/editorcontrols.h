// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The controls of the editor window, under the names the tool's documents give them. The
// window owns them (Qt parent ownership); the editors and the preview work on them through
// this struct.

#include <array>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace dashpreview {
class DotMatrixLabel;
class SvgPicture;
}  // namespace dashpreview

namespace config_ui {

class PickList;

struct EditorControls {
    dashpreview::SvgPicture* LumoImage = nullptr;  // quadrant screen picture
    dashpreview::SvgPicture* OrvelPicture =
        nullptr;  // dashboard front panel; holds DisplayLbl(0), (1)
    // 0, 1: dashboard lines; 2..9: quadrant q's upper line 2q+2, lower line 2q+3.
    std::array<dashpreview::DotMatrixLabel*, 10> DisplayLbl{};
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

}  // namespace config_ui
