// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A preview label that draws its text as the display unit does. With the unit's font
// ("My Pager") installed the text is drawn in it; otherwise every character is drawn as 5 x 7
// dots in a cell of the unit's 20-character line, the dark dots of all 20 cells faintly
// visible as on the unit's screen. text() is always the plain line text.

#include <QColor>
#include <QLabel>

class QPainter;

namespace dashpreview {

class DotMatrixLabel : public QLabel {
    Q_OBJECT

  public:
    static constexpr int kCells = 20;  // characters per unit line

    DotMatrixLabel(double pointSize, QWidget* parent = nullptr);

    void setDotColours(const QColor& lit, const QColor& dark);
    // Characters drawn in the mark colour: '!' at their positions in `marks` (a value beyond its
    // alarm); empty: none. With the unit's font, the whole line takes the colour when any is.
    void setMarks(const QString& marks);
    [[nodiscard]] const QString& marks() const { return m_marks; }
    [[nodiscard]] bool usesUnitFont() const { return m_unitFont; }

    // Whether the unit's own font is installed on this system.
    [[nodiscard]] static bool unitFontInstalled();

    // Draws a line as dots over the rectangle (0, 0, size) of the painter: the dots of the
    // characters in lit, the others in dark, each dot an antialiased square. direct: where the
    // painter draws on a 32-bit image moved by whole pixels and clipped to at most one rectangle,
    // the dots are blended straight into the image, with the painter's own arithmetic, giving
    // the same pixels in a fraction of the time. Returns whether they were.
    static bool paintDots(QPainter& painter, QSize size, const QString& line, const QColor& lit,
                          const QColor& dark, bool direct = true);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool m_unitFont = false;
    QColor m_lit{0x1a, 0x1a, 0x1a};
    QColor m_dark{0, 0, 0, 22};
    QColor m_mark{0xd0, 0x10, 0x10};
    QString m_marks;
};

}  // namespace dashpreview
