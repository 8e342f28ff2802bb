// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A picture control: draws an SVG picture stretched to the control's size.

#include <QPixmap>
#include <QSvgRenderer>
#include <QWidget>

#include <memory>

class SvgPicture : public QWidget {
    Q_OBJECT

  public:
    explicit SvgPicture(const QString& resource, QWidget* parent = nullptr);
    ~SvgPicture() override;
    // Whether the resource reads as SVG. It is read on first use (a paint or this question), so a
    // picture that is never shown is never read.
    [[nodiscard]] bool isValid() const { return renderer().isValid(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    [[nodiscard]] QSvgRenderer& renderer() const;

    QString m_resource;
    mutable std::unique_ptr<QSvgRenderer> m_renderer;
    // Rendered once on the window's background, at the control's size and device pixel ratio.
    QPixmap m_picture;
};

// A window icon drawn from an SVG picture at the usual icon sizes.
[[nodiscard]] QIcon IconFromSvg(const QString& resource);
