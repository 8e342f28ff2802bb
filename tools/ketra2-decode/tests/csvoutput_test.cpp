// SPDX-License-Identifier: GPL-3.0-or-later
// The CSV rows printed from integers against std::to_chars of the decoded doubles: every value
// the unit can send, and a whole simulated capture byte for byte.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <array>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>

#include "csvoutput.h"
#include "live/protocol.h"
#include "sim/generator.h"

namespace {

std::string shortest(double value) {
    std::array<char, 32> text{};
    return {text.data(), std::to_chars(text.data(), text.data() + text.size(), value).ptr};
}

std::string appended(int typeCode, double value) {
    std::array<char, csv::kMaxValueChars> text{};
    return {text.data(), csv::AppendValue(text.data(), typeCode, value)};
}

// Every two-byte payload of an analogue and of an acceleration message, decoded as the scanner
// decodes it, prints as std::to_chars prints the double (also -0 for a negative zero).
TEST(CsvValues, EveryTwoBytePayloadPrintsAsTheShortestDouble) {
    const int types[] = {live::code(live::MessageType::FirstAnalogue),
                         live::code(live::MessageType::LastAnalogue),
                         live::code(live::MessageType::Accelerations)};
    for (const int type : types) {
        const int length = live::MessageLength(type);
        std::array<std::uint8_t, 8> bytes{};
        int mismatches = 0;
        for (std::uint32_t payload = 0; payload <= 0xFFFF; ++payload) {
            bytes = {static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(payload >> 8U),
                     static_cast<std::uint8_t>(payload), 0x80, 0x01};
            const auto span = live::ByteSpan(bytes.data(), static_cast<std::size_t>(length));
            bytes[static_cast<std::size_t>(length - 1)] =
                live::Checksum(span.first(span.size() - 1));
            const live::LiveMessage m = live::DecodeLiveMessage(span, 0);
            ASSERT_EQ(m.TypeCode, type);
            for (int v = 0; v < m.ValueCount; ++v) {
                const double value = m.Values[static_cast<std::size_t>(v)];
                if (appended(type, value) != shortest(value) && ++mismatches <= 5) {
                    ADD_FAILURE() << "type " << type << " payload " << payload << ": "
                                  << appended(type, value) << " against " << shortest(value);
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << "type " << type;
    }
}

// Values an analogue or acceleration message cannot carry fall back to std::to_chars.
TEST(CsvValues, OtherValuesOfThoseTypesPrintAsTheShortestDouble) {
    const int analogue = live::code(live::MessageType::FirstAnalogue);
    const int accelerations = live::code(live::MessageType::Accelerations);
    const struct {
        int type;
        double value;
    } cases[] = {{analogue, 0.0005},   {analogue, -1.0},     {analogue, 65.536},
                 {analogue, 1e-300},   {accelerations, 0.1}, {accelerations, -128.0},
                 {accelerations, 1e9}, {8, 1.0 / 512}};
    for (const auto& c : cases) EXPECT_EQ(appended(c.type, c.value), shortest(c.value)) << c.value;
}

// Offsets from steps of every size the rows take (a message's length, a run of noise, a jump)
// across the places where the text gains a digit or the last eight digits carry into the
// others, up to the largest offset.
TEST(CsvOffsets, EveryOffsetPrintsAsItsDecimalText) {
    const std::uint64_t starts[] = {0, 99'999'900, 999'999'950, 123'456'789'999'999'000ULL,
                                    std::numeric_limits<std::uint64_t>::max() - 3000};
    csv::OffsetText text;
    std::array<char, csv::OffsetText::kMaxChars> out{};
    std::mt19937_64 random(5);
    for (const std::uint64_t start : starts) {
        std::uint64_t offset = start;
        for (int k = 0; k < 2000 && offset >= start; ++k) {
            const std::string written(out.data(), text.append(out.data(), offset));
            ASSERT_EQ(written, std::to_string(offset)) << "after " << k << " steps from " << start;
            const std::uint64_t pick = random() % 20;
            offset += pick < 17 ? pick + 3 : pick == 17 ? 99 : pick == 18 ? 100 : random() % 5000;
        }
    }
    // An offset smaller than the last (a new stream) is written afresh.
    for (const std::uint64_t offset : {std::uint64_t{1'000'000'000}, std::uint64_t{7}}) {
        EXPECT_EQ(std::string(out.data(), text.append(out.data(), offset)), std::to_string(offset));
    }
}

// The rows as they were printed before the integer paths: std::to_chars for every number.
std::string referenceCsv(const live::ByteVector& stream) {
    std::string out = "offset,type,length,v0,v1,v2\n";
    live::StreamScanner scanner;
    const auto row = [&out](const live::LiveMessage& m, std::uint64_t offset) {
        out += std::to_string(offset) + ',' + std::to_string(m.TypeCode) + ',' +
               std::to_string(m.Length);
        for (int i = 0; i < live::kMaxValues; ++i) {
            out += ',';
            if (i < m.ValueCount) out += shortest(m.Values[static_cast<std::size_t>(i)]);
        }
        out += '\n';
    };
    scanner.feed(stream, row);
    scanner.finish(row);
    return out;
}

// A simulated capture at full rate, with bytes of noise, fed in pieces of a serial read's size.
TEST(CsvOutput, SimulatedCaptureIsPrintedAsBefore) {
    sim::Generator generator(7, sim::kFullRateBitsPerSecond);
    live::ByteVector stream;
    while (stream.size() < 3'000'000) {
        generator.next(stream);
        if (stream.size() % 97 == 0) stream.push_back(0xFF);
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("out.csv")).toStdString();
    {
        fileio::FileWriter writer;
        ASSERT_TRUE(writer.open(path).ok());
        CsvOutput csv(writer);
        csv.writeHeader();
        for (std::size_t at = 0; at < stream.size(); at += 4093) {
            csv.feed(live::ByteSpan(stream).subspan(
                at, std::min<std::size_t>(4093, stream.size() - at)));
        }
        csv.finish();
        ASSERT_TRUE(csv.flush());
        ASSERT_TRUE(writer.commit().ok());
    }
    std::ifstream file(path, std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(file), {}};
    const std::string expected = referenceCsv(stream);
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
}

}  // namespace
