// SPDX-License-Identifier: GPL-3.0-or-later
// What line noise costs a decoded session: ten minutes of the simulated unit (seed 1, 115200
// bit/s), each byte damaged with a given probability as `ketra2-sim --noise` does, decoded as a
// session and compared with what was sent. Prints, per noise rate: messages damaged on the line,
// undamaged messages lost (cut by the resynchronisation after a damaged byte), false messages
// accepted (damaged bytes that still pass the 8-bit checksum), and how far the session times of
// the undamaged messages moved from those of the clean stream.
//
//   bench_session_noise [seconds]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "live/messagetypes.h"
#include "live/scanner.h"
#include "session/timebase.h"
#include "sim/generator.h"
#include "sim/noiseinjector.h"

namespace {

struct Sent {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    bool damaged = false;
};

struct Found {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
};

struct Decoded {
    std::vector<Found> found;
    std::uint64_t skipped = 0;
    std::vector<std::uint64_t> pulseEdges;  // the session's clock, as the session finds it
};

Decoded decode(const live::ByteVector& bytes) {
    Decoded d;
    live::StreamScanner scanner;
    double pulse = 0.0;
    const auto onMessage = [&](const live::LiveMessage& m, std::uint64_t offset) {
        d.found.push_back({offset, static_cast<std::uint32_t>(m.Length)});
        if (m.TypeCode == live::code(live::MessageType::TimePulse)) {
            if (m.Values[0] == 1.0 && pulse == 0.0) d.pulseEdges.push_back(offset);
            pulse = m.Values[0];
        }
    };
    scanner.feed(bytes, onMessage);
    scanner.finish(onMessage);
    d.skipped = scanner.skippedBytes();
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 600.0;
    live::ByteVector clean;
    std::vector<Sent> sent;
    sim::Generator generator(1, 115200);
    while (static_cast<double>(generator.nextDue()) < seconds * 1e6) {
        const std::size_t before = clean.size();
        generator.next(clean);
        sent.push_back({before, static_cast<std::uint32_t>(clean.size() - before), false});
    }
    const Decoded reference = decode(clean);
    const session::TimeBase cleanClock = session::MakeTimeBase(reference.pulseEdges, {}, 115200);
    const double cleanStart = cleanClock.seconds(reference.found.front().offset);
    std::printf("%.0f s of the simulated unit: %zu messages, %zu bytes\n", seconds, sent.size(),
                clean.size());
    std::printf("%-8s %10s %10s %10s %10s %10s %12s\n", "noise", "damaged", "undamaged", "lost",
                "false", "skipped", "time moved");

    for (const double rate : {0.0001, 0.001, 0.01}) {
        live::ByteVector noisy = clean;
        sim::NoiseInjector noise(rate, 1);
        noise.damage(noisy);
        std::uint64_t damaged = 0;
        for (Sent& s : sent) {
            s.damaged =
                !std::equal(clean.begin() + static_cast<std::ptrdiff_t>(s.offset),
                            clean.begin() + static_cast<std::ptrdiff_t>(s.offset + s.length),
                            noisy.begin() + static_cast<std::ptrdiff_t>(s.offset));
            damaged += s.damaged ? 1 : 0;
        }
        const Decoded decoded = decode(noisy);
        const std::vector<Found>& found = decoded.found;
        const session::TimeBase clock = session::MakeTimeBase(decoded.pulseEdges, {}, 115200);
        const double start = clock.seconds(found.front().offset);
        double moved = 0.0;  // seconds: how far an undamaged message's session time moved
        // Both lists are in offset order: walk them together.
        std::uint64_t lost = 0;
        std::uint64_t accepted = 0;  // undamaged messages found whole
        std::size_t j = 0;
        for (const Sent& s : sent) {
            while (j < found.size() && found[j].offset < s.offset) ++j;
            const bool hit =
                j < found.size() && found[j].offset == s.offset && found[j].length == s.length;
            if (s.damaged) continue;
            if (!hit) {
                ++lost;
                continue;
            }
            ++accepted;
            const double t = clock.seconds(s.offset) - start;
            moved = std::max(moved, std::abs(t - (cleanClock.seconds(s.offset) - cleanStart)));
        }
        const std::uint64_t falseMessages = found.size() - accepted;

        std::printf("%-8g %10llu %10llu %10llu %10llu %10llu %9.1f ms\n", rate,
                    static_cast<unsigned long long>(damaged),
                    static_cast<unsigned long long>(sent.size() - damaged),
                    static_cast<unsigned long long>(lost),
                    static_cast<unsigned long long>(falseMessages),
                    static_cast<unsigned long long>(decoded.skipped), moved * 1e3);
    }
    return 0;
}
