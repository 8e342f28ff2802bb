// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Laps laid over each other (up to kMaxLaps, of any open sessions), against distance along the
// lap or against lap time: a pane per chosen channel with one trace per lap in the colours of
// one palette, then the running time difference of each lap to the reference lap (chosen
// above the plot; > 0 where the lap is behind) in its own pane. Channels are named by their
// ids (channels/channels.h) and read from each lap's session's channel list, so that a channel
// derived from others (a display unit's, a math channel) is laid over as a recorded one is.

#include <QWidget>

#include <memory>
#include <vector>

#include "channels/channels.h"
#include "engineering/laps.h"
#include "live/messagetypes.h"
#include "plot/plotview.h"
#include "session/session.h"

class QComboBox;
class QLabel;

namespace trackviews {

// A lap of a session, named as the overlay shows it ("Lap 3", "run2.k2cap: lap 3").
struct OverlayLap {
    std::shared_ptr<const session::Session> session;
    int number = 0;
    QString name;
};

class LapOverlayView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMaxLaps = 8;

    explicit LapOverlayView(QWidget* parent = nullptr);

    // The session the window's cursor belongs to, whose laps compareLaps() names.
    void setSession(std::shared_ptr<const session::Session> session);
    // Lays lap `other` over lap `reference`, both of the session; false (and an empty view with
    // the reason) when either lap has no distance.
    bool compareLaps(int reference, int other);
    // Lays up to kMaxLaps laps over each other, the time difference against laps[reference].
    bool compareLapSet(std::vector<OverlayLap> laps, std::size_t reference = 0);
    void clear();

    // The channels shown by id, a pane each, in this order ("Speed [m/s]" by default). A lap
    // whose session has no samples of a channel has no trace in its pane.
    void setChannels(QStringList ids);
    [[nodiscard]] const QStringList& channels() const { return m_channels; }
    // The channel list of `session` (by default its quantities, channels::SessionChannels):
    // the laps of it read their channels there. Laid over again when one of its laps is shown.
    void setSessionChannels(const std::shared_ptr<const session::Session>& session,
                            std::vector<channels::ChannelSpec> channels);
    // The channels "Add a channel..." offers (those with samples; by default the quantities).
    void setChannelChoices(const std::vector<channels::ChannelSpec>& channels);
    void setAxis(engineering::OverlayAxis axis);
    [[nodiscard]] engineering::OverlayAxis axis() const { return m_axis; }
    void setReference(std::size_t reference);
    [[nodiscard]] std::size_t reference() const { return m_reference; }
    [[nodiscard]] const std::vector<OverlayLap>& laps() const { return m_laps; }

    [[nodiscard]] const engineering::LapSetOverlay& overlay() const { return m_overlay; }
    [[nodiscard]] plot::PlotView& plot() const { return *m_plot; }
    [[nodiscard]] QString title() const;

    // The session cursor: at a time within the reference lap (of the window's session), the
    // overlay's cursor goes to the distance (or lap time) the reference lap had then.
    void setCursorTime(double seconds);

    static constexpr double kStep = 1.0;       // metres between the points of the traces
    static constexpr double kTimeStep = 0.05;  // seconds, against lap time

  signals:
    // The user placed the overlay's cursor: the session time at which the reference lap was
    // there (only when the reference lap is of the window's session).
    void cursorTimeRequested(double seconds);

  private:
    void showMessage(const QString& text);
    void rebuild();
    [[nodiscard]] const channels::ChannelSpec* channelOf(const session::Session* session,
                                                         const QString& id) const;

    struct SessionChannels {
        std::shared_ptr<const session::Session> session;
        std::vector<channels::ChannelSpec> channels;
    };

    std::shared_ptr<const session::Session> m_session;
    std::vector<OverlayLap> m_laps;
    std::vector<engineering::DistanceTrace> m_traces;
    std::size_t m_reference = 0;
    QStringList m_channels{channels::QuantityId(live::Quantity::Speed)};
    std::vector<SessionChannels> m_sessionChannels;  // set, or made when a lap first needs them
    engineering::OverlayAxis m_axis = engineering::OverlayAxis::Distance;
    engineering::LapSetOverlay m_overlay;
    bool m_settingCursor = false;  // the cursor is being set from the session
    QLabel* m_title;
    QComboBox* m_referenceBox;
    QComboBox* m_axisBox;
    QComboBox* m_addChannel;
    plot::PlotView* m_plot;
};

}  // namespace trackviews
