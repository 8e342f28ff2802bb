// SPDX-License-Identifier: GPL-3.0-or-later
// Arbitrary bytes as a capture file or a raw stream. The first input byte says how many of the
// following bytes are piece sizes (up to 15, used in turn); the rest is the file. Checks,
// aborting on a mismatch:
// - the capture reader fed whole and fed in those pieces gives the same records (times and
//   bytes), the same status, format and header;
// - the session built from the whole file and from the pieces is the same; its times are finite
//   and sorted, each series within 0 and the duration; its laps finite;
// - the summary of the same bytes agrees with the session (messages, bytes, time source,
//   duration, stretches cut, the samples the plausibility rules reject);
// - the wide table at 50 rows a second (three columns) has at most (samples + 1) * (50 + 2) rows:
// rows only
//   within a second after a value, and one row for each gap.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "session/capture.h"
#include "session/export.h"
#include "session/session.h"
#include "session/streamsummary.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "session_capture_fuzz: %s\n", what);
        std::abort();
    }
}

struct Reading {
    std::vector<std::int64_t> times;  // per record; raw pieces are joined
    std::vector<std::uint8_t> bytes;
    session::ReadStatus status = session::ReadStatus::Ok;
    session::CaptureInfo info;
    std::uint64_t offset = 0;
};

template <typename Feed>
Reading read(Feed&& feed) {
    Reading r;
    session::CaptureParser parser;
    const auto onRecord = [&r](std::int64_t micros, session::ByteSpan bytes) {
        check(micros >= -1, "a negative read time");
        if (micros >= 0 || r.times.empty() || r.times.back() >= 0) r.times.push_back(micros);
        r.bytes.insert(r.bytes.end(), bytes.begin(), bytes.end());
    };
    feed([&](session::ByteSpan piece) { parser.feed(piece, onRecord); });
    r.status = parser.finish(onRecord);
    r.info = parser.info();
    r.offset = parser.fileOffset();
    return r;
}

// Counts the text of a table; refuses past a limit so that a runaway table ends.
class CountingSink final : public session::TextSink {
  public:
    bool write(std::string_view text) override {
        m_bytes += text.size();
        return m_bytes < (std::size_t{64} << 20);
    }
    [[nodiscard]] std::string errorText() const override { return "too much"; }

  private:
    std::size_t m_bytes = 0;
};

void checkSession(const session::Session& s) {
    const double duration = s.duration();
    check(std::isfinite(duration) && duration >= 0.0, "a duration not finite or negative");
    for (const live::QuantityInfo& info : live::Quantities()) {
        const session::SeriesView series = s.series(info.quantity);
        double last = 0.0;
        for (std::size_t i = 0; i < series.size(); ++i) {
            const double t = series.time[i];
            check(std::isfinite(t), "a time not finite");
            check(t >= last - 1e-9 * std::max(1.0, std::fabs(t)), "times not sorted");
            check(t >= -1e-9 && t <= duration + 1e-6, "a time outside the session");
            last = t;
        }
    }
    for (const session::Lap& lap : s.laps()) {
        check(std::isfinite(lap.start) && std::isfinite(lap.duration) && lap.duration >= 0.0,
              "a lap not finite");
    }
}

bool sameSession(const session::Session& a, const session::Session& b) {
    if (a.duration() != b.duration() || a.stats().totalMessages != b.stats().totalMessages ||
        a.stats().streamBytes != b.stats().streamBytes ||
        a.stats().bytesSkipped != b.stats().bytesSkipped || a.timeSource() != b.timeSource()) {
        return false;
    }
    for (const live::QuantityInfo& info : live::Quantities()) {
        const auto x = a.series(info.quantity);
        const auto y = b.series(info.quantity);
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (x.time[i] != y.time[i]) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t pieceCount = std::min<std::size_t>(data[0] & 0x0F, size - 1);
    std::vector<std::size_t> pieces;
    for (std::size_t k = 0; k < pieceCount; ++k) pieces.push_back(1 + data[1 + k]);
    const session::ByteSpan file(data + 1 + pieceCount, size - 1 - pieceCount);
    const auto inPieces = [&](auto&& take) {
        std::size_t at = 0;
        for (std::size_t k = 0; at < file.size(); ++k) {
            const std::size_t n = pieces.empty()
                                      ? file.size()
                                      : std::min(pieces[k % pieces.size()], file.size() - at);
            take(file.subspan(at, n));
            at += n;
        }
    };

    // The reader, whole and in pieces.
    const Reading whole = read([&](auto&& take) { take(file); });
    const Reading cut = read(inPieces);
    check(whole.bytes == cut.bytes, "the pieces gave other bytes");
    check(whole.status == cut.status && whole.offset == cut.offset, "the pieces gave another end");
    check(whole.info.format == cut.info.format && whole.info.version == cut.info.version &&
              whole.info.header.bitsPerSecond == cut.info.header.bitsPerSecond &&
              whole.info.header.device == cut.info.header.device,
          "the pieces gave another header");
    if (whole.info.format == session::CaptureFormat::Capture) {
        check(whole.times == cut.times, "the pieces gave other read times");
    }

    // The session, whole and in pieces.
    session::SessionBuilder wholeBuilder(file.size());
    wholeBuilder.feed(file);
    const session::Session s = wholeBuilder.finish();
    session::SessionBuilder pieceBuilder;
    inPieces([&](session::ByteSpan piece) { pieceBuilder.feed(piece); });
    const session::Session t = pieceBuilder.finish();
    check(sameSession(s, t), "the pieces gave another session");
    checkSession(s);

    // The summary of the same bytes.
    session::StreamSummary summary;
    session::CaptureParser parser;
    const auto onRecord = [&](std::int64_t micros, session::ByteSpan bytes) {
        summary.feed(micros, bytes, parser.info().header.bitsPerSecond);
    };
    parser.feed(file, onRecord);
    parser.finish(onRecord);
    summary.finish(parser.info().header.bitsPerSecond);
    check(summary.messages() == s.stats().totalMessages, "the summary counts other messages");
    check(summary.streamBytes() == s.stats().streamBytes, "the summary counts other bytes");
    check(summary.timeSource() == s.timeSource(), "the summary has another time source");
    check(summary.stretchesCut() == s.stretchesCut(), "the summary cut other stretches");
    check(summary.rejections().rejected() == s.stats().rejected &&
              summary.rejections().total() == s.stats().totalRejected,
          "the summary counts other rejected samples");
    if (s.stats().totalMessages >= 2) {
        check(std::fabs(summary.durationSeconds() - s.duration()) <=
                  1e-9 * std::max(1.0, s.duration()),
              "the summary has another duration");
    }

    // The wide table, bounded by the values (three columns: the rows, not their width, matter).
    const std::vector<live::Quantity> columns = {live::Quantity::Speed, live::Quantity::Channel1,
                                                 live::Quantity::TimePulse};
    std::uint64_t samples = 0;
    for (const live::Quantity quantity : columns) samples += s.series(quantity).size();
    CountingSink sink;
    session::WideOptions options;
    options.columns = columns;
    const session::ExportResult table = session::WriteWideCsv(s, options, sink);
    check(table.ok, "the wide table was not written (more than 64 MiB?)");
    check(table.rows <= (samples + 1) * (50 + 2), "more rows than the values allow");
    return 0;
}
