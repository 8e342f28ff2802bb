// SPDX-License-Identifier: GPL-3.0-or-later
// How well the plausibility rules tell false messages from real ones: for each seed and noise
// rate, the simulated unit's stream (115200 bit/s) is damaged as `ketra2-sim --noise` does and
// decoded as a session. Noise only changes bytes, never their number, so a message found at an
// offset is real when the clean stream of the same seed sent those very bytes there, and false
// otherwise. Prints false messages found and the share rejected (and, as share*, the share
// without the "silent" ones: a false lap beacon or time pulse stating the real state changes
// nothing), real samples rejected (on the
// clean stream and under noise), and the laps against the clean run's: count and the largest
// difference of a lap time; then the same per rate over all seeds.
//
//   bench_session_plausibility [seconds] [first seed] [last seed] [rate ...]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "live/messagetypes.h"
#include "live/scanner.h"
#include "session/session.h"
#include "sim/generator.h"
#include "sim/noiseinjector.h"

namespace {

session::Session load(const live::ByteVector& bytes, bool keep) {
    session::SessionBuilder builder(bytes.size());
    builder.keepImplausible(keep);
    builder.feed(bytes);
    return builder.finish(115200);
}

bool storesTimes(int type) {
    return type != live::code(live::MessageType::Count) &&
           type != live::code(live::MessageType::Block);
}

struct Judged {
    std::uint64_t falseFound = 0;     // false messages of types with values
    std::uint64_t falseRejected = 0;  // of those, rejected
    std::uint64_t realRejected = 0;   // real messages rejected
    std::uint64_t silentFound = 0;    // false states equal to the real state: they change nothing
    std::uint64_t silentRejected = 0;
    std::uint64_t falseByType[session::kTypeCodes] = {};
    std::uint64_t passedByType[session::kTypeCodes] = {};
};

Judged judge(const live::ByteVector& clean, const std::vector<std::uint64_t>& sentOffsets,
             const live::ByteVector& noisy) {
    Judged j;
    const session::Session all = load(noisy, true);
    std::set<std::pair<int, double>> rejected;
    for (const session::RejectedSample& r : all.rejected()) rejected.insert({r.typeCode, r.time});
    std::vector<std::size_t> seen(session::kTypeCodes, 0);
    std::vector<double> state(session::kTypeCodes, 0.0);  // last real state of a flag type
    // The times of each type's samples, from the session's series of a quantity of that type.
    std::vector<columns::TimeColumn> times(session::kTypeCodes);
    for (const live::QuantityInfo& info : live::Quantities()) {
        times[static_cast<std::size_t>(info.typeCode)] = all.series(info.quantity).time;
    }
    live::StreamScanner scanner;
    const auto onMessage = [&](const live::LiveMessage& m, std::uint64_t offset) {
        const bool real =
            std::binary_search(sentOffsets.begin(), sentOffsets.end(), offset) &&
            std::memcmp(&clean[offset], &noisy[offset], static_cast<std::size_t>(m.Length)) == 0;
        if (!storesTimes(m.TypeCode)) return;
        const auto t = static_cast<std::size_t>(m.TypeCode);
        const double time = times[t][seen[t]++];
        const bool out = rejected.count({m.TypeCode, time}) > 0;
        const bool flag = m.TypeCode == live::code(live::MessageType::LapBeacon) ||
                          m.TypeCode == live::code(live::MessageType::TimePulse);
        if (flag && real) state[t] = m.Values[0];
        if (!real && flag && m.Values[0] == state[t]) {
            ++j.silentFound;
            if (out) ++j.silentRejected;
        }
        if (!real) {
            ++j.falseFound;
            ++j.falseByType[t];
            if (out) {
                ++j.falseRejected;
            } else {
                ++j.passedByType[t];
            }
        } else if (out) {
            ++j.realRejected;
            std::fprintf(stderr, "real %s rejected at %.3f s\n",
                         live::FindMessageType(m.TypeCode)->name.data(), time);
        }
    };
    scanner.feed(noisy, onMessage);
    scanner.finish(onMessage);
    return j;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1200.0;
    const int firstSeed = argc > 2 ? std::atoi(argv[2]) : 1;
    const int lastSeed = argc > 3 ? std::atoi(argv[3]) : 5;
    std::vector<double> rates;
    for (int a = 4; a < argc; ++a) rates.push_back(std::atof(argv[a]));
    if (rates.empty()) rates = {0.0001, 0.001, 0.01, 0.02};

    std::printf("%4s %8s %10s %8s %8s %9s %8s %9s %8s %6s %12s\n", "seed", "noise", "clean rej",
                "false", "rejected", "share", "silent", "share*", "real rej", "laps",
                "lap diff ms");
    std::uint64_t passedByType[session::kTypeCodes] = {};
    // Per rate: seeds with the clean run's lap count, and of those within 5 ms and 20 ms.
    std::vector<int> sameLaps(rates.size()), within5(rates.size()), within20(rates.size());
    std::vector<double> worstOfRate(rates.size());
    // Per rate, over all seeds: false messages, rejected, silent, silent rejected, real rejected.
    std::vector<Judged> ofRate(rates.size());
    std::uint64_t cleanRejected = 0;
    for (int seed = firstSeed; seed <= lastSeed; ++seed) {
        live::ByteVector clean;
        std::vector<std::uint64_t> sentOffsets;
        sim::Generator generator(static_cast<std::uint64_t>(seed), 115200);
        while (static_cast<double>(generator.nextDue()) < seconds * 1e6) {
            sentOffsets.push_back(clean.size());
            generator.next(clean);
        }
        const session::Session reference = load(clean, false);
        cleanRejected += reference.stats().totalRejected;
        for (const session::RejectedSample& r : reference.rejected()) {
            std::fprintf(stderr, "clean run, seed %d: %s rejected (%s) at %.3f s: %g %g %g\n", seed,
                         live::FindMessageType(r.typeCode)->name.data(),
                         session::RejectionName(r.why).data(), r.time, r.values[0], r.values[1],
                         r.values[2]);
        }
        for (std::size_t r = 0; r < rates.size(); ++r) {
            const double rate = rates[r];
            live::ByteVector noisy = clean;
            sim::NoiseInjector noise(rate, static_cast<std::uint64_t>(seed));
            noise.damage(noisy);
            const Judged j = judge(clean, sentOffsets, noisy);
            const session::Session s = load(noisy, false);
            double worst = 0.0;
            const bool sameCount = s.laps().size() == reference.laps().size();
            if (sameCount) {
                for (std::size_t k = 0; k < s.laps().size(); ++k) {
                    worst = std::max(
                        worst, std::fabs(s.laps()[k].duration - reference.laps()[k].duration));
                }
            }
            if (sameCount) {
                ++sameLaps[r];
                within5[r] += worst <= 0.005 ? 1 : 0;
                within20[r] += worst <= 0.020 ? 1 : 0;
                worstOfRate[r] = std::max(worstOfRate[r], worst);
            }
            ofRate[r].falseFound += j.falseFound;
            ofRate[r].falseRejected += j.falseRejected;
            ofRate[r].silentFound += j.silentFound;
            ofRate[r].silentRejected += j.silentRejected;
            ofRate[r].realRejected += j.realRejected;
            const std::uint64_t loud = j.falseFound - j.silentFound;
            const std::uint64_t loudRejected = j.falseRejected - j.silentRejected;
            const auto share = [](std::uint64_t part, std::uint64_t whole) {
                return whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole)
                                 : 100.0;
            };
            std::printf(
                "%4d %8.4f %10llu %8llu %8llu %8.2f%% %8llu %8.2f%% %8llu %3zu/%-3zu %12s\n", seed,
                rate, static_cast<unsigned long long>(reference.stats().totalRejected),
                static_cast<unsigned long long>(j.falseFound),
                static_cast<unsigned long long>(j.falseRejected),
                share(j.falseRejected, j.falseFound),
                static_cast<unsigned long long>(j.silentFound), share(loudRejected, loud),
                static_cast<unsigned long long>(j.realRejected), s.laps().size(),
                reference.laps().size(),
                sameCount ? std::to_string(worst * 1e3).substr(0, 8).c_str() : "-");
            for (int t = 0; t < session::kTypeCodes; ++t) passedByType[t] += j.passedByType[t];
        }
    }
    std::printf("false messages accepted, by type:");
    for (int t = 0; t < session::kTypeCodes; ++t) {
        if (passedByType[t] > 0) {
            std::printf(" %s %llu,", live::FindMessageType(t)->name.data(),
                        static_cast<unsigned long long>(passedByType[t]));
        }
    }
    std::printf("\n");
    const int seeds = lastSeed - firstSeed + 1;
    std::printf("real samples rejected on the clean runs: %llu\n",
                static_cast<unsigned long long>(cleanRejected));
    for (std::size_t r = 0; r < rates.size(); ++r) {
        const Judged& j = ofRate[r];
        const std::uint64_t loud = j.falseFound - j.silentFound;
        const std::uint64_t loudRejected = j.falseRejected - j.silentRejected;
        std::printf(
            "noise %.4f: %llu false messages, %llu rejected (%.1f %%), %llu silent; rejected of "
            "the others %llu of %llu (%.1f %%); real samples rejected %llu\n",
            rates[r], static_cast<unsigned long long>(j.falseFound),
            static_cast<unsigned long long>(j.falseRejected),
            j.falseFound > 0
                ? 100.0 * static_cast<double>(j.falseRejected) / static_cast<double>(j.falseFound)
                : 100.0,
            static_cast<unsigned long long>(j.silentFound),
            static_cast<unsigned long long>(loudRejected), static_cast<unsigned long long>(loud),
            loud > 0 ? 100.0 * static_cast<double>(loudRejected) / static_cast<double>(loud)
                     : 100.0,
            static_cast<unsigned long long>(j.realRejected));
    }
    for (std::size_t r = 0; r < rates.size(); ++r) {
        std::printf(
            "noise %.4f: lap count as clean on %d of %d seeds; every lap within 5 ms on %d, "
            "within 20 ms on %d; largest lap time difference %.1f ms\n",
            rates[r], sameLaps[r], seeds, within5[r], within20[r], worstOfRate[r] * 1e3);
    }
    return 0;
}
