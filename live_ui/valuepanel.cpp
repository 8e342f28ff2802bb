// SPDX-License-Identifier: GPL-3.0-or-later
#include "live_ui/valuepanel.h"

#include "live_ui/numbercells.h"

#include <QEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace monitor {

namespace {

// Draws captioned frames whose value labels do not paint themselves. A frame keeps its border and
// caption in a pixmap, copies that where no label stands, and then has each visible label draw its
// value. Setting a value only stores it and reports the label's area to the frame; layout waits
// for the next paint. A label first tries to copy a ready image of text and background, and
// otherwise draws glyphs or a static text over the copied background. Frame and labels point at
// each other, so each destructor undoes its side of the link.
constexpr int kCopyRows = 32;  // rows per copy of the frame's pixmap

}  // namespace

NumberGlyphs::NumberGlyphs(const QFont& font) {
    // Every ordered pair of the characters, laid out as a text is laid out for drawing: each
    // character must have one glyph and one advance wherever it stands.
    QString pairs;
    // For the characters 0 and 1 alone the text would be 00011011.
    for (const QChar first : kCharacters) {
        for (const QChar second : kCharacters) pairs.append(first).append(second);
    }
    QTextLayout layout(pairs, font);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLeadingIncluded(true);
    // About 8.4 million pixels, so that the whole text stays on one line.
    line.setLineWidth(std::numeric_limits<int>::max() / 256.0);
    line.setPosition(QPointF(0.0, 0.0));
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // The one raw font kept below can describe a single run only.
    if (runs.size() != 1) return;
    const QList<quint32> indexes = runs.front().glyphIndexes();
    const QList<QPointF> positions = runs.front().positions();
    // One glyph per character, so that index i means the same place in the text and in both lists.
    if (indexes.size() != pairs.size() || positions.size() != pairs.size()) return;
    if (positions.front().x() != 0.0) return;
    std::array<bool, kCharacters.size()> seen{};
    for (qsizetype i = 0; i + 1 < pairs.size(); ++i) {
        const auto c = static_cast<std::size_t>(indexOf(pairs[i]));
        // The distance to the next glyph includes any kerning, so a pair set closer than others
        // fails the exact comparison below.
        const qreal advance = positions[i + 1].x() - positions[i].x();
        if (positions[i].y() != positions.front().y()) return;
        if (!seen[c]) {
            seen[c] = true;
            m_glyph[c] = indexes[i];
            m_advance[c] = advance;
        } else if (m_glyph[c] != indexes[i] || m_advance[c] != advance) {
            return;
        }
    }
    // The last glyph has no successor to measure against. The last pair is one character twice, so
    // its advance was already taken one place earlier.
    const auto last = static_cast<std::size_t>(indexOf(pairs.back()));
    if (m_glyph[last] != indexes.back() || positions.back().y() != positions.front().y()) return;
    m_rawFont = runs.front().rawFont();
    m_baseline = positions.front().y();
    m_usable = m_rawFont.isValid();
}

// Equal fonts share one object, kept until the program ends. The list has no lock, so calls belong
// on one thread.
std::shared_ptr<const NumberGlyphs> NumberGlyphs::of(const QFont& font) {
    // A few fonts at most: the value font and its condensed forms.
    static std::vector<std::pair<QFont, std::shared_ptr<const NumberGlyphs>>> made;
    for (const auto& [madeFont, glyphs] : made) {
        if (madeFont == font) return glyphs;
    }
    made.emplace_back(font, std::make_shared<const NumberGlyphs>(font));
    return made.back().second;
}

// Places each glyph at the sum of the advances before it: three characters of advance 5 stand at
// 0, 5 and 10, and the width is 15. On false, for an empty text or an unknown character, neither
// output has been written.
bool NumberGlyphs::run(QStringView text, QGlyphRun& glyphs, qreal& width) const {
    if (!m_usable || text.isEmpty()) return false;
    QList<quint32> indexes;
    QList<QPointF> positions;
    indexes.reserve(text.size());
    positions.reserve(text.size());
    qreal x = 0.0;
    for (const QChar c : text) {
        const int k = indexOf(c);
        if (k < 0) return false;
        indexes.append(m_glyph[static_cast<std::size_t>(k)]);
        positions.append(QPointF(x, m_baseline));
        x += m_advance[static_cast<std::size_t>(k)];
    }
    glyphs.setRawFont(m_rawFont);
    glyphs.setGlyphIndexes(indexes);
    glyphs.setPositions(positions);
    width = x;
    return true;
}

// The same sum as in run() without building the lists, enough for prepareValue() to choose the way
// of drawing.
bool NumberGlyphs::width(QStringView text, qreal& width) const {
    if (!m_usable || text.isEmpty()) return false;
    qreal x = 0.0;
    for (const QChar c : text) {
        const int k = indexOf(c);
        if (k < 0) return false;
        x += m_advance[static_cast<std::size_t>(k)];
    }
    width = x;
    return true;
}

CaptionedFrame::CaptionedFrame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {
    // The pixmap covers the whole frame: nothing under it needs drawing.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// With the pointer cleared, ~ValueLabel does not touch the list, which is gone by then.
CaptionedFrame::~CaptionedFrame() {
    // The labels, children of this frame, are deleted after it.
    for (ValueLabel* value : m_values) value->m_frame = nullptr;
}

void CaptionedFrame::paintEvent(QPaintEvent* event) {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // A null picture, as changeEvent() leaves it, has size zero and so is redrawn here too.
    if (m_picture.size() != pixels || m_picture.devicePixelRatioF() != ratio) {
        m_picture = QPixmap(pixels);
        m_picture.setDevicePixelRatio(ratio);
        m_picture.fill(palette().color(QPalette::Window));
        QPainter painter(&m_picture);
        painter.setFont(font());  // a painter on a widget takes its font; on a pixmap not
        paintFrame(painter);
        // The image and the labels' background colours were read from the old picture and go with
        // it.
        m_pictureImage = QImage();
        for (ValueLabel* value : m_values) value->m_backgroundValid = false;
    }
    m_waitingAreas.clear();  // all of them are in this paint's region
    QPainter painter(this);
    const auto copy = [&](const QRect& area) {
        // The target is in logical pixels, the source in device pixels: at ratio 2, an area at
        // (10, 20) of 30 x 32 is read from (20, 40) at 60 x 64.
        painter.drawPixmap(area, m_picture,
                           QRectF(QRectF(area).topLeft() * ratio, QSizeF(area.size()) * ratio));
    };
    // Piece by piece, each a few rows high: a copy of many rows is handed to other threads.
    const QRegion& region = event->region();
    if (!m_valueAreasValid) {
        m_valueAreas = QRegion();
        for (const ValueLabel* value : m_values) {
            if (!value->isHidden()) m_valueAreas += value->geometry();
        }
        m_valueAreasValid = true;
    }
    for (const QRect& area : region - m_valueAreas) {
        // An area of 70 rows is copied as 32, 32 and 6. bottom() is the last row inside, hence the
        // + 1.
        for (int top = area.top(); top <= area.bottom(); top += kCopyRows) {
            copy(QRect(area.left(), top, area.width(),
                       std::min(kCopyRows, area.bottom() + 1 - top)));
        }
    }
    // Each value over its own background, in the order the labels stack: a label covers the row
    // it shares with the one above.
    for (ValueLabel* value : m_values) {
        if (value->isHidden()) continue;
        const QRect area = (region & value->geometry()).boundingRect();
        if (area.isEmpty()) continue;
        // On true the cells have brought their own background, so copying the picture first would
        // be wasted.
        if (value->drawCells(painter)) continue;
        copy(area);
        value->drawValue(painter);
    }
}

// Gives the colour only if every pixel of the area has it and it is opaque. At ratio 1 the frame's
// coordinates are the image's, so other ratios are refused. The image is converted once per
// picture.
std::optional<QRgb> CaptionedFrame::plainColourUnder(const QRect& area) {
    if (m_picture.isNull() || m_picture.devicePixelRatioF() != 1.0) return std::nullopt;
    if (m_pictureImage.isNull()) m_pictureImage = m_picture.toImage();
    if (area.isEmpty() || !m_pictureImage.rect().contains(area)) return std::nullopt;
    const QRgb colour = m_pictureImage.pixel(area.topLeft());
    if (qAlpha(colour) != 255) return std::nullopt;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (m_pictureImage.pixel(x, y) != colour) return std::nullopt;
        }
    }
    return colour;
}

// Joins areas of one column that touch or overlap, so that the paint region has fewer pieces: rows
// 24 to 40 and 40 to 56 become 24 to 56. The list lasts until the next paint.
void CaptionedFrame::updateValueArea(const QRect& area) {
    for (QRect& waiting : m_waitingAreas) {
        if (waiting.left() == area.left() && waiting.width() == area.width() &&
            area.top() <= waiting.bottom() + 1 && area.bottom() + 1 >= waiting.top()) {
            waiting |= area;
            update(waiting);
            return;
        }
    }
    m_waitingAreas.push_back(area);
    update(area);
}

// Needed whenever a label is added, removed, moved, resized, shown or hidden; the next paint sums
// the areas anew.
void CaptionedFrame::forgetValueAreas() {
    m_valueAreasValid = false;
}

void CaptionedFrame::changeEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::PaletteChange:
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::EnabledChange:
            // Only dropped: several changes before the next paint cost one drawing.
            m_picture = QPixmap();
            break;
        default:
            break;
    }
    QGroupBox::changeEvent(event);
}

void CaptionedFrame::paintFrame(QPainter& painter) const {
    const QFontMetrics metrics = fontMetrics();
    const int lineY = metrics.height() / 2;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(palette().color(QPalette::Mid));
    // The top edge runs through the middle of the caption: with a text height of 17 it lies at
    // 8.5. The halves centre the one-pixel pen on a pixel row.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, lineY + 0.5, -0.5, -0.5), 2.0, 2.0);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QRect captionRect(6, 0, metrics.horizontalAdvance(title()) + 4, metrics.height());
    // Clears the border behind the caption, so it must follow the rectangle and precede the text.
    painter.fillRect(captionRect, palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(captionRect, Qt::AlignCenter, title());
}

ValueLabel::ValueLabel(const QString& text, const QRect& geometry, CaptionedFrame* frame)
    : QLabel(text, frame), m_frame(frame) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setGeometry(geometry);
    setFixedSize(geometry.size());
    // Neither painted nor scheduled for painting on its own: the frame draws the text.
    setUpdatesEnabled(false);
    m_layout.setTextFormat(Qt::PlainText);
    // Labels are added as they are created, which is also how sibling widgets stack; paintEvent()
    // relies on that order.
    frame->m_values.push_back(this);
    frame->forgetValueAreas();
}

ValueLabel::~ValueLabel() {
    if (m_frame == nullptr) return;
    auto& values = m_frame->m_values;
    values.erase(std::remove(values.begin(), values.end(), this), values.end());
    m_frame->forgetValueAreas();
}

// An unchanged value causes no repaint. Since the label's own updates are off, the frame must be
// told of a change.
void ValueLabel::setValue(const QString& text, const QFont& font) {
    if (text == this->text() && font == this->font()) return;
    if (font != this->font()) setFont(font);
    if (text != this->text()) setText(text);
    if (m_frame != nullptr) m_frame->updateValueArea(geometry());
}

void ValueLabel::changeEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::ContentsRectChange:
            // The origin depends on the font's metrics, the style and the contents rectangle; a
            // palette change needs only a redraw, as the pen colour is read at each drawing.
            m_originValid = false;
            if (m_frame != nullptr) m_frame->update(geometry());
            break;
        case QEvent::PaletteChange:
        case QEvent::EnabledChange:
            if (m_frame != nullptr) m_frame->update(geometry());
            break;
        default:
            break;
    }
    QLabel::changeEvent(event);
}

bool ValueLabel::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
            // The colour was read under the old geometry, so it is looked up again at the new
            // place.
            m_backgroundValid = false;
            m_originValid = false;
            if (m_frame != nullptr) m_frame->forgetValueAreas();
            break;
        default:
            break;
    }
    return QLabel::event(event);
}

// Brings layout and origin up to date with text and font, and does nothing if they already are.
// Both ways of drawing call it first, so values replaced between two paints are never laid out.
void ValueLabel::prepareValue() {
    const QFont& current = font();
    if (m_drawnText != text() || m_drawnFont != current) {
        m_drawnText = text();
        if (m_drawnFont != current || !m_numberGlyphs) m_numberGlyphs = NumberGlyphs::of(current);
        m_drawnFont = current;
        m_useGlyphs = m_numberGlyphs->width(m_drawnText, m_textWidth);
        // The glyph run is built only if drawValue() comes to need it.
        m_glyphsMade = false;
        if (!m_useGlyphs) {
            m_layout.setText(m_drawnText);
            m_layout.prepare(QTransform(), m_drawnFont);
            m_textWidth = m_layout.size().width();
        }
    }
    if (!m_originValid) {
        // A left-aligned line starts at the same place whatever its text.
        m_textOrigin =
            style()
                ->itemTextRect(fontMetrics(), contentsRect(), static_cast<int>(alignment().toInt()),
                               isEnabled(), QStringLiteral("0"))
                .topLeft();
        m_originValid = true;
    }
}

QColor ValueLabel::penColour() const {
    // Active even in a window without focus, so the values keep their colour when focus changes.
    return palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole());
}

// Copies text and background as one image. Each false comes before anything is painted, so the
// caller can still draw the value the other way.
bool ValueLabel::drawCells(QPainter& painter) {
    prepareValue();
    if (!m_useGlyphs || m_frame == nullptr) return false;
    if (!m_backgroundValid) {
        m_background = m_frame->plainColourUnder(geometry());
        // Set even when no single colour was found, so that the pixels are not searched again at
        // each paint.
        m_backgroundValid = true;
    }
    if (!m_background) return false;
    // Pixels of an image, one to one, written as they are.
    const QPaintEngine* engine = painter.paintEngine();
    // For a widget, the engine's device is the surface really written to, not the widget.
    const QPaintDevice* device = engine != nullptr ? engine->paintDevice() : nullptr;
    if (device == nullptr || device->devType() != QInternal::Image ||
        device->devicePixelRatio() != 1.0) {
        return false;
    }
    const QTransform& transform = painter.deviceTransform();
    // Only a shift by whole pixels keeps the copy exact; at 12.5, image pixels would fall between
    // those of the target.
    if (transform.type() > QTransform::TxTranslate ||
        transform.dx() != std::round(transform.dx()) ||
        transform.dy() != std::round(transform.dy()) || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
        return false;
    }
    const QImage::Format format = static_cast<const QImage*>(device)->format();
    // What the cells' look depends on besides the text and its left edge, which are compared
    // separately below.
    const NumberCells::Key key{m_numberGlyphs, penColour().rgba(), *m_background,
                               format,         height(),           m_textOrigin.y()};
    if (m_cells == nullptr || !(m_cells->key() == key)) {
        m_cells = NumberCells::of(key);
        m_cellsDrawn = false;
    }
    // A repaint with nothing changed skips composing and only copies the image.
    if (!m_cellsDrawn || m_cellsText != m_drawnText || m_cellsLeft != m_textOrigin.x() ||
        m_cellsImage.size() != size() || m_cellsImage.format() != format) {
        if (m_cellsImage.size() != size() || m_cellsImage.format() != format) {
            m_cellsImage = QImage(size(), format);
        }
        m_cellsText = m_drawnText;
        m_cellsLeft = m_textOrigin.x();
        // A failure is remembered too, and not tried again until something changes.
        m_cellsFit = m_cells->compose(m_cellsText, m_cellsLeft, m_cellsImage);
        m_cellsDrawn = true;
    }
    if (!m_cellsFit) return false;
    if (m_cellsImage.hasAlphaChannel()) {
        // Replaces the pixels instead of blending them. The mode must be set back: the next label
        // shares this painter and refuses cells under any other mode.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(pos(), m_cellsImage);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        painter.drawImage(pos(), m_cellsImage);  // opaque: copied as it is
    }
    return true;
}

// Draws the text only; the background must already be in place.
void ValueLabel::drawValue(QPainter& painter) {
    prepareValue();
    painter.setPen(penColour());
    // What does not fit is cut at the label's edges, as a label's own painting is.
    const bool overflows = m_textOrigin.x() < 0 || m_textOrigin.x() + m_textWidth > width();
    // In a label 62 wide, a text of 70 starting at 0 is clipped.
    if (overflows) painter.setClipRect(geometry());
    if (m_useGlyphs) {
        if (!m_glyphsMade) {
            qreal width = 0.0;
            m_glyphsMade = m_numberGlyphs->run(m_drawnText, m_glyphs, width);
        }
        // The painter works in the frame's coordinates, so the label's position is added.
        painter.drawGlyphRun(pos() + m_textOrigin, m_glyphs);
    } else {
        painter.setFont(m_drawnFont);
        painter.drawStaticText(pos() + m_textOrigin, m_layout);
    }
    // Otherwise the labels drawn next would be cut to this one's area.
    if (overflows) painter.setClipping(false);
}

}  // namespace monitor
