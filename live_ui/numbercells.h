// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pre-blended pictures of the characters of numbers. Over a plain background in one pen colour,
// the pixels a glyph leaves are a function of the font, the two colours, the glyph and where it
// stands within a pixel (in 64ths, Qt's fixed point); as long as no two glyphs of a text touch
// the same pixel column, a text's picture is its characters' pictures side by side. The
// pictures of a character at every 64th are drawn at once by Qt's own text drawing, and a
// number is then put together by copying pixel rows instead of blending glyphs.

#include "live_ui/valuepanel.h"

#include <QColor>
#include <QImage>

#include <array>
#include <memory>

namespace monitor {

class NumberCells {
  public:
    // What the pictures depend on. `height` is the height of the label the text is drawn in and
    // `textTop` the top of the text in it (pixels, device ratio 1).
    struct Key {
        std::shared_ptr<const NumberGlyphs> glyphs;
        QRgb pen = 0;
        QRgb background = 0;
        QImage::Format format = QImage::Format_RGB32;
        int height = 0;
        int textTop = 0;

        bool operator==(const Key& other) const = default;
    };

    explicit NumberCells(Key key);
    // The pictures of `key`, made once (a few keys at most: one per font and colour in use).
    [[nodiscard]] static std::shared_ptr<NumberCells> of(const Key& key);

    [[nodiscard]] const Key& key() const { return m_key; }

    // Writes into `image` (the label's size, the key's format) the label as Qt draws `text` with
    // the glyphs of NumberGlyphs::run at x = `left`: the background, and the characters over it.
    // False when `text` holds another character, or a character's ink would leave the label or
    // share a pixel column with its neighbour's: such a text is drawn by Qt.
    [[nodiscard]] bool compose(QStringView text, int left, QImage& image);

  private:
    static constexpr int kSteps = 64;  // places within a pixel

    struct Cell {
        bool fits = false;  // the ink was seen whole and stays within the label's rows
        int offset = 0;     // the first ink column, from the pixel the glyph stands on
        QImage ink;         // the ink columns, the label's rows
    };
    // Draws the pictures of `character` at every 64th.
    void makeCells(std::size_t character);

    Key m_key;
    std::array<bool, NumberGlyphs::kCharacters.size()> m_made{};
    std::array<std::array<Cell, kSteps>, NumberGlyphs::kCharacters.size()> m_cells;
};

}  // namespace monitor
