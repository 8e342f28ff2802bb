// SPDX-License-Identifier: GPL-3.0-or-later
#include "channels/channels.h"

#include "channels/seriessource.h"

namespace channels {

// Turns the quantities of the message table into channels and places them on the panes of a plot
// view. SessionChannels builds the specs, PlotChannel converts one for the plot, and ShowChannel
// and HideChannel put it on a pane or take it off. The id ties these steps together, and the view
// itself holds what is shown, so nothing is remembered here between calls. A pane index holds only
// until a pane is removed, as the panes below then move up.
QString GroupTitle(live::QuantityGroup group) {
    switch (group) {
        case live::QuantityGroup::Accelerometer:
            return QStringLiteral("Accelerometer Output");
        case live::QuantityGroup::Gps:
            return QStringLiteral("GPS output");
        case live::QuantityGroup::Digital:
            return QStringLiteral("Digital inputs");
        case live::QuantityGroup::Analogue:
            return QStringLiteral("Analogue inputs");
    }
    return {};
}

QString QuantityId(live::Quantity quantity) {
    return QString::fromStdString(live::QuantityLabel(quantity));
}

// Leaves samples at 0, which the channel list shows as a greyed row, so a caller with data must
// set the count itself.
ChannelSpec QuantityChannel(live::Quantity quantity,
                            std::shared_ptr<const plot::SampleSource> source) {
    const live::QuantityInfo& info = live::QuantityOf(quantity);
    ChannelSpec spec;
    spec.id = QuantityId(quantity);
    spec.caption =
        QString::fromUtf8(info.caption.data(), static_cast<qsizetype>(info.caption.size()));
    spec.unit = QString::fromUtf8(info.unit.data(), static_cast<qsizetype>(info.unit.size()));
    spec.group = GroupTitle(info.group);
    spec.decimals = info.decimals;
    spec.source = std::move(source);
    return spec;
}

std::vector<ChannelSpec> SessionChannels(const std::shared_ptr<const session::Session>& session) {
    std::vector<ChannelSpec> channels;
    if (!session) return channels;
    for (const live::QuantityInfo& info : live::Quantities()) {
        auto source = std::make_shared<channels::SeriesSource>(session, info.quantity);
        ChannelSpec spec = QuantityChannel(info.quantity, source);
        spec.samples = source->samples().size();
        channels.push_back(std::move(spec));
    }
    return channels;
}

QStringList SplitChannelList(const QString& text) {
    QStringList ids;
    QString name;
    bool quoted = false;     // inside "..."
    bool wasQuoted = false;  // the name had quotes: kept even when blank inside
    // Ends a name at a comma or at the end of the text. Blanks inside quotes survive, so " x " in
    // quotes keeps both, but an empty pair of quotes still adds nothing.
    const auto endName = [&] {
        const QString trimmed = wasQuoted ? name : name.trimmed();
        if (!trimmed.isEmpty()) ids << trimmed;
        name.clear();
        wasQuoted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c != QLatin1Char('"')) {
                name += c;
            } else if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                name += c;  // "" is one quote
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == QLatin1Char(',')) {
            endName();
        } else if (c == QLatin1Char('"') && name.trimmed().isEmpty()) {
            // Drops the blanks before an opening quote. A quote after other characters, as in 5"
            // pipe, doesn't open anything and is kept as text.
            name.clear();
            quoted = wasQuoted = true;
        } else if (!wasQuoted || !c.isSpace()) {
            // After a closing quote only blanks are dropped; other characters still join the name,
            // so "a" b gives ab.
            name += c;
        }
    }
    // The last name has no comma after it. An unclosed quote also ends here, having taken in any
    // commas on the way.
    endName();
    return ids;
}

plot::Channel PlotChannel(const ChannelSpec& spec) {
    plot::Channel channel;
    channel.id = spec.id;
    channel.name = spec.caption;
    channel.unit = spec.unit;
    channel.decimals = spec.decimals;
    channel.alarms = spec.alarms;
    channel.source = spec.source;
    return channel;
}

int PaneOfChannel(const plot::PlotView& view, const QString& id) {
    for (int p = 0; p < view.paneCount(); ++p) {
        for (const plot::Channel& channel : view.channels(p)) {
            if (channel.id == id) return p;
        }
    }
    return -1;
}

int ShowChannel(plot::PlotView& view, const ChannelSpec& spec, int pane) {
    const int shown = PaneOfChannel(view, spec.id);
    if (shown >= 0 && shown == pane) return pane;
    // Any index out of range means a new pane at the bottom: with two panes, both -1 and 9 become
    // 2.
    if (pane < 0 || pane > view.paneCount()) pane = view.paneCount();
    if (shown >= 0) {
        view.removeChannel(shown, spec.id);
        if (view.channels(shown).empty()) {
            view.removePane(shown);
            // Removing the emptied pane shifts those below it up by one. With A on pane 0 and B on
            // pane 1, showing A at 2 removes pane 0, B becomes pane 0, and the target drops to 1,
            // again the new bottom pane.
            if (pane > shown) --pane;
        }
    }
    return view.addChannel(pane, PlotChannel(spec));
}

bool HideChannel(plot::PlotView& view, const QString& id) {
    const int pane = PaneOfChannel(view, id);
    if (pane < 0) return false;
    view.removeChannel(pane, id);
    if (view.channels(pane).empty()) view.removePane(pane);
    return true;
}

std::vector<QStringList> ShownChannels(const plot::PlotView& view) {
    std::vector<QStringList> panes;
    for (int p = 0; p < view.paneCount(); ++p) {
        QStringList ids;
        for (const plot::Channel& channel : view.channels(p)) ids << channel.id;
        panes.push_back(ids);
    }
    return panes;
}

// The binning happens in session::QualityMarks; each of its marks becomes one strip mark, in the
// same order.
std::vector<plot::StripMark> StripMarks(std::span<const session::QualityEvent> skipped,
                                        std::span<const session::QualityEvent> rejected, double t0,
                                        double t1, int bins) {
    std::vector<plot::StripMark> marks;
    for (const session::QualityMark& m : session::QualityMarks(skipped, rejected, t0, t1, bins)) {
        marks.push_back({m.start, m.end, m.skippedBytes, m.rejectedSamples});
    }
    return marks;
}

}  // namespace channels
