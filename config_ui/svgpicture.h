#pragma once
// A picture control: draws an SVG picture stretched to the control's size.

#include <QSvgRenderer>
#include <QWidget>

class SvgPicture : public QWidget {
    Q_OBJECT

  public:
    explicit SvgPicture(const QString& resource, QWidget* parent = nullptr);
    [[nodiscard]] bool isValid() const { return m_renderer.isValid(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QSvgRenderer m_renderer;
};

// A window icon drawn from an SVG picture at the usual icon sizes.
[[nodiscard]] QIcon IconFromSvg(const QString& resource);
