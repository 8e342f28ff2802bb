#include "live/port/messagebox.h"

#include <QMessageBox>

namespace live {

namespace {

MessageBoxHandler& handler() {
    static MessageBoxHandler current;
    return current;
}

}  // namespace

void ShowMessage(QWidget* parent, const QString& text) {
    const QString title = QString::fromLatin1(kProgramName);
    if (handler()) {
        handler()(parent, title, text);
        return;
    }
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

ScopedMessageBoxHandler::ScopedMessageBoxHandler(MessageBoxHandler replacement)
    : m_previous(std::exchange(handler(), std::move(replacement))) {}

ScopedMessageBoxHandler::~ScopedMessageBoxHandler() {
    handler() = std::move(m_previous);
}

}  // namespace live
