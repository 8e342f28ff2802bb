// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/configfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <numeric>

#include "config/checks.h"
#include "config/defaults.h"

namespace config {
namespace {

using std::uint8_t;

// The channel and page of the worked examples of the file format.
ConfigTables workedExampleTables() {
    ConfigTables tables;
    ChannelRecord channel;
    channel.ChannelNumber = 1;
    // The 1 stands at index 2, the factor of Input, so Output equals Input.
    channel.PolyCoeffs = {0, 0, 1, 0};
    channel.HighAlarm = 100;
    channel.LowAlarm = 0;
    channel.ChannelName = "A";
    channel.ChannelAbbreviation = "A";
    channel.ChannelUnits = "";
    channel.DecimalPlaces = 1;
    tables.ChannelTable = {channel};
    DisplayRecord page;
    // Filled in reading order 1, 3, 0, 2, as the file stores them. The long variable in slot 1
    // covers the right half of its line, so slot 3 beside it stays blank.
    page.Slots[1] = {1, LongVariable};
    page.Slots[3] = {1, LeaveBlank};
    page.Slots[0] = {1, DateGmt};
    page.Slots[2] = {1, TimeGmt};
    tables.DisplayTable = {page};
    return tables;
}

// Three channels and three pages with distinct values in every field.
ConfigTables sampleTables() {
    ConfigTables tables;
    for (const uint8_t n : std::array<uint8_t, 3>{29, 30, 20}) {
        ChannelRecord c;
        c.ChannelNumber = n;
        c.NativeInputName = "Analogue input " + std::to_string(n);
        c.NativeInputUnits = "V";
        c.Comments = "note " + std::to_string(n);
        c.ChannelName = "Name" + std::to_string(n);
        c.ChannelAbbreviation = "A" + std::to_string(n % 10);
        c.ChannelUnits = "U";
        c.DecimalPlaces = n % 6;
        // These factors and the alarms below are exact in the file's short float, so a round trip
        // can be compared with ==.
        c.PolyCoeffs = {0.5, -1.25, 2.0 * n, 12.5};
        // n is promoted to int before the minus, so channel 29 gets -29 and not a wrapped unsigned
        // value.
        c.LowAlarm = -n;
        c.HighAlarm = 100.0 * n;
        tables.ChannelTable.push_back(c);
    }
    for (uint8_t p = 0; p < 3; ++p) {
        DisplayRecord d;
        d.Slots[0] = {29, ShortVariable};
        d.Slots[1] = {30, static_cast<uint8_t>(p + 2)};
        d.Slots[2] = {20, ShortBargraph};
        d.Slots[3] = {29, static_cast<uint8_t>(p)};
        tables.DisplayTable.push_back(d);
    }
    // Pads the texts to full length, so "Name29" gains two spaces. Tables that went through a
    // build or a second check can then be compared with these field by field.
    CheckAllChannels(tables);
    return tables;
}

// Takes the tables by value: the checks that run during a build then repair this copy, and the
// caller's tables, often const, stay as they were.
Bytes build(ConfigTables tables) {
    Bytes image;
    BuildConfigFile(tables, image);
    return image;
}

// Recomputes the last byte of the record of `size` bytes at `position` as the low 8 bits of the
// sum of the bytes before it. Tests call it after editing a record so that the reader gets past
// the checksum and meets the edit itself. The whole record must lie inside the image.
void fixChecksum(Bytes& image, std::size_t position, std::size_t size) {
    const unsigned sum =
        std::accumulate(image.begin() + static_cast<std::ptrdiff_t>(position),
                        image.begin() + static_cast<std::ptrdiff_t>(position + size - 1), 0u);
    image[position + size - 1] = static_cast<uint8_t>(sum & 0xFF);
}

TEST(ConfigFileWriter, WorkedExampleRecordsByteForByte) {
    ConfigTables tables = workedExampleTables();
    CheckAllChannels(tables);
    // A number takes four bytes, with the exponent plus 127 in the last: 100 is 1.5625 * 2^6, so
    // the last byte is 133 (0x85) and the fraction 0.5625 * 128 gives 72 (0x48) in the first.
    const std::array<uint8_t, kChannelRecordSize> expected{
        0x34, 0x01,                                      // type '4', channel 1
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // factors of Input^3 and Input^2
        0x00, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x00,  // factor of Input (1), constant
        0x48, 0x00, 0x00, 0x85,                          // high alarm 100
        0x00, 0x00, 0x00, 0x00,                          // low alarm 0
        0x41, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,  // name "A" padded with spaces
        0x41, 0x20, 0x20,                                // abbreviation
        0x20, 0x20, 0x20,                                // units, blank
        0x01,                                            // decimal places
        0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0,
        0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0x84};  // 900 mod 256
    EXPECT_EQ(BuildChannelRecordBytes(tables, 0), expected);
    // Type '5', page 0, then channel and type for slots 1, 3, 0 and 2. The sum 53 + 0 + 3 + 1 + 6
    // + 7 is 70, or 0x46.
    const std::array<uint8_t, kDisplayRecordSize> page{0x35, 0x00, 0x01, 0x02, 0x01, 0x00,
                                                       0x01, 0x05, 0x01, 0x06, 0x46};
    EXPECT_EQ(BuildDisplayRecordBytes(tables, 0), page);
}

TEST(ConfigFileWriter, OneChannelOnePageIsEightyBytes) {
    ConfigTables tables = workedExampleTables();
    Bytes image{0xEE};  // appended to, not replaced
    BuildConfigFile(tables, image);
    // The byte already there, two count bytes, 67 for the channel record and 11 for the page: 1 +
    // 2 + 67 + 11 = 81. Every offset below is one higher than in a file on its own.
    ASSERT_EQ(image.size(), 81u);
    EXPECT_EQ(image[1], 1);
    EXPECT_EQ(image[2], kChannelRecordType);
    EXPECT_EQ(image[69], 1);
    EXPECT_EQ(image[70], kDisplayRecordType);
    EXPECT_EQ(image[80], 0x46);
}

TEST(ConfigFileWriter, ChecksRunBeforeTheRecordsAreWritten) {
    ConfigTables tables;
    tables.ChannelTable = {ChannelRecord{}, ChannelRecord{}};
    tables.ChannelTable[1].ChannelNumber = 3;
    tables.ChannelTable[1].DecimalPlaces = 9;
    tables.ChannelTable[1].LowAlarm = 50;
    tables.ChannelTable[1].HighAlarm = 20;
    DisplayRecord page;
    page.Slots[1] = {77, 9};
    tables.DisplayTable = {page};
    const Bytes image = build(tables);
    ASSERT_EQ(image.size(), 2u + 67u * 2u + 11u);

    // All-zero channel: type 52 plus fourteen spaces make 500, checksum 244.
    const std::size_t first = 1;
    for (std::size_t i = 26; i < 40; ++i) EXPECT_EQ(image[first + i], 32) << i;
    EXPECT_EQ(image[first + 66], 244);

    const std::size_t second = 1 + 67;
    EXPECT_EQ(image[second + 40], 5);                                       // places 9 written as 5
    for (std::size_t i = 18; i < 26; ++i) EXPECT_EQ(image[second + i], 0);  // alarms zeroed

    // Past both counts and both channel records, 136. Slot 1 comes first in reading order, so its
    // channel and type follow the type and page bytes, at +2 and +3.
    const std::size_t display = 2 + 67 * 2;
    EXPECT_EQ(image[display + 2], 0);  // slot 1: channel 77 unknown, first channel's number
    EXPECT_EQ(image[display + 3], 1);  // type 9 written as 1

    // Every record ends in the low 8 bits of the sum of its other bytes.
    for (std::size_t p : {first, second}) {
        EXPECT_EQ(image[p + 66],
                  std::accumulate(image.begin() + static_cast<std::ptrdiff_t>(p),
                                  image.begin() + static_cast<std::ptrdiff_t>(p + 66), 0u) &
                      0xFF);
    }
}

TEST(ConfigFileWriter, BuildingTwiceGivesTheSameImage) {
    ConfigTables tables = sampleTables();
    Bytes first;
    BuildConfigFile(tables, first);
    Bytes second;
    BuildConfigFile(tables, second);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.size(), 2u + 67u * 3u + 11u * 3u);
}

// An empty source must add nothing, even to an empty destination; each further call adds after the
// bytes already there.
TEST(AppendBytes, EmptySourceLeavesDestination) {
    Bytes destination;
    AppendBytes(destination, {});
    EXPECT_TRUE(destination.empty());
    const std::array<uint8_t, 2> source{1, 2};
    AppendBytes(destination, source);
    AppendBytes(destination, source);
    EXPECT_EQ(destination, (Bytes{1, 2, 1, 2}));
}

TEST(ConfigFileReader, BuildThenReadRestoresTheTables) {
    const ConfigTables original = sampleTables();
    const Bytes image = build(original);

    // The target keeps its channel numbers, because the reader finds the record to update by
    // number, and its notes, because the file does not carry them. What is wiped below can come
    // back from the image alone.
    ConfigTables target = original;
    for (ChannelRecord& c : target.ChannelTable) {
        c.ChannelName = "x";
        c.PolyCoeffs = {};
        c.DecimalPlaces = 0;
    }
    for (DisplayRecord& d : target.DisplayTable) d = DisplayRecord{};
    ASSERT_EQ(ExtractConfigFile(target, image), ExtractResult::Applied);
    // Texts come back trimmed; the next check pads them again.
    EXPECT_EQ(target.ChannelTable[0].ChannelName, "Name29");
    EXPECT_EQ(target.ChannelTable[0].ChannelUnits, "U");
    CheckAllChannels(target);
    EXPECT_EQ(target, original);
    EXPECT_EQ(build(target), image);
}

TEST(ConfigFileReader, NumbersComeBackThroughFileFloat) {
    ConfigTables tables = workedExampleTables();
    tables.ChannelTable[0].PolyCoeffs = {0.1, -0.1, 65.882, 100000};
    tables.ChannelTable[0].LowAlarm = 0.1;
    const Bytes image = build(tables);
    ASSERT_EQ(ExtractConfigFile(tables, image), ExtractResult::Applied);
    const ChannelRecord& c = tables.ChannelTable[0];
    EXPECT_EQ(c.PolyCoeffs, (std::array<double, 4>{0.09999999, -0.09999999, 65.88199615, 100000}));
    EXPECT_EQ(c.LowAlarm, 0.09999999);
    EXPECT_EQ(c.HighAlarm, 100);
}

TEST(ConfigFileReader, NotesAndNumbersKeepTheirValues) {
    ConfigTables tables = sampleTables();
    Bytes image = build(tables);
    image[1 + 1] = 30;  // first record now names channel 30 (index 1)
    fixChecksum(image, 1, kChannelRecordSize);
    // Drop the other two channel records: fewer records update just the channels they name.
    image.erase(image.begin() + 1 + 67, image.begin() + 1 + 3 * 67);
    // The count has to match the one record left, or the reader would take the page data for a
    // second channel record.
    image[0] = 1;
    const ConfigTables before = tables;
    ASSERT_EQ(ExtractConfigFile(tables, image), ExtractResult::Applied);
    CheckAllChannels(tables);
    EXPECT_EQ(tables.ChannelTable[0], before.ChannelTable[0]);
    EXPECT_EQ(tables.ChannelTable[2], before.ChannelTable[2]);
    const ChannelRecord& updated = tables.ChannelTable[1];
    EXPECT_EQ(updated.ChannelName, before.ChannelTable[0].ChannelName);
    EXPECT_EQ(updated.PolyCoeffs, before.ChannelTable[0].PolyCoeffs);
    // The name came from the record written for channel 29, but the number and the notes stay
    // those of the table entry for 30.
    EXPECT_EQ(updated.ChannelNumber, 30);
    EXPECT_EQ(updated.NativeInputName, "Analogue input 30");
    EXPECT_EQ(updated.Comments, "note 30");
}

TEST(ConfigFileReader, SkipsUnknownChannelsAndPagesLaterDuplicatesWin) {
    ConfigTables tables = sampleTables();
    Bytes image = build(tables);
    // Channel record 0 names channel 99, which the table lacks.
    image[1 + 1] = 99;
    image[1 + 26] = 'Z';
    fixChecksum(image, 1, kChannelRecordSize);
    // Channel record 1 gets a new name so that we see that it was still read.
    image[1 + 67 + 26] = 'Q';
    fixChecksum(image, 1 + 67, kChannelRecordSize);
    // Start of the first page record: two counts and three channel records make 203. Page records
    // follow every 11 bytes, with the page number at +1 and slot 1 at +2 and +3.
    const std::size_t pages = 2 + 3 * 67;
    // Page record 1 also names page 0 (later wins over record 0); record 2 names page 9.
    image[pages + 11 + 1] = 0;
    image[pages + 11 + 2] = 20;
    fixChecksum(image, pages + 11, kDisplayRecordSize);
    image[pages + 22 + 1] = 9;
    fixChecksum(image, pages + 22, kDisplayRecordSize);
    // Extra bytes after the last counted record are ignored.
    image.insert(image.end(), {0xDE, 0xAD, 0xBE, 0xEF});

    const ConfigTables before = tables;
    ASSERT_EQ(ExtractConfigFile(tables, image), ExtractResult::Applied);
    EXPECT_EQ(tables.ChannelTable[0], before.ChannelTable[0]);
    EXPECT_EQ(tables.ChannelTable[1].ChannelName, "Qame30");
    EXPECT_EQ(tables.DisplayTable[0].Slots[1].ChannelNumber, 20);
    EXPECT_EQ(tables.DisplayTable[0].Slots[1].Type, before.DisplayTable[1].Slots[1].Type);
    EXPECT_EQ(tables.DisplayTable[1], before.DisplayTable[1]);
    EXPECT_EQ(tables.DisplayTable[2], before.DisplayTable[2]);
    EXPECT_EQ(tables.DisplayTable.size(), 3u);
}

TEST(ConfigFileReader, ValuesAreStoredAsReadForTheChecksToRepair) {
    ConfigTables tables = workedExampleTables();
    Bytes image = build(tables);
    image[1 + 26 + 1] = 0;  // a zero byte inside the name
    image[1 + 40] = 200;    // decimal places
    fixChecksum(image, 1, kChannelRecordSize);
    // The page record starts at 69, after the channel count, 67 record bytes and the page count.
    image[69 + 3] = 8;   // slot 1 type
    image[69 + 2] = 77;  // slot 1 channel
    fixChecksum(image, 69, kDisplayRecordSize);
    ASSERT_EQ(ExtractConfigFile(tables, image), ExtractResult::Applied);
    // The length 2 is needed because a plain literal would end at the zero byte; the reader
    // trimmed just the six spaces after it.
    EXPECT_EQ(tables.ChannelTable[0].ChannelName, std::string("A\0", 2));
    EXPECT_EQ(tables.ChannelTable[0].DecimalPlaces, 200);
    EXPECT_EQ(tables.DisplayTable[0].Slots[1], (DisplaySlot{77, 8}));
    CheckAllChannels(tables);
    EXPECT_EQ(tables.ChannelTable[0].ChannelName, "A       ");
    EXPECT_EQ(tables.ChannelTable[0].DecimalPlaces, 5);
    EXPECT_EQ(tables.DisplayTable[0].Slots[1], (DisplaySlot{1, ShortVariable}));
}

TEST(ConfigFileReader, EmptyCountsAreSoundAnEmptyFileIsNot) {
    ConfigTables tables = sampleTables();
    const ConfigTables before = tables;
    // Two zero counts with no records form a complete file that updates nothing; the tables are
    // not emptied.
    EXPECT_EQ(ExtractConfigFile(tables, Bytes{0, 0}), ExtractResult::Applied);
    EXPECT_EQ(tables, before);
    EXPECT_EQ(ExtractConfigFile(tables, Bytes{}), ExtractResult::Corrupt);
    EXPECT_EQ(ExtractConfigFile(tables, Bytes{0}), ExtractResult::Corrupt);  // no display count
    EXPECT_EQ(tables, before);
}

// A damaged file changes nothing at all, wherever the damage lies.
TEST(ConfigFileReader, DamagedFilesChangeNothing) {
    const ConfigTables original = sampleTables();
    ConfigTables changed = original;
    for (ChannelRecord& c : changed.ChannelTable) {
        // Exactly eight characters, so the checks have nothing to pad and the final comparison can
        // hold.
        c.ChannelName = "Changed ";
        c.HighAlarm = 1;
    }
    for (DisplayRecord& d : changed.DisplayTable) d.Slots[0] = {20, TimeGmt};
    // The image is built from tables that differ from `original` in every channel and page, so a
    // partly applied file would show up as a change.
    const Bytes good = build(changed);
    const std::size_t pages = 2 + 3 * 67;

    // A named way to damage a good image; the name appears in the trace when a case fails.
    // std::function lets lambdas with and without captures share one array.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    const Case cases[] = {
        {"second channel checksum wrong", [](Bytes& b) { b[1 + 67 + 66] ^= 1; }},
        {"first channel type is a display type",
         [](Bytes& b) {
             b[1] = kDisplayRecordType;
             // The checksum is made right again, so that the type byte is the one thing left to
             // reject.
             fixChecksum(b, 1, kChannelRecordSize);
         }},
        {"last display checksum wrong", [&](Bytes& b) { b[pages + 32] ^= 0x80; }},
        {"display type byte wrong",
         [&](Bytes& b) {
             b[pages + 11] = kChannelRecordType;
             fixChecksum(b, pages + 11, kDisplayRecordSize);
         }},
        {"channel count too high", [](Bytes& b) { b[0] = 4; }},
        {"display count too high", [&](Bytes& b) { b[pages - 1] = 4; }},
        {"payload byte flipped", [](Bytes& b) { b[1 + 30] ^= 0x10; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = good;
        c.damage(image);
        ConfigTables tables = original;
        EXPECT_EQ(ExtractConfigFile(tables, image), ExtractResult::Corrupt);
        EXPECT_EQ(tables, original);
        EXPECT_FALSE(ReadConfigFile(image).has_value());
    }
    // Every prefix of a good file is cut short somewhere, and damaged.
    for (std::size_t length = 0; length < good.size(); ++length) {
        ConfigTables tables = original;
        const std::span<const uint8_t> prefix(good.data(), length);
        EXPECT_EQ(ExtractConfigFile(tables, prefix), ExtractResult::Corrupt) << length;
        EXPECT_EQ(tables, original) << length;
    }
    // The undamaged image is applied, which shows that the failures above come from the damage.
    ConfigTables tables = original;
    EXPECT_EQ(ExtractConfigFile(tables, good), ExtractResult::Applied);
    CheckAllChannels(tables);
    EXPECT_EQ(tables, changed);
}

// Unlike ExtractConfigFile, ReadConfigFile takes no tables, so it cannot match channels and lists
// each record as it stands in the file, texts trimmed.
TEST(ConfigFileReader, ReadConfigFileListsRecordsInFileOrder) {
    const ConfigTables tables = sampleTables();
    Bytes image = build(tables);
    image[1 + 1] = 99;  // an unknown channel is still listed
    fixChecksum(image, 1, kChannelRecordSize);
    const std::optional<ConfigFileContents> contents = ReadConfigFile(image);
    ASSERT_TRUE(contents.has_value());
    ASSERT_EQ(contents->Channels.size(), 3u);
    ASSERT_EQ(contents->Pages.size(), 3u);
    EXPECT_EQ(contents->Channels[0].ChannelNumber, 99);
    EXPECT_EQ(contents->Channels[2].ChannelNumber, 20);
    EXPECT_EQ(contents->Channels[2].ChannelName, "Name20");
    EXPECT_EQ(contents->Channels[2].PolyCoeffs, tables.ChannelTable[2].PolyCoeffs);
    EXPECT_TRUE(contents->Channels[2].NativeInputName.empty());
    for (std::size_t p = 0; p < 3; ++p) {
        EXPECT_EQ(contents->Pages[p].Page, p);
        EXPECT_EQ(contents->Pages[p].Record, tables.DisplayTable[p]);
    }
}

}  // namespace
}  // namespace config

namespace config {
namespace {

// Loads the default tables of a unit from the folder given by the build. The report can be
// dropped: a file that cannot be read is replaced by its built-in copy, so the tables are filled
// either way.
ConfigTables shippedTables(ToolVariant variant) {
    ConfigTables tables;
    (void)LoadDefaultTables(tables, variant, std::filesystem::path(CONFIG_DEFAULTS_DIR));
    return tables;
}

// A file of one unit imported by the tool of the other: the import leaves pages out (or keeps
// pages that the file does not name) and says so, naming the unit the file is for.
TEST(ImportFit, SaysWhatAFileOfTheOtherUnitLeavesOutOrAsItWas) {
    ConfigTables withUnknownChannel = shippedTables(ToolVariant::Quadrant);
    // The higher number comes first in the file, yet the message is expected to read "98 and 99",
    // so the list must be sorted by number.
    withUnknownChannel.ChannelTable[0].ChannelNumber = 99;
    withUnknownChannel.ChannelTable[1].ChannelNumber = 98;
    struct Case {
        const char* what;
        ToolVariant into;
        ConfigTables file;
        std::string text;
    };
    // Messages count pages from 1 while the tables count from 0: 7 pages against 4 leaves indexes
    // 4, 5 and 6, which read as "Pages 5 to 7". An empty text means that nothing needs telling.
    const Case cases[] = {
        {"dashboard file into the quadrant tool", ToolVariant::Quadrant,
         shippedTables(ToolVariant::Dashboard),
         "The file holds 7 display pages, as a file for the two-line dashboard display does; "
         "the quadrant display unit has 4. Pages 5 to 7 of the file were not imported."},
        {"quadrant file into the dashboard tool", ToolVariant::Dashboard,
         shippedTables(ToolVariant::Quadrant),
         "The file holds 4 display pages, as a file for the quadrant display unit does; the "
         "two-line dashboard display has 7. Pages 5 to 7 keep what they held."},
        {"a file of the same unit", ToolVariant::Quadrant, shippedTables(ToolVariant::Quadrant),
         ""},
        {"channels the table lacks", ToolVariant::Quadrant, withUnknownChannel,
         "Channels 98 and 99 of the file are not in this configuration and were not imported."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigTables tables = shippedTables(c.into);
        const Bytes image = build(c.file);
        const std::optional<ConfigFileContents> contents = ReadConfigFile(image);
        ASSERT_TRUE(contents.has_value());
        const ImportFit fit = CheckImportFit(tables, *contents);
        EXPECT_EQ(DescribeImportFit(fit, c.into), c.text);
        // What it says is what the import does.
        const ConfigTables before = tables;
        ASSERT_EQ(ExtractConfigFile(tables, image), ExtractResult::Applied);
        // KeptPages holds table indexes from 0. For the quadrant file in the dashboard tool these
        // pages must equal the copy taken before the import; in cases without kept pages the loop
        // does nothing.
        for (const int page : fit.KeptPages) {
            EXPECT_EQ(tables.DisplayTable[static_cast<std::size_t>(page)],
                      before.DisplayTable[static_cast<std::size_t>(page)]);
        }
        EXPECT_EQ(tables.DisplayTable.size(), before.DisplayTable.size());
    }
}

}  // namespace
}  // namespace config
