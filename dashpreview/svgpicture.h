// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A picture control: draws an SVG picture stretched to the control's size.

#include <QPixmap>
#include <QSvgRenderer>
#include <QWidget>

#include <memory>

namespace dashpreview {

class SvgPicture : public QWidget {
    Q_OBJECT

  public:
    // rendered: a resource holding the picture already rendered at the control's size
    // (picturerender.h), drawn in place of the SVG when it fits: at a device pixel ratio of 1,
    // of the control's size and drawn on its background. Empty: none.
    explicit SvgPicture(const QString& resource, const QString& rendered = {},
                        QWidget* parent = nullptr);
    ~SvgPicture() override;
    // Whether the resource reads as SVG. It is read on first use (a paint or this question), so a
    // picture that is never shown, or shown from its rendered resource, is never read.
    [[nodiscard]] bool isValid() const { return renderer().isValid(); }
    // Whether the last paint took the picture from the rendered resource.
    [[nodiscard]] bool drawnFromRendered() const { return m_fromRendered; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    [[nodiscard]] QSvgRenderer& renderer() const;
    [[nodiscard]] bool loadRendered(QSize pixels);

    QString m_resource;
    QString m_rendered;
    mutable std::unique_ptr<QSvgRenderer> m_renderer;
    // Drawn once on the window's background, at the control's size and device pixel ratio.
    QPixmap m_picture;
    bool m_fromRendered = false;
};

// A window icon drawn from an SVG picture at the usual icon sizes (kIconSizes), or taken from
// their rendering at build time (the resource rendered, picturerender.h) where that reads whole.
[[nodiscard]] QIcon IconFromSvg(const QString& resource, const QString& rendered = {});

}  // namespace dashpreview
