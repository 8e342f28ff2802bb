// SPDX-License-Identifier: GPL-3.0-or-later
#include "trackviews/trackmappanel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace trackviews {

namespace {

// Lays out the track map under a row with a channel list and a button, and keeps the list and the
// map's colouring in step. setChannels stores the channels that have samples and fills the list in
// the same order, so a row of the list is also an index into m_channels. Both setChannels and a
// pick from the list end in chooseColour, which hands the channel to the colourer if one is set,
// else straight to the map.
QString Label(const plot::Channel& channel) {
    return channel.unit.isEmpty() ? channel.name
                                  : QStringLiteral("%1 [%2]").arg(channel.name, channel.unit);
}

}  // namespace

TrackMapPanel::TrackMapPanel(QWidget* parent)
    : QWidget(parent),
      m_map(new TrackMapView(this)),
      m_colour(new QComboBox(this)),
      m_showAll(new QToolButton(this)) {
    m_colour->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_colour->setToolTip(tr("The channel the path is coloured by"));
    m_showAll->setText(tr("Show All"));
    m_showAll->setToolTip(tr("Show the whole path"));
    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(6, 4, 6, 0);
    auto* label = new QLabel(tr("&Colour by:"), this);
    label->setBuddy(m_colour);
    controls->addWidget(label);
    controls->addWidget(m_colour);
    controls->addStretch(1);
    controls->addWidget(m_showAll);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(2);
    box->addLayout(controls);
    box->addWidget(m_map, 1);
    connect(m_colour, &QComboBox::currentIndexChanged, this, &TrackMapPanel::chooseColour);
    connect(m_showAll, &QToolButton::clicked, m_map, &TrackMapView::showAll);
}

void TrackMapPanel::setChannels(std::vector<plot::Channel> channels) {
    const QString current =
        m_map->colourChannel().source ? m_map->colourChannel().name : QStringLiteral("Speed");
    m_channels.clear();
    for (auto& channel : channels)
        if (channel.source && channel.source->samples().size() > 0)
            m_channels.push_back(std::move(channel));
    // Clearing and refilling the list would emit currentIndexChanged and colour the path for
    // passing choices. The one direct call to chooseColour below does it once.
    const QSignalBlocker blocker(m_colour);
    m_colour->clear();
    int chosen = -1;
    for (std::size_t i = 0; i < m_channels.size(); ++i) {
        m_colour->addItem(Label(m_channels[i]));
        if (chosen < 0 && m_channels[i].name == current) chosen = static_cast<int>(i);
    }
    // With no channels chosen stays -1: the list shows no selection and the map keeps its
    // colouring.
    if (chosen < 0 && !m_channels.empty()) chosen = 0;
    m_colour->setCurrentIndex(chosen);
    if (chosen >= 0) chooseColour(chosen);
}

void TrackMapPanel::chooseColour(int index) {
    if (index < 0 || index >= static_cast<int>(m_channels.size())) return;
    const plot::Channel& channel = m_channels[static_cast<std::size_t>(index)];
    if (m_colourer) {
        m_colourer(channel);
    } else {
        m_map->setColourChannel(channel);
    }
}

}  // namespace trackviews
