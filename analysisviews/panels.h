// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The panels round the XY plot and the histogram: the channels and the stretch of the session
// they show, chosen from lists. A panel only reads its controls; whoever shows it computes the
// points and bins (mathchannels/) when the choice changes.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QComboBox;
class QDoubleSpinBox;
class QPushButton;

namespace analysisviews {

class HistogramView;
class XyPlotView;

// A stretch of the session: all of it, one lap (0: the out lap), or the range the plots show.
struct Stretch {
    enum class Kind { Session, Lap, Shown } kind = Kind::Session;
    int lap = 0;
    // Of the session held beside the one on screen (HistogramPanel::setOtherSession): all of
    // it or a lap.
    bool other = false;
    friend bool operator==(const Stretch&, const Stretch&) = default;
};

// "Whole session", "Out lap", "Lap 1" ... "Lap n", "Range shown on the plots", as a combo box
// lists them, keeping the choice when it still exists.
void FillStretches(QComboBox& combo, int laps);
[[nodiscard]] Stretch StretchOf(const QComboBox& combo, int index = -1);  // -1: the current
void SelectStretch(QComboBox& combo, const Stretch& stretch);
[[nodiscard]] QString StretchName(const Stretch& stretch);

struct XyChoice {
    QString x;
    QString y;
    QString colour;  // empty: none
    Stretch stretch;
};

class XyPanel : public QWidget {
    Q_OBJECT
  public:
    explicit XyPanel(QWidget* parent = nullptr);

    // The channels to choose from (ids); the defaults are taken where nothing was chosen yet.
    // `gg`: lateral and longitudinal acceleration, and the speed, for the G-G button.
    void setChannels(const QStringList& ids, const XyChoice& defaults);
    void setLaps(int laps);
    void setChoice(const XyChoice& choice);
    [[nodiscard]] XyChoice choice() const;
    // The G-G button sets these.
    void setGgChoice(const XyChoice& gg) { m_gg = gg; }

    [[nodiscard]] XyPlotView* view() const { return m_view; }
    [[nodiscard]] QComboBox* xCombo() const { return m_x; }
    [[nodiscard]] QComboBox* yCombo() const { return m_y; }
    [[nodiscard]] QComboBox* colourCombo() const { return m_colour; }
    [[nodiscard]] QComboBox* stretchCombo() const { return m_stretch; }
    [[nodiscard]] QPushButton* ggButton() const { return m_ggButton; }

  signals:
    void choiceChanged();

  private:
    QComboBox* m_x;
    QComboBox* m_y;
    QComboBox* m_colour;
    QComboBox* m_stretch;
    QPushButton* m_ggButton;
    XyPlotView* m_view;
    XyChoice m_gg;
    bool m_updating = false;
};

struct HistogramChoice {
    QString channel;
    double binWidth = 0.0;  // 0: the default width
    Stretch first;
    std::optional<Stretch> second;  // drawn beside the first
};

class HistogramPanel : public QWidget {
    Q_OBJECT
  public:
    explicit HistogramPanel(QWidget* parent = nullptr);

    void setChannels(const QStringList& ids, const QString& defaultChannel);
    void setLaps(int laps);
    void setChoice(const HistogramChoice& choice);
    [[nodiscard]] HistogramChoice choice() const;
    // The bin width in use (the default one when Auto), shown in the box's tooltip.
    void showWidthInUse(double width);
    // A session beside the one on screen, named `name` (empty: none), with `laps` lap edges:
    // the second list offers it whole and its laps ("run2.k2cap: Lap 3").
    void setOtherSession(const QString& name, int laps);
    [[nodiscard]] const QString& otherSessionName() const { return m_otherName; }

    [[nodiscard]] HistogramView* view() const { return m_view; }
    [[nodiscard]] QComboBox* channelCombo() const { return m_channel; }
    [[nodiscard]] QDoubleSpinBox* widthBox() const { return m_width; }
    [[nodiscard]] QComboBox* firstCombo() const { return m_first; }
    [[nodiscard]] QComboBox* secondCombo() const { return m_second; }
    [[nodiscard]] QPushButton* otherSessionButton() const { return m_otherButton; }

  signals:
    void choiceChanged();
    // "Other Session..." was clicked: whoever shows the panel opens one (setOtherSession).
    void otherSessionRequested();

  private:
    void fillSecond();

    QComboBox* m_channel;
    QDoubleSpinBox* m_width;
    QComboBox* m_first;
    QComboBox* m_second;
    QPushButton* m_otherButton;
    HistogramView* m_view;
    int m_laps = 0;
    QString m_otherName;
    int m_otherLaps = 0;
    bool m_updating = false;
};

}  // namespace analysisviews
