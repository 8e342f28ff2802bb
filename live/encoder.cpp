// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/encoder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "live/messagetypes.h"
#include "live/protocol.h"

namespace live {

namespace {

// Nearest whole number of wire units, limited to [low, high]. NaN reads as `low`'s side of zero:
// it is sent as 0 when 0 is in range, else as `low`.
[[nodiscard]] std::int64_t quantise(double units, std::int64_t low, std::int64_t high) {
    if (std::isnan(units)) return low <= 0 && 0 <= high ? 0 : low;
    if (units <= static_cast<double>(low)) return low;
    if (units >= static_cast<double>(high)) return high;
    return std::clamp(static_cast<std::int64_t>(std::llround(units)), low, high);
}

// Appends the message begun at `start` with its checksum.
void closeMessage(ByteVector& out, std::size_t start) {
    const auto body = ByteSpan(out).subspan(start);
    out.push_back(Checksum(body));
}

void putBigEndian(ByteVector& out, std::uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>((value >> static_cast<unsigned>(shift)) & 0xFFU));
    }
}

// Sign-magnitude fixed point: bit 7 SET for positive values (the reverse of the usual sign bit),
// magnitude in 1/256 up to 127.99609375. +0.0 is sent with the flag set and -0.0 with it clear, so
// that both zeros come back bit for bit.
void putAcceleration(ByteVector& out, double g) {
    constexpr std::int64_t kMaxUnits = 0x7FFF;
    const std::int64_t units = quantise(std::fabs(g) * 256.0, 0, kMaxUnits);
    const bool positive = !std::signbit(g) || std::isnan(g);
    const auto high = static_cast<std::uint32_t>(units >> 8) | (positive ? 0x80U : 0x00U);
    out.push_back(static_cast<std::uint8_t>(high));
    out.push_back(static_cast<std::uint8_t>(units & 0xFF));
}

// Unsigned 32-bit field that the decoder rounds to single precision: any count in range is sent;
// it reads back as the nearest single-precision number.
void putUnsigned32(ByteVector& out, double units) {
    putBigEndian(out, static_cast<std::uint32_t>(quantise(units, 0, 0xFFFFFFFFLL)), 4);
}

void putSigned32(ByteVector& out, double units) {
    const std::int64_t value = quantise(units, -2147483648LL, 2147483647LL);
    putBigEndian(out, static_cast<std::uint32_t>(value & 0xFFFFFFFFLL), 4);  // two's complement
}

[[nodiscard]] bool inRange(int typeCode, MessageType first, MessageType last) {
    return typeCode >= code(first) && typeCode <= code(last);
}

[[nodiscard]] constexpr std::uint8_t typeByte(MessageType type) {
    return static_cast<std::uint8_t>(code(type));
}

}  // namespace

void EncodeAccelerations(ByteVector& out, double lateralG, double longitudinalG) {
    const std::size_t start = out.size();
    out.push_back(typeByte(MessageType::Accelerations));
    putAcceleration(out, lateralG);
    putAcceleration(out, longitudinalG);
    closeMessage(out, start);
}

void EncodeCount(ByteVector& out, std::uint32_t count) {
    const std::size_t start = out.size();
    out.push_back(typeByte(MessageType::Count));
    putBigEndian(out, std::min<std::uint32_t>(count, 0xFFFFFFU), 3);
    closeMessage(out, start);
}

void EncodeGpsPosition(ByteVector& out, double longitudeDeg, double latitudeDeg, double accuracyM) {
    const std::size_t start = out.size();
    out.push_back(typeByte(MessageType::GpsPosition));
    putSigned32(out, longitudeDeg * 1e7);  // 1e-7 degree
    putSigned32(out, latitudeDeg * 1e7);
    putUnsigned32(out, accuracyM * 1000.0);  // millimetres
    closeMessage(out, start);
}

void EncodeGpsSpeed(ByteVector& out, double speedMps, double accuracyMps) {
    const std::size_t start = out.size();
    out.push_back(typeByte(MessageType::GpsSpeed));
    putUnsigned32(out, speedMps * 100.0);  // cm/s
    putUnsigned32(out, accuracyMps * 100.0);
    closeMessage(out, start);
}

void EncodeFlag(ByteVector& out, int typeCode, bool on) {
    if (!inRange(typeCode, MessageType::LapBeacon, MessageType::TimePulse)) return;
    const std::size_t start = out.size();
    out.push_back(static_cast<std::uint8_t>(typeCode));
    out.push_back(on ? 1 : 0);
    closeMessage(out, start);
}

std::uint32_t FrequencyCount(double hertz) {
    // Zero, negative and NaN frequencies: count 0, which the decoder reads as 0 Hz.
    if (!(hertz > 0.0)) return 0;
    const double count = 1.0 / (hertz * FrequencyTickSeconds());  // +inf for tiny hertz
    return static_cast<std::uint32_t>(quantise(count, 1, 0xFFFFFF));
}

void EncodeFrequency(ByteVector& out, int typeCode, double hertz) {
    if (!inRange(typeCode, MessageType::Frequency2, MessageType::RpmInput)) return;
    const std::size_t start = out.size();
    out.push_back(static_cast<std::uint8_t>(typeCode));
    putBigEndian(out, FrequencyCount(hertz), 3);
    closeMessage(out, start);
}

void EncodeAnalogue(ByteVector& out, int typeCode, double volts) {
    if (!inRange(typeCode, MessageType::FirstAnalogue, MessageType::LastAnalogue)) return;
    const std::size_t start = out.size();
    out.push_back(static_cast<std::uint8_t>(typeCode));
    putBigEndian(out, static_cast<std::uint32_t>(quantise(volts * 1000.0, 0, 0xFFFF)), 2);  // mV
    closeMessage(out, start);
}

void EncodeBlock(ByteVector& out, std::span<const std::uint8_t> payload) {
    constexpr std::size_t kMaxPayload = 255;
    const auto sent = payload.first(std::min(payload.size(), kMaxPayload));
    const std::size_t start = out.size();
    out.push_back(typeByte(MessageType::Block));
    out.push_back(static_cast<std::uint8_t>(sent.size()));
    out.insert(out.end(), sent.begin(), sent.end());
    closeMessage(out, start);
}

}  // namespace live
