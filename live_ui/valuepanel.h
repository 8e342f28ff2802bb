// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The monitor's group frames and the value labels inside them. A frame draws its border and
// caption once into a pixmap on the window's background, and draws the texts of its value
// labels itself: a tick that changes ten values costs one paint of each frame concerned, not
// ten label paints. The value labels stay real labels (names, text, font, geometry, and what
// accessibility reads) but paint nothing of their own.

#include <QGlyphRun>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPoint>
#include <QRawFont>
#include <QStaticText>

#include <array>
#include <memory>
#include <vector>

namespace monitor {

// The glyphs of the characters numbers are written with ("0" to "9", "-", "."), in one font,
// for fonts that set them side by side with fixed advances (no kerning between them, no
// substitution: most fonts). A number is then drawn from them without laying out its text, at
// the places a text layout gives its glyphs.
class NumberGlyphs {
  public:
    static constexpr QStringView kCharacters = u"0123456789-.";

    explicit NumberGlyphs(const QFont& font);
    // The glyphs of `font`, made once per font.
    [[nodiscard]] static std::shared_ptr<const NumberGlyphs> of(const QFont& font);

    // Whether the font passed the check: every pair of the characters laid out side by side.
    [[nodiscard]] bool usable() const { return m_usable; }
    // The glyphs of `text` with its origin at the top left of the text, and its width; false
    // when the font is not usable or `text` holds another character.
    [[nodiscard]] bool run(QStringView text, QGlyphRun& glyphs, qreal& width) const;

  private:
    QRawFont m_rawFont;
    std::array<quint32, kCharacters.size()> m_glyph{};
    std::array<qreal, kCharacters.size()> m_advance{};
    qreal m_baseline = 0.0;  // below the top of the text
    bool m_usable = false;
};

class ValueLabel;

class CaptionedFrame : public QGroupBox {
  public:
    CaptionedFrame(const QString& title, QWidget* parent);
    ~CaptionedFrame() override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    friend class ValueLabel;
    void paintFrame(QPainter& painter) const;

    QPixmap m_picture;                  // the frame on the window's background, at the device ratio
    std::vector<ValueLabel*> m_values;  // drawn by this frame, in the order they were added
};

// A value's label, drawn by its frame with the text where and as a plain left-aligned label
// draws it. Its size is fixed: a new text asks no layout of its parent.
class ValueLabel : public QLabel {
  public:
    ValueLabel(const QString& text, const QRect& geometry, CaptionedFrame* frame);
    ~ValueLabel() override;

    // Sets the text and font (nothing when both are the same) and has the frame redraw it.
    void setValue(const QString& text, const QFont& font);

  protected:
    void changeEvent(QEvent* event) override;

  private:
    friend class CaptionedFrame;
    // Draws the text on `painter`, which paints the frame.
    void drawValue(QPainter& painter);

    CaptionedFrame* m_frame;  // null once the frame is being destroyed
    // The drawn text: glyphs of a number when the font allows, else a laid out text.
    QString m_drawnText;
    QFont m_drawnFont;
    std::shared_ptr<const NumberGlyphs> m_numberGlyphs;
    QGlyphRun m_glyphs;
    bool m_useGlyphs = false;
    qreal m_textWidth = 0.0;
    QStaticText m_layout;
    QPoint m_textOrigin;  // top left of the text, in the label
    bool m_originValid = false;
};

}  // namespace monitor
