// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The track map with its controls above it: the channel the path is coloured by, chosen from a
// list, and a button to show the whole path again.

#include <QWidget>

#include <functional>
#include <vector>

#include "plot/series.h"
#include "trackviews/trackmapview.h"

class QComboBox;
class QToolButton;

namespace trackviews {

class TrackMapPanel : public QWidget {
    Q_OBJECT
  public:
    explicit TrackMapPanel(QWidget* parent = nullptr);

    [[nodiscard]] TrackMapView* map() const { return m_map; }
    [[nodiscard]] QComboBox* colourCombo() const { return m_colour; }

    // The channels the path can be coloured by (those with samples); the one with the map's
    // current channel's name stays chosen, else the first named like the default ("Speed").
    void setChannels(std::vector<plot::Channel> channels);

    // Colours the map by the chosen channel through `colourer` (the viewer computes it off the
    // GUI thread) instead of at once; an empty one: at once.
    using Colourer = std::function<void(const plot::Channel&)>;
    void setColourer(Colourer colourer) { m_colourer = std::move(colourer); }

  private:
    void chooseColour(int index);

    TrackMapView* m_map;
    QComboBox* m_colour;
    QToolButton* m_showAll;
    std::vector<plot::Channel> m_channels;
    Colourer m_colourer;
};

}  // namespace trackviews
