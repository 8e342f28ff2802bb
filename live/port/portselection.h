#pragma once
// The program-wide hand-over from the port dialog to the monitor window, and the number parser
// the dialog uses on its list entries.

#include <QString>

#include <string_view>

namespace live {

// Written only by the port dialog's "Connect", read only by the monitor window when it loads.
extern int SelectedPortNumber;     // 1..16 from the list; 0 when the list was empty
extern QString SelectedPortSpeed;  // the speed exactly as listed, e.g. "115200"

// Keeps the digits, "-", "." and "," of `text` in order and reads them as a number; "," is
// taken as the decimal separator like ".". Returns 0 when nothing is kept or the kept characters
// are not one number ("3-4", "--7", "1.2.3").
[[nodiscard]] double ExtractNumber(std::string_view text);
[[nodiscard]] double ExtractNumber(const QString& text);

// Rounds to the nearest integer, halves to even; 0 for values outside the int range or NaN.
[[nodiscard]] int RoundHalfEven(double value);

}  // namespace live
