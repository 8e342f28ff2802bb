// SPDX-License-Identifier: GPL-3.0-or-later
#include "live_ui/statusline.h"

#include "live/messagetypes.h"

#include <QResizeEvent>

#include <cmath>
#include <cstdio>

namespace monitor {

// Counts what the line brings and turns the figures into the two lines of text that the label
// shows. Each read goes through the scanner, whose messages reach the lap clock and the
// plausibility judge; the running totals then enter a ring of samples, from which the rates are
// taken. The time of the previous read must stay in place until the scan is over, because messages
// are timed between it and the current one. The text functions keep no state, and the label keeps
// the full text apart from the shortened one it draws.
void LinkMeter::feed(live::ByteSpan bytes, double seconds) {
    const std::uint64_t messagesBefore = m_scanner.messageCount();
    const std::uint64_t first = m_bytes;
    const std::uint64_t end = m_bytes + bytes.size();
    m_scanner.feed(bytes, [&](const live::LiveMessage& message, std::uint64_t offset) {
        m_laps.message(message, offset);
        m_judge.add(message,
                    session::MessageTime(m_lastRead, seconds, first, end,
                                         offset + static_cast<std::uint64_t>(message.Length)));
    });
    m_judge.expire(seconds);
    m_lastRead = seconds;
    m_bytes += bytes.size();
    // The offset given is that of the last byte read, so an empty read has none to give; before
    // the first byte the subtraction would wrap around.
    if (!bytes.empty()) m_laps.read(m_bytes - 1, seconds);
    if (m_scanner.messageCount() != messagesBefore) m_lastMessageAt = seconds;
    m_samples[m_next] = {seconds, m_bytes, m_scanner.messageCount()};
    m_next = (m_next + 1) % kSamples;
    m_sampleCount = std::min(m_sampleCount + 1, kSamples);
}

// The scanner is finished first, since that can still hand messages to the lap clock and the
// judge. Byte and message totals carry on across the break. Before the first read the stored time
// is -1, which is raised to 0 here.
void LinkMeter::restartStream() {
    m_scanner.finish([&](const live::LiveMessage& message, std::uint64_t offset) {
        m_laps.message(message, offset);
        m_judge.add(message, std::max(m_lastRead, 0.0));
    });
    m_judge.finish();
    m_laps.restartStream();
}

double LinkMeter::rate(double seconds, bool ofMessages) const {
    if (m_sampleCount == 0) return 0.0;
    const auto at = [this](std::size_t age) -> const Sample& {  // age 0: the newest
        // m_next is one past the newest sample; adding kSamples first keeps the unsigned index
        // from wrapping: with m_next 0, age 0 gives 63.
        return m_samples[(m_next + kSamples - 1 - age) % kSamples];
    };
    // The count at the window's start is that of the newest read at or before it; with no read
    // that old, the window starts at the oldest read kept.
    std::size_t age = 0;
    while (age + 1 < m_sampleCount && at(age).seconds > seconds - kRateWindowSeconds) ++age;
    // With reads at 9.2, 9.7 and 10.3 s and a query at 10.5 s, the window starts at 9.5 s, so the
    // 9.2 s read is taken and the span is 1.3 s. Once the newest read is itself older than the
    // window, it is both start and end, and the rate is 0.
    const Sample& start = at(age);
    const double span = seconds - start.seconds;
    if (!(span > 0.0)) return 0.0;
    const Sample& newest = at(0);
    const std::uint64_t count =
        ofMessages ? newest.messages - start.messages : newest.bytes - start.bytes;
    return static_cast<double>(count) / span;
}

double LinkMeter::bytesPerSecond(double seconds) const {
    return rate(seconds, false);
}

double LinkMeter::messagesPerSecond(double seconds) const {
    return rate(seconds, true);
}

namespace {

// Text beyond 127 characters is cut, so strings of free length are joined on by the callers
// instead. The values must match the pattern's types exactly, hence the casts at the calls.
std::string format(const char* pattern, auto... values) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

}  // namespace

std::string LapTimeText(double seconds) {
    // Written as a negation so that NaN gives a dash too, not only negative times.
    if (!(seconds >= 0.0)) return "-";
    if (seconds >= 3600.0) return ElapsedText(seconds);
    // Rounding comes before the split into minutes, so 59.9996 s becomes 1:00.000 and not
    // 0:60.000.
    const double thousandths = std::round(seconds * 1000.0);
    const auto minutes = static_cast<long long>(thousandths / 60000.0);
    return format("%lld:%06.3f", minutes,
                  (thousandths - static_cast<double>(minutes) * 60000.0) / 1000.0);
}

std::string ElapsedText(double seconds) {
    // Fractions are dropped, not rounded: 42.9 s is shown as 0:42.
    const auto whole = static_cast<long long>(std::max(seconds, 0.0));
    if (whole >= 3600) {
        return format("%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    }
    return format("%lld:%02lld", whole / 60, whole % 60);
}

std::string SizeText(std::uint64_t bytes) {
    if (bytes < 1000) return format("%llu B", static_cast<unsigned long long>(bytes));
    if (bytes < 1000000) return format("%.0f kB", static_cast<double>(bytes) / 1e3);
    if (bytes < 1000000000) return format("%.1f MB", static_cast<double>(bytes) / 1e6);
    return format("%.2f GB", static_cast<double>(bytes) / 1e9);
}

std::string StatusText(const StatusFacts& facts) {
    std::string link = facts.link;
    if (facts.endOfFile) link += ", end of file";
    link += format(" | %.0f B/s | %.0f msg/s | %llu skipped | %llu rejected", facts.bytesPerSecond,
                   facts.messagesPerSecond, static_cast<unsigned long long>(facts.skippedBytes),
                   static_cast<unsigned long long>(facts.rejectedSamples));
    std::string session = format("%d lap%s", facts.laps, facts.laps == 1 ? "" : "s");
    if (facts.lastLapSeconds) session += ", last " + LapTimeText(*facts.lastLapSeconds);
    // The lap count always opens the session line, so each later part can put its separator in
    // front.
    const auto part = [&session](const std::string& text) { session += " | " + text; };
    if (!facts.sinceLastMessage) {
        part("no message yet");
    } else if (*facts.sinceLastMessage >= kQuietSeconds) {
        // Rounded down before formatting, as %.0f alone would show 1.9 s as 2.
        part("last message " + format("%.0f", std::floor(*facts.sinceLastMessage)) + " s ago");
    }
    // A running recording hides the error of an earlier one.
    if (facts.recording) {
        part("REC " + facts.recordingName + " " + ElapsedText(facts.recordingSeconds) + " " +
             SizeText(facts.recordingBytes));
    } else if (!facts.recordingError.empty()) {
        part("Recording stopped: " + facts.recordingError);
    }
    return link + "\n" + session;
}

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("StatusLine"));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    // Keeps Qt from reading a device or file name that looks like markup as rich text.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setIndent(4);
}

void StatusLine::setLine(const QString& text) {
    if (text == m_line) return;
    m_line = text;
    setToolTip(text);
    elide();
}

void StatusLine::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

// Starts from the full text in m_line, not from the text shown, so that widening the window brings
// back what was cut. The lines are shortened one by one, and the indent is taken off on both
// sides: 8 pixels in all.
void StatusLine::elide() {
    const int room = std::max(contentsRect().width() - 2 * indent(), 0);
    QStringList lines = m_line.split(QLatin1Char('\n'));
    for (QString& line : lines) line = fontMetrics().elidedText(line, Qt::ElideRight, room);
    setText(lines.join(QLatin1Char('\n')));
}

}  // namespace monitor
