// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A preview label that draws its text as the display unit does. With the unit's font
// ("My Pager") installed the text is drawn in it; otherwise every character is drawn as 5 x 7
// dots in a cell of the unit's 20-character line, the dark dots of all 20 cells faintly
// visible as on the unit's screen. text() is always the plain line text.

#include <QColor>
#include <QLabel>

class DotMatrixLabel : public QLabel {
    Q_OBJECT

  public:
    static constexpr int kCells = 20;  // characters per unit line

    DotMatrixLabel(double pointSize, QWidget* parent = nullptr);

    void setDotColours(const QColor& lit, const QColor& dark);
    [[nodiscard]] bool usesUnitFont() const { return m_unitFont; }

    // Whether the unit's own font is installed on this system.
    [[nodiscard]] static bool unitFontInstalled();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool m_unitFont = false;
    QColor m_lit{0x1a, 0x1a, 0x1a};
    QColor m_dark{0, 0, 0, 22};
};
