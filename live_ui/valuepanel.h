// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The monitor's group frames and the value labels inside them. A frame draws its border and
// caption once into a pixmap on the window's background, and draws the texts of its value
// labels itself: a tick that changes ten values costs one paint of each frame concerned, not
// ten label paints. The value labels stay real labels (names, text, font, geometry, and what
// accessibility reads) but paint nothing of their own.

#include <QGlyphRun>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPoint>
#include <QRawFont>
#include <QRegion>
#include <QStaticText>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace monitor {

class NumberCells;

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
    // The width of `text` as run() gives it, without the glyphs; false as run().
    [[nodiscard]] bool width(QStringView text, qreal& width) const;

    // The index in kCharacters of `c`; -1 for another character.
    [[nodiscard]] static int indexOf(QChar c) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9') return u - u'0';
        return u == u'-' ? 10 : u == u'.' ? 11 : -1;
    }
    // Of a usable font: character k's glyph and advance (pixels), the font and the baseline.
    [[nodiscard]] quint32 glyph(std::size_t k) const { return m_glyph[k]; }
    [[nodiscard]] qreal advance(std::size_t k) const { return m_advance[k]; }
    [[nodiscard]] const QRawFont& rawFont() const { return m_rawFont; }
    [[nodiscard]] qreal baseline() const { return m_baseline; }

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
    // The colour of the picture under `area` when it is one colour (device ratio 1 only).
    [[nodiscard]] std::optional<QRgb> plainColourUnder(const QRect& area);
    // Has `area`, a value label's, redrawn: an area that continues one already waiting in the
    // same column is merged with it, so a tick asks one redraw per column of changed values.
    void updateValueArea(const QRect& area);
    void forgetValueAreas();

    QPixmap m_picture;                  // the frame on the window's background, at the device ratio
    QImage m_pictureImage;              // the same, to read its pixels; made when first read
    std::vector<ValueLabel*> m_values;  // drawn by this frame, in the order they were added
    QRegion m_valueAreas;               // of the shown values; valid while m_valueAreasValid
    bool m_valueAreasValid = false;
    std::vector<QRect> m_waitingAreas;  // asked to be redrawn since the last paint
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
    bool event(QEvent* event) override;

  private:
    friend class CaptionedFrame;
    // Brings the drawn text, its glyphs or layout, and its origin up to the label's text.
    void prepareValue();
    [[nodiscard]] QColor penColour() const;
    // Draws the text on `painter`, which paints the frame, over the background already there.
    void drawValue(QPainter& painter);
    // Draws the whole label, background and number, from pre-blended pictures of the number's
    // characters, where they give what Qt's text drawing gives: one pen colour over a plain
    // background, on an image without scaling. False (nothing drawn) where that does not hold.
    bool drawCells(QPainter& painter);

    CaptionedFrame* m_frame;  // null once the frame is being destroyed
    // The drawn text: glyphs of a number when the font allows, else a laid out text.
    QString m_drawnText;
    QFont m_drawnFont;
    std::shared_ptr<const NumberGlyphs> m_numberGlyphs;
    QGlyphRun m_glyphs;  // made when first drawn by Qt: valid while m_glyphsMade
    bool m_glyphsMade = false;
    bool m_useGlyphs = false;
    qreal m_textWidth = 0.0;
    QStaticText m_layout;
    QPoint m_textOrigin;  // top left of the text, in the label
    bool m_originValid = false;
    // The frame's colour under the label, when plain; valid while m_backgroundValid.
    std::optional<QRgb> m_background;
    bool m_backgroundValid = false;
    // The label's picture put together from the cells, for m_cellsText at m_cellsLeft.
    std::shared_ptr<NumberCells> m_cells;
    QImage m_cellsImage;
    QString m_cellsText;
    int m_cellsLeft = 0;
    bool m_cellsDrawn = false;  // m_cellsImage holds m_cellsText
    bool m_cellsFit = false;    // and the cells could put it together
};

}  // namespace monitor
