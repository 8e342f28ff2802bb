// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The port numbers of the port dialog, standard library only: the list entry's text, the number
// read back from it, and the stable order of serial device names behind the numbers 1 to 16.

#include <string>
#include <string_view>
#include <vector>

namespace live {

inline constexpr std::string_view kPortEntryPrefix = "Serial Port ";  // 12 characters

// "Serial Port 3" for port 3.
[[nodiscard]] std::string PortEntryText(int portNumber);
// The port number of a list entry: everything after the 12 characters of "Serial Port ", read
// with ExtractNumber and rounded halves to even; 0 for an empty or unreadable entry.
[[nodiscard]] int PortNumberOfEntry(std::string_view entry);

// Keeps the digits, "-", "." and "," of `text` in order and reads them as a number; "," is
// taken as the decimal separator like ".". Returns 0 when nothing is kept or the kept characters
// are not one number ("3-4", "--7", "1.2.3").
[[nodiscard]] double ExtractNumber(std::string_view text);

// Rounds to the nearest integer, halves to even; 0 for values outside the int range or NaN.
[[nodiscard]] int RoundHalfEven(double value);

// Stable order of device names (without or with their folder): USB and ACM adapters first, then
// Bluetooth serial, then built-in UARTs and everything else; each group in natural order of the
// names without their folder, so ttyUSB2 comes before ttyUSB10.
[[nodiscard]] std::vector<std::string> OrderSerialDevices(std::vector<std::string> names);
// Natural comparison: runs of ASCII digits compare by their numeric value ("ttyS2" < "ttyS10");
// names equal by value ("ttyS01", "ttyS1") are ordered by their characters.
[[nodiscard]] bool NaturalLess(std::string_view a, std::string_view b);

}  // namespace live
