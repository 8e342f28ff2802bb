// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/recording.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "session/capture.h"
#include "sim/generator.h"

namespace sim {

namespace {

// Writes a capture file from a freshly seeded generator, with no real-time waiting. Messages
// collect in a buffer until it holds a full read, which is then stamped, appended to the capture
// and optionally to the caller's stream.
constexpr int kBitsPerSecond = 115200;
// 115200 bit/s at ten bits a byte is 11520 bytes a second, so 20 ms carries 230.4.
constexpr std::size_t kReadBytes = 230;
constexpr std::int64_t kReadIntervalMicros = 20000;

}  // namespace

std::string WriteRecording(const std::string& path, const RecordingSettings& settings,
                           live::ByteVector* stream) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return "cannot write \"" + path + "\": " + std::strerror(errno);
    session::FileSink sink(file);
    session::CaptureWriter writer(sink);
    writer.start({settings.wallClockStartMicros, kBitsPerSecond, "/dev/ttyUSB0"});
    Generator generator(settings.seed, kBitsPerSecond);
    live::ByteVector bytes;
    std::int64_t micros = 0;
    const auto record = [&] {
        writer.appendAt(micros, bytes);
        if (stream != nullptr) stream->insert(stream->end(), bytes.begin(), bytes.end());
        bytes.clear();
        micros += kReadIntervalMicros;
    };
    // The LL constant makes the product 64-bit; in int it would overflow beyond 2147 seconds.
    while (generator.nextDue() < settings.seconds * 1000000LL) {
        generator.next(bytes);
        if (bytes.size() >= kReadBytes) record();
    }
    // The remainder, shorter than a full read, still goes out.
    record();
    writer.flush();
    // Buffered data may reach the disk only here, so closing can fail too.
    const bool closed = std::fclose(file) == 0;
    if (writer.failed()) return "\"" + path + "\": " + writer.error();
    if (!closed) return "cannot write \"" + path + "\": " + std::strerror(errno);
    return {};
}

}  // namespace sim
