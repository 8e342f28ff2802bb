// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding speed of the live data stream. The stream is eleven minutes of what an acquisition unit
// sends, built with the encoder: 16 analogue inputs (4 at 100 Hz, 12 at 50 Hz), accelerations at
// 100 Hz, GPS position and speed at 10 Hz, four frequency inputs and the RPM input at 50 Hz, the
// time pulse at 1 Hz, a lap beacon pulse every 90 s, a count every 5 s, a variable-length block
// every 10 s, and a burst of line noise every 2 s. A second stream is noise only (random bytes).
//
// Besides the benchmarks, modes for bench/scanner_speed.sh (against md5sum) and
// bench/decode_speed.sh (against ketra2-decode):
//   bench_live_decode --write-stream FILE [COPIES]   the unit's stream COPIES times (1) to FILE
//   bench_live_decode --scan-file FILE               scans FILE in 64 KiB reads, prints the counts
//   bench_live_decode --scan-file-previous FILE      the same with the scanner's previous path
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

const live::ByteVector& noiseStream() {
    static const live::ByteVector stream = [] {
        live::ByteVector out(unitStream().size());
        std::mt19937 random(7);
        for (auto& b : out) b = static_cast<std::uint8_t>(random());
        return out;
    }();
    return stream;
}

// What the benchmarks do with each message: keep it as the latest of its type (every value, its
// length and offset), as the monitor keeps the latest value of each quantity, so that every field
// must be produced.
struct KeepLatest {
    struct Slot {
        std::array<double, live::kMaxValues> values{};
        std::uint64_t offset = 0;
        std::int32_t length = 0;
    };
    std::array<Slot, 256> slots{};

    void operator()(const live::LiveMessage& m, std::uint64_t offset) {
        Slot& slot = slots[static_cast<std::size_t>(m.TypeCode) & 0xFFU];
        for (std::size_t k = 0; k < slot.values.size(); ++k) slot.values[k] = m.Values[k];
        slot.offset = offset;
        slot.length = m.Length;
    }
    // The sum of the kept values and offsets: the same for any two scans that agree.
    [[nodiscard]] double total() const {
        double sum = 0.0;
        for (const Slot& slot : slots) {
            for (const double v : slot.values) sum += v;
            sum += static_cast<double>(slot.offset) + slot.length;
        }
        return sum;
    }
};

std::uint64_t messagesIn(live::ByteSpan stream) {
    live::StreamScanner counter;
    counter.feed(stream, [](const live::LiveMessage&, std::uint64_t) {});
    counter.finish([](const live::LiveMessage&, std::uint64_t) {});
    return counter.messageCount();
}

void setRates(benchmark::State& state, live::ByteSpan stream, std::uint64_t messages) {
    const auto iterations = static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
    state.counters["messages"] =
        benchmark::Counter(static_cast<double>(messages) * iterations, benchmark::Counter::kIsRate);
    state.counters["stream_bytes"] = static_cast<double>(stream.size());
    state.counters["stream_messages"] = static_cast<double>(messages);
}

// range(1): 0 the unit's stream, 1 noise only.
live::ByteSpan streamOf(const benchmark::State& state) {
    return state.range(1) == 0 ? live::ByteSpan(unitStream()) : live::ByteSpan(noiseStream());
}

// The scanner, fed in pieces of range(0) bytes (0: the whole stream at once).
void BM_ScannerFeed(benchmark::State& state) {
    const live::ByteSpan stream = streamOf(state);
    const auto piece =
        state.range(0) == 0 ? stream.size() : static_cast<std::size_t>(state.range(0));
    std::uint64_t messages = 0;
    for (auto _ : state) {
        live::StreamScanner scanner;
        KeepLatest keep;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            scanner.feed(stream.subspan(at, std::min(piece, stream.size() - at)), keep);
        }
        scanner.finish(keep);
        benchmark::DoNotOptimize(keep.slots.data());
        benchmark::ClobberMemory();
        messages = scanner.messageCount();
    }
    setRates(state, stream, messages);
}
BENCHMARK(BM_ScannerFeed)
    ->Args({64, 0})
    ->Args({4096, 0})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);

// The scanner over the whole stream, its messages as views whose values are not decoded: counts
// by type, as `ketra2-decode --summary` does.
void BM_ScannerViews(benchmark::State& state) {
    const live::ByteSpan stream(unitStream());
    std::uint64_t messages = 0;
    for (auto _ : state) {
        live::StreamScanner scanner;
        std::array<std::uint64_t, 256> counts{};
        auto count = [&](const live::fast::MessageView& view, std::uint64_t) {
            ++counts[static_cast<std::size_t>(view.typeCode())];
        };
        scanner.feedViews(stream, count);
        scanner.finishViews(count);
        benchmark::DoNotOptimize(counts.data());
        benchmark::ClobberMemory();
        messages = scanner.messageCount();
    }
    setRates(state, stream, messages);
}
BENCHMARK(BM_ScannerViews)->Unit(benchmark::kMillisecond);

// The scanner over the whole stream with the consumer these benchmarks had before: a running sum
// of the first values only.
void BM_ScannerFeedRunningSum(benchmark::State& state) {
    const live::ByteSpan stream(unitStream());
    std::uint64_t messages = 0;
    for (auto _ : state) {
        live::StreamScanner scanner;
        double sum = 0.0;
        auto onMessage = [&](const live::LiveMessage& m, std::uint64_t) { sum += m.Values[0]; };
        scanner.feed(stream, onMessage);
        scanner.finish(onMessage);
        benchmark::DoNotOptimize(sum);
        messages = scanner.messageCount();
    }
    setRates(state, stream, messages);
}
BENCHMARK(BM_ScannerFeedRunningSum)->Unit(benchmark::kMillisecond);

// The scanner's earlier inner loop, as a baseline: at every position the dispatcher over a
// subspan of the longest message's length, the message returned by value.
void BM_ScannerPreviousPath(benchmark::State& state) {
    const live::ByteSpan stream = streamOf(state);
    constexpr auto kWindow = static_cast<std::size_t>(live::kMaxMessageLength);
    std::uint64_t messages = 0;
    for (auto _ : state) {
        messages = 0;
        KeepLatest keep;
        for (std::size_t i = 0; i + kWindow <= stream.size();) {
            const live::LiveMessage m = live::DecodeLiveMessage(stream.subspan(i, kWindow), 0);
            if (m.TypeCode >= 0) {
                ++messages;
                keep(m, i);
            }
            i += static_cast<std::size_t>(m.Length);
        }
        benchmark::DoNotOptimize(keep.slots.data());
        benchmark::ClobberMemory();
    }
    setRates(state, stream, messages);
}
BENCHMARK(BM_ScannerPreviousPath)->Args({0, 0})->Args({0, 1})->Unit(benchmark::kMillisecond);

// The dispatcher alone, called position after position over the whole buffer.
void BM_DecodeLiveMessageLoop(benchmark::State& state) {
    const live::ByteSpan stream(unitStream());
    std::uint64_t messages = 0;
    for (auto _ : state) {
        messages = 0;
        KeepLatest keep;
        for (std::int32_t pos = 0; pos < static_cast<std::int32_t>(stream.size());) {
            const live::LiveMessage m = live::DecodeLiveMessage(stream, pos);
            if (m.TypeCode >= 0) {
                ++messages;
                keep(m, static_cast<std::uint64_t>(pos));
            }
            pos += m.Length;
        }
        benchmark::DoNotOptimize(keep.slots.data());
        benchmark::ClobberMemory();
    }
    setRates(state, stream, messages);
}
BENCHMARK(BM_DecodeLiveMessageLoop)->Unit(benchmark::kMillisecond);

// The floor: one pass that only adds up the same bytes, one at a time.
void BM_SumBytes(benchmark::State& state) {
    const live::ByteSpan stream(unitStream());
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (const std::uint8_t b : stream) sum += b;
        benchmark::DoNotOptimize(sum);
    }
    setRates(state, stream, messagesIn(stream));
}
BENCHMARK(BM_SumBytes)->Unit(benchmark::kMillisecond);

// The same plain loop as the compiler vectorises it at -O2: gcc's cheap cost model vectorises
// only loops whose trip count is known, so the bytes go in blocks of 256, each block's loop
// widened to the 64-bit total by the compiler (about 3x the time of the psadbw sum below).
std::uint64_t sumPlainBlocks(live::ByteSpan stream) {
    constexpr std::size_t kBlock = 256;
    const std::uint8_t* const p = stream.data();
    const std::size_t n = stream.size();
    std::uint64_t sum = 0;
    std::size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        std::uint64_t block = 0;
        for (std::size_t k = 0; k < kBlock; ++k) block += p[i + k];
        sum += block;
    }
    for (; i < n; ++i) sum += p[i];
    return sum;
}

void BM_SumBytesCompilerVectorised(benchmark::State& state) {
    const live::ByteSpan stream(unitStream());
    for (auto _ : state) {
        std::uint64_t sum = sumPlainBlocks(stream);
        benchmark::DoNotOptimize(sum);
    }
    setRates(state, stream, messagesIn(stream));
}
BENCHMARK(BM_SumBytesCompilerVectorised)->Unit(benchmark::kMillisecond);

// Sum of the bytes, 16 at a time (SSE2 sums of absolute differences; 8 at a time elsewhere).
std::uint64_t sumVectorised(live::ByteSpan stream) {
    const std::uint8_t* p = stream.data();
    const std::uint8_t* const end = p + stream.size();
    std::uint64_t sum = 0;
#if defined(__SSE2__)
    __m128i total = _mm_setzero_si128();
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        total = _mm_add_epi64(total, _mm_sad_epu8(bytes, _mm_setzero_si128()));
    }
    sum = static_cast<std::uint64_t>(_mm_cvtsi128_si64(total)) +
          static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
#else
    constexpr std::uint64_t kLow = 0x00FF00FF00FF00FFULL;
    for (; end - p >= 8; p += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, 8);
        const std::uint64_t lanes = (word & kLow) + ((word >> 8U) & kLow);
        sum += (lanes * 0x0001000100010001ULL) >> 48U;
    }
#endif
    for (; p < end; ++p) sum += *p;
    return sum;
}

// The baseline the scanner's speed is given against: the same bytes summed by vector.
void BM_SumBytesVectorised(benchmark::State& state) {
    const live::ByteSpan stream(unitStream());
    for (auto _ : state) {
        std::uint64_t sum = sumVectorised(stream);
        benchmark::DoNotOptimize(sum);
    }
    setRates(state, stream, messagesIn(stream));
}
BENCHMARK(BM_SumBytesVectorised)->Unit(benchmark::kMillisecond);

int writeStream(const char* path, long copies) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "bench_live_decode: cannot write %s\n", path);
        return 2;
    }
    const live::ByteVector& stream = unitStream();
    bool ok = true;
    for (long k = 0; k < copies && ok; ++k) {
        ok = std::fwrite(stream.data(), 1, stream.size(), file) == stream.size();
    }
    ok = std::fclose(file) == 0 && ok;
    if (!ok) std::fprintf(stderr, "bench_live_decode: writing %s failed\n", path);
    return ok ? 0 : 2;
}

int scanFile(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "bench_live_decode: cannot read %s\n", path);
        return 2;
    }
    live::StreamScanner scanner;
    KeepLatest keep;
    std::vector<std::uint8_t> buffer(std::size_t{1} << 16U);
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
        if (got == 0) break;
        scanner.feed(live::ByteSpan(buffer.data(), got), keep);
    }
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    scanner.finish(keep);
    std::printf("%llu messages, %llu bytes skipped, latest of each type %.17g\n",
                static_cast<unsigned long long>(scanner.messageCount()),
                static_cast<unsigned long long>(scanner.skippedBytes()), keep.total());
    return ok ? 0 : 2;
}

// The scanner's previous path over FILE in 64 KiB reads: DecodeLiveMessage over a window of the
// longest message's length at every position; the last bytes of a read wait for the next one.
int scanFilePrevious(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "bench_live_decode: cannot read %s\n", path);
        return 2;
    }
    constexpr auto kWindow = static_cast<std::size_t>(live::kMaxMessageLength);
    constexpr std::size_t kRead = std::size_t{1} << 16U;
    std::vector<std::uint8_t> buffer(kWindow + kRead);
    std::size_t have = 0;  // bytes in buffer, from position 0
    std::uint64_t messages = 0;
    std::uint64_t skipped = 0;
    std::uint64_t consumed = 0;  // stream offset of buffer[0]
    KeepLatest keep;
    const auto step = [&](live::ByteSpan bytes, std::size_t at) {
        const live::LiveMessage m = live::DecodeLiveMessage(bytes, static_cast<std::int32_t>(at));
        if (m.TypeCode >= 0) {
            ++messages;
            keep(m, consumed + static_cast<std::uint64_t>(bytes.data() - buffer.data()) + at);
        } else {
            ++skipped;
        }
        return static_cast<std::size_t>(m.Length);
    };
    for (;;) {
        const std::size_t got = std::fread(buffer.data() + have, 1, kRead, file);
        if (got == 0) break;
        have += got;
        const live::ByteSpan bytes(buffer.data(), have);
        std::size_t i = 0;
        while (i + kWindow <= have) i += step(bytes.subspan(i, kWindow), 0);
        std::memmove(buffer.data(), buffer.data() + i, have - i);
        have -= i;
        consumed += i;
    }
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    const live::ByteSpan rest(buffer.data(), have);
    for (std::size_t i = 0; i < have;) i += step(rest, i);
    std::printf("%llu messages, %llu bytes skipped, latest of each type %.17g\n",
                static_cast<unsigned long long>(messages), static_cast<unsigned long long>(skipped),
                keep.total());
    return ok ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "--write-stream" && argc >= 3) {
        return writeStream(argv[2], argc >= 4 ? std::strtol(argv[3], nullptr, 10) : 1);
    }
    if (mode == "--scan-file" && argc == 3) return scanFile(argv[2]);
    if (mode == "--scan-file-previous" && argc == 3) return scanFilePrevious(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 64;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
