// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way the live monitor speaks to the user: a message box with an OK button, titled with
// the program's name. Tests install their own handler to see the texts and answer the boxes.

#include <QString>

#include <functional>

class QWidget;

namespace live {

inline constexpr const char* kProgramName = "Ketra2LiveMonitor";
inline constexpr const char* kNoPortsMessage = "Cannot find any accessible serial ports!";
inline constexpr const char* kPortUnavailableMessage =
    "The selected serial port seems to be locked by another application, or is otherwise "
    "unavailable";

using MessageBoxHandler =
    std::function<void(QWidget* parent, const QString& title, const QString& text)>;

// Shows `text` with an OK button and returns when it is dismissed. `details`, when not empty,
// is the box's detailed text (a handler sees the text only).
void ShowMessage(QWidget* parent, const QString& text, const QString& details = {});

// Replaces the message box for as long as it lives (tests).
class ScopedMessageBoxHandler {
  public:
    explicit ScopedMessageBoxHandler(MessageBoxHandler handler);
    ~ScopedMessageBoxHandler();
    ScopedMessageBoxHandler(const ScopedMessageBoxHandler&) = delete;
    ScopedMessageBoxHandler& operator=(const ScopedMessageBoxHandler&) = delete;

  private:
    MessageBoxHandler m_previous;
};

}  // namespace live
