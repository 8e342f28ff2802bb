// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The body of a Display view: the pages of a display configuration drawn on the unit's screen
// with values, a list choosing the dashboard display's page, and a line saying what is shown.
// The viewer's Display dock and the monitor's Display window each hold one and hand it values.

#include <QString>
#include <QWidget>

#include <optional>
#include <span>
#include <vector>

#include "dashpreview/unitscreen.h"
#include "engineering/channels.h"

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace unitdisplay {

class DisplayPanel : public QWidget {
    Q_OBJECT
  public:
    // `hint`: the line shown until a configuration is read; `moment`: when the values are
    // taken, for the line shown with one ("at the cursor").
    DisplayPanel(const QString& hint, const QString& moment, QWidget* parent = nullptr);

    // Reads the unit's pages from the file; false (the line names the file and the reason, the
    // pages shown so far stay) when it cannot be read.
    bool loadConfiguration(const QString& path);
    [[nodiscard]] bool hasConfiguration() const { return m_unit.has_value(); }
    [[nodiscard]] const std::optional<dashpreview::UnitConfiguration>& unit() const {
        return m_unit;
    }

    // Draws the pages with one value per channel of `channels` (NaN: none); without `values`,
    // with placeholders. Kept, so that another page chosen shows the same moment.
    void showValues(std::span<const engineering::Channel> channels,
                    const std::vector<double>* values);

    [[nodiscard]] dashpreview::UnitScreen* screen() const { return m_screen; }
    [[nodiscard]] QComboBox* pageList() const { return m_page; }
    [[nodiscard]] QString note() const;

  private:
    void redraw();

    QString m_moment;
    std::optional<dashpreview::UnitConfiguration> m_unit;
    std::vector<engineering::Channel> m_channels;
    std::vector<double> m_values;
    bool m_hasValues = false;
    dashpreview::UnitScreen* m_screen = nullptr;
    QComboBox* m_page = nullptr;
    QLabel* m_note = nullptr;
    QVBoxLayout* m_layout = nullptr;
};

}  // namespace unitdisplay
