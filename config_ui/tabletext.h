// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Texts of the tables are single-byte text, as the files hold them.

#include <QString>
#include <string>
#include <string_view>

namespace config_ui {

[[nodiscard]] inline QString ToQ(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

[[nodiscard]] inline std::string FromQ(const QString& text) {
    return text.toLatin1().toStdString();
}

}  // namespace config_ui
