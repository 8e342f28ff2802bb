// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/port/portselection.h"

#include <string_view>

namespace live {

// Holds the hand-over's storage and reads a QString through a UTF-8 copy that outlives the view
// passed on.
int SelectedPortNumber = 0;
QString SelectedPortSpeed;

double ExtractNumber(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return ExtractNumber(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace live
