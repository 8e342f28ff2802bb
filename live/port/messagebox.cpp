// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/port/messagebox.h"

#include <QMessageBox>

namespace live {

namespace {

MessageBoxHandler& handler() {
    static MessageBoxHandler current;
    return current;
}

}  // namespace

void ShowMessage(QWidget* parent, const QString& text, const QString& details) {
    const QString title = QString::fromLatin1(kProgramName);
    // An installed handler takes the place of the box altogether, so nothing waits for a click.
    if (handler()) {
        handler()(parent, title, text);
        return;
    }
    if (details.isEmpty()) {
        QMessageBox::information(parent, title, text, QMessageBox::Ok);
        return;
    }
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box.setDetailedText(details);
    box.exec();
}

// The exchange saves the handler in force before installing the new one. Nested objects must
// therefore end in reverse order of creation, or an older handler would be put back too late.
ScopedMessageBoxHandler::ScopedMessageBoxHandler(MessageBoxHandler replacement)
    : m_previous(std::exchange(handler(), std::move(replacement))) {}

ScopedMessageBoxHandler::~ScopedMessageBoxHandler() {
    handler() = std::move(m_previous);
}

}  // namespace live
