// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The display units' screens: the picture of each unit with the dot-matrix labels of its lines
// over it, placed as the configuration tools' window places them; and a widget showing one unit
// with the pages of a configuration filled with values (the Display view of the viewer and the
// monitor).

#include <QWidget>
#include <array>
#include <optional>
#include <string_view>

#include "config/tables.h"
#include "dashpreview/preview.h"

namespace dashpreview {

class DotMatrixLabel;
class SvgPicture;

struct UnitScreenControls {
    SvgPicture* LumoImage = nullptr;     // quadrant screen picture
    SvgPicture* OrvelPicture = nullptr;  // dashboard front panel; holds DisplayLbl(0), (1)
    // 0, 1: dashboard lines; 2..9: quadrant q's upper line 2q+2, lower line 2q+3.
    std::array<DotMatrixLabel*, 10> DisplayLbl{};
};

// Both units' pictures and labels made on `parent` at the configuration tool's places (in
// twips from the window's top left); each label shows a 20-character ruler until it is written.
// quadrantRendered, dashboardRendered: the pictures rendered at build time (SvgPicture).
UnitScreenControls BuildUnitScreens(QWidget& parent, const QString& quadrantRendered = {},
                                    const QString& dashboardRendered = {});

// One unit's screen showing a configuration's pages with values: the quadrant unit its four
// quadrants at once, the dashboard display one page.
class UnitScreen : public QWidget {
    Q_OBJECT
  public:
    explicit UnitScreen(config::ToolVariant variant, QWidget* parent = nullptr);

    [[nodiscard]] config::ToolVariant variant() const { return m_variant; }
    // Quadrant: quadrant q (0..3); dashboard: its one page (q ignored).
    void setLines(int q, const ValueLines& lines);
    [[nodiscard]] const UnitScreenControls& controls() const { return m_c; }

  private:
    config::ToolVariant m_variant;
    UnitScreenControls m_c;
};

// The tables a display unit holds after a configuration file: the shipped defaults of its
// variant with the file imported over them, as the configuration tool imports it. The file does
// not name its unit: 4 pages are the quadrant unit's, any other count the dashboard display's.
// A channel CSV gives its channels over the quadrant unit's default pages. nullopt: damaged.
struct UnitConfiguration {
    config::ToolVariant variant = config::ToolVariant::Quadrant;
    config::ConfigTables tables;
};
[[nodiscard]] std::optional<UnitConfiguration> ConfigurationOfFile(std::string_view bytes,
                                                                   bool csv);

// The slots of page `page` of the tables, with the channels' texts of the ChannelTable; a slot
// whose channel the table lacks is blank. Out of range: every slot blank.
[[nodiscard]] PageSlots SlotsOfPage(const config::ConfigTables& tables, int page);

}  // namespace dashpreview
