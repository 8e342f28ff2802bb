// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/channelvalues.h"

#include <limits>

namespace monitor {

// Gives each display channel a number from the input the monitor currently shows. The
// single-channel function scales that input and evaluates the polynomial; the list function calls
// it per channel.
bool ShownChannelValue(const MonitorState& state, const engineering::Channel& channel,
                       double& value) {
    if (channel.input.kind != engineering::InputKind::Quantity) return false;
    double input = 0.0;
    if (!ShownValue(state, channel.input.quantity, input)) return false;
    // The scale is applied first, so the polynomial takes the scaled input. `value` stays
    // untouched on the false returns above.
    value = engineering::EvaluatePolynomial(channel.poly, input * channel.input.scale);
    return true;
}

std::vector<double> ShownChannelValues(const MonitorState& state,
                                       std::span<const engineering::Channel> channels) {
    std::vector<double> values;
    values.reserve(channels.size());
    for (const engineering::Channel& channel : channels) {
        double value = std::numeric_limits<double>::quiet_NaN();
        if (!ShownChannelValue(state, channel, value)) {
            value = std::numeric_limits<double>::quiet_NaN();
        }
        // Pushed even when NaN, so entry i still belongs to channels[i].
        values.push_back(value);
    }
    return values;
}

}  // namespace monitor
