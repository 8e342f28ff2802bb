// Decoding speed of the live data stream. The stream is eleven minutes of what an acquisition unit
// sends, built with the encoder: 16 analogue inputs (4 at 100 Hz, 12 at 50 Hz), accelerations at
// 100 Hz, GPS position and speed at 10 Hz, four frequency inputs and the RPM input at 50 Hz, the
// time pulse at 1 Hz, a lap beacon pulse every 90 s, a count every 5 s, a variable-length block
// every 10 s, and a burst of line noise every 2 s.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "live/encoder.h"
#include "live/protocol.h"
#include "live/scanner.h"

namespace {

constexpr int kSeconds = 660;

const live::ByteVector& unitStream() {
    static const live::ByteVector stream = [] {
        live::ByteVector out;
        std::mt19937 random(2024);
        std::uniform_int_distribution<int> byte(0, 255);
        for (int tick = 0; tick < kSeconds * 100; ++tick) {  // 10 ms steps
            const double t = tick / 100.0;
            live::EncodeAccelerations(out, 1.2 * std::sin(t / 3.0), 0.6 * std::cos(t / 2.0));
            for (int ch = 0; ch < 16; ++ch) {
                if (ch < 4 || tick % 2 == 0) {
                    live::EncodeAnalogue(out, 20 + ch, 2.5 + 2.0 * std::sin(t + ch));
                }
            }
            if (tick % 2 == 0) {
                for (int input = 14; input <= 17; ++input) {
                    live::EncodeFrequency(out, input, 40.0 + 30.0 * std::sin(t / 5.0 + input));
                }
                live::EncodeFrequency(out, 18, 150.0 + 100.0 * std::sin(t / 7.0));  // RPM input
            }
            if (tick % 10 == 0) {
                live::EncodeGpsPosition(out, -1.0213 + t * 1e-6, 52.0733 + t * 5e-7, 1.8);
                live::EncodeGpsSpeed(out, 30.0 + 15.0 * std::sin(t / 10.0), 0.3);
            }
            if (tick % 100 == 0) live::EncodeFlag(out, 13, (tick / 100) % 2 == 0);
            if (tick % 9000 == 0) live::EncodeFlag(out, 12, true);
            if (tick % 9000 == 10) live::EncodeFlag(out, 12, false);
            if (tick % 500 == 0) live::EncodeCount(out, static_cast<std::uint32_t>(tick));
            if (tick % 1000 == 0) {
                live::ByteVector payload(static_cast<std::size_t>(20 + tick % 80));
                for (auto& b : payload) b = static_cast<std::uint8_t>(byte(random));
                live::EncodeBlock(out, payload);
            }
            if (tick % 200 == 0) {
                for (int k = 1 + tick % 8; k > 0; --k)
                    out.push_back(static_cast<std::uint8_t>(byte(random)));
            }
        }
        return out;
    }();
    return stream;
}

void setRates(benchmark::State& state, std::uint64_t messages) {
    const auto iterations = static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(unitStream().size()));
    state.counters["messages"] =
        benchmark::Counter(static_cast<double>(messages) * iterations, benchmark::Counter::kIsRate);
    state.counters["stream_bytes"] = static_cast<double>(unitStream().size());
    state.counters["stream_messages"] = static_cast<double>(messages);
}

// The scanner, fed in pieces of range(0) bytes (0: the whole stream at once).
void BM_ScannerFeed(benchmark::State& state) {
    const live::ByteSpan stream(unitStream());
    const auto piece =
        state.range(0) == 0 ? stream.size() : static_cast<std::size_t>(state.range(0));
    std::uint64_t messages = 0;
    for (auto _ : state) {
        live::StreamScanner scanner;
        double sum = 0.0;
        auto onMessage = [&](const live::LiveMessage& m, std::uint64_t) { sum += m.Values[0]; };
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            scanner.feed(stream.subspan(at, std::min(piece, stream.size() - at)), onMessage);
        }
        scanner.finish(onMessage);
        benchmark::DoNotOptimize(sum);
        messages = scanner.messageCount();
    }
    setRates(state, messages);
}
BENCHMARK(BM_ScannerFeed)->Arg(64)->Arg(4096)->Arg(0)->Unit(benchmark::kMillisecond);

// The dispatcher alone, called position after position over the whole buffer.
void BM_DecodeLiveMessageLoop(benchmark::State& state) {
    const live::ByteSpan stream(unitStream());
    std::uint64_t messages = 0;
    for (auto _ : state) {
        messages = 0;
        double sum = 0.0;
        for (std::int32_t pos = 0; pos < static_cast<std::int32_t>(stream.size());) {
            const live::LiveMessage m = live::DecodeLiveMessage(stream, pos);
            if (m.TypeCode >= 0) {
                ++messages;
                sum += m.Values[0];
            }
            pos += m.Length;
        }
        benchmark::DoNotOptimize(sum);
    }
    setRates(state, messages);
}
BENCHMARK(BM_DecodeLiveMessageLoop)->Unit(benchmark::kMillisecond);

// The floor: one pass that only adds up the same bytes.
void BM_SumBytes(benchmark::State& state) {
    const live::ByteVector& stream = unitStream();
    live::StreamScanner counter;
    counter.feed(stream, [](const live::LiveMessage&, std::uint64_t) {});
    counter.finish([](const live::LiveMessage&, std::uint64_t) {});
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (const std::uint8_t b : stream) sum += b;
        benchmark::DoNotOptimize(sum);
    }
    setRates(state, counter.messageCount());
}
BENCHMARK(BM_SumBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
