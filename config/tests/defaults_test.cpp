// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/defaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "config/checks.h"

namespace config {
namespace {

namespace fs = std::filesystem;

// Checks how channel and display texts become records and how the default tables are loaded from
// disk. The parser tests pass strings straight in, while the load tests write small files into a
// scratch folder, load a variant from it and compare both the tables and the returned report.
// Where a file cannot be read, the expected table is built by parsing the built-in copy of the
// same name. The last test reads the shipped files in binary, so that their line ends count in the
// comparison, and runs the channel and display checks over the loaded tables.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binary mode keeps "\r\n", "\n" and "\r" exactly as given on every platform, which the record
// counts and text comparisons rely on. An existing file is replaced. The stream closes on return,
// so the loader sees the complete text. The folder must exist already, because opening a stream
// does not create one.
void writeFile(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A scratch folder removed at the end of the test.
class TempFolder {
  public:
    // The name joins the running test's name with the address of this object, so two scratch
    // folders alive in one process never share a path. It must be constructed inside a test, since
    // current_test_info() returns null elsewhere.
    TempFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path =
            fs::temp_directory_path() / (std::string("config_defaults_") + info->name() + "_" +
                                         std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(m_path);
    }
    ~TempFolder() {
        // The overload taking an error code keeps a failed removal from throwing, which would end
        // the program if it left a destructor.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    // The object owns its folder on disk. A copy would remove it a second time, or too early for
    // the other owner.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] const fs::path& path() const { return m_path; }

  private:
    fs::path m_path;
};

TEST(ParseChannelFile, OnlyLinesOfFourteenFieldsAreRecords) {
    const std::string text =
        "1,a,b,c,d,e,f,1,2,3,4,5,6\r\n"     // 13 fields
        "2,a,b,c,d,e,f,1,2,3,4,5,6,7,\r\n"  // 15 fields: a trailing comma
        "\r\n"                              // empty line
        "Number,Input,Units,Comment,Name,Abb,Un,Places,Low,High,Cube,Square,Linear,"
        "Constant\r\n"  // header
        "29, Analogue 1 ,V, spaced comment , Oil P ,OP ,Bar,1,1.5,8,0.5,-1,2.5,-1.25\r\n";
    // Starts at a value the parser should not produce, so the 0 below proves that it was written.
    // The lines of 13 and 15 fields and the empty line do not count as left out.
    std::size_t leftOut = 99;
    const std::vector<ChannelRecord> records = ParseChannelFile(text, &leftOut);
    EXPECT_EQ(leftOut, 0u);
    ASSERT_EQ(records.size(), 2u);
    // The header line reads as channel 0 with every number 0.
    EXPECT_EQ(records[0].ChannelNumber, 0);
    // The header has exactly 14 fields, so it is accepted like data. "Name" is field 4 counted
    // from 0, and words in number fields read as 0.
    EXPECT_EQ(records[0].ChannelName, "Name");
    EXPECT_EQ(records[0].DecimalPlaces, 0);
    EXPECT_EQ(records[0].PolyCoeffs, (std::array<double, 4>{}));

    ChannelRecord expected;
    expected.ChannelNumber = 29;
    expected.NativeInputName = " Analogue 1 ";  // texts keep their spaces
    expected.NativeInputUnits = "V";
    expected.Comments = " spaced comment ";
    expected.ChannelName = " Oil P ";
    expected.ChannelAbbreviation = "OP ";
    expected.ChannelUnits = "Bar";
    expected.DecimalPlaces = 1;
    expected.LowAlarm = 1.5;
    expected.HighAlarm = 8;
    expected.PolyCoeffs = {0.5, -1, 2.5, -1.25};  // field 10 is the factor of Input^3
    EXPECT_EQ(records[1], expected);
}

// Numbers are parsed as floating point, rounded with halves to even, then limited to the range of
// the target field. "7.5" gives 8 but "6.5" gives 6, and "-1.5" gives -2. The channel number is
// limited to a byte, while decimal places keep the full 32-bit range here, so "1E12" ends at its
// maximum.
TEST(ParseChannelFile, RoundingAndLimitsOfIntegerFields) {
    struct Case {
        const char* number;
        const char* places;
        std::uint8_t expectedNumber;
        std::int32_t expectedPlaces;
    };
    const Case cases[] = {
        {"7.5", "2.5", 8, 2},  // halves go to the even neighbour
        {"6.5", "3.5", 6, 4},
        {"1.5E1", "-0.5", 15, 0},
        {"1.5", "-1.5", 2, -2},
        {"-3", "7", 0, 7},  // byte fields are limited to 0..255
        {"300", "1E12", 255, std::numeric_limits<std::int32_t>::max()},
        {"255.4", "-1E12", 255, std::numeric_limits<std::int32_t>::min()},
        {"x", "y", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // Seven commas in a row leave fields 1 to 6 empty and put the places in field 7. The six
        // zeros after it are the two alarms and four coefficients, which makes 14 fields.
        const std::string line = std::string(c.number) + ",,,,,,," + c.places + ",0,0,0,0,0,0";
        const std::vector<ChannelRecord> records = ParseChannelFile(line);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].ChannelNumber, c.expectedNumber);
        EXPECT_EQ(records[0].DecimalPlaces, c.expectedPlaces);
    }
}

// The four pairs of channel and type on a line go to slots 1, 3, 0 and 2 in that order, not to
// slots 0 to 3. In the accepted line the pair 21,0 is second and lands in slot 3, and 22.5,1 is
// third and lands in slot 0.
TEST(ParseDisplayFile, SlotsInReadingOrderAndByteLimits) {
    const std::string text =
        "1,2,3,4\r\n"                  // 4 fields: skipped
        "20,4,21,0,22.5,1,300,-2\r\n"  // 22.5 rounds to 22; 300 and -2 limited
        "1,2,3,4,5,6,7,8,9\r\n";       // 9 fields: skipped
    const std::vector<DisplayRecord> records = ParseDisplayFile(text);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Slots[1], (DisplaySlot{20, 4}));
    EXPECT_EQ(records[0].Slots[3], (DisplaySlot{21, 0}));
    EXPECT_EQ(records[0].Slots[0], (DisplaySlot{22, 1}));
    EXPECT_EQ(records[0].Slots[2], (DisplaySlot{255, 0}));
}

TEST(ParseDisplayFile, EveryLineEndingLoadsTheSame) {
    // The last line is all zeros on purpose: it is still a record, so a parser that drops it as
    // blank would return two.
    const std::vector<DisplayRecord> reference =
        ParseDisplayFile("1,1,2,2,3,3,4,4\r\n5,5,6,6,7,0,8,1\r\n0,0,0,0,0,0,0,0\r\n");
    ASSERT_EQ(reference.size(), 3u);
    const char* variants[] = {
        "1,1,2,2,3,3,4,4\n5,5,6,6,7,0,8,1\n0,0,0,0,0,0,0,0\n",
        "1,1,2,2,3,3,4,4\r5,5,6,6,7,0,8,1\r0,0,0,0,0,0,0,0\r",
        "1,1,2,2,3,3,4,4\r\n5,5,6,6,7,0,8,1\n0,0,0,0,0,0,0,0",  // mixed, no final line end
        "\n\r\n1,1,2,2,3,3,4,4\r\r\n\n5,5,6,6,7,0,8,1\n\r0,0,0,0,0,0,0,0\r\n\r\n",
        "junk\r\n1,2\r\n1,1,2,2,3,3,4,4\r\n5,5,6,6,7,0,8,1\r\n0,0,0,0,0,0,0,0",  // skipped lines
                                                                                 // first
    };
    // Doubled or reversed line ends only add empty lines, and those fail the field count like any
    // other short line. A final line without a line end must still be taken.
    for (const char* text : variants) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseDisplayFile(text), reference);
    }
}

// A table is never empty after parsing: without an accepted line it holds one default record.
TEST(ParseFiles, NoAcceptedLineGivesOneZeroRecord) {
    for (const char* text : {"", "\r\n", "a,b\r\nc\r\n"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseChannelFile(text), std::vector<ChannelRecord>(1));
        EXPECT_EQ(ParseDisplayFile(text), std::vector<DisplayRecord>(1));
    }
}

TEST(ParseFiles, MoreThan255LinesKeepTheFirst255) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += std::to_string(i % 256) + ",1,0,0,0,0,0,0\r\n";
        // Adds 43 lines that are not records, at i = 0, 7, ... 294. They must neither use up room
        // in the table nor appear in the count of records left out.
        if (i % 7 == 0) text += "skipped line\r\n";
    }
    std::size_t leftOut = 0;
    const std::vector<DisplayRecord> records = ParseDisplayFile(text, &leftOut);
    ASSERT_EQ(records.size(), kMaxTableRecords);
    // 300 accepted lines less the 255 kept.
    EXPECT_EQ(leftOut, 45u);
    // Line i begins with the pair i,1, which goes to slot 1, so 254 there shows that the first 255
    // lines were kept and not the last.
    EXPECT_EQ(records.back().Slots[1].ChannelNumber, 254);
}

// Both variants share the channel file but have their own display file: Quadrant reads
// DefaultLumoDisplays.csv and Dashboard reads DefaultOrvelDisplays.csv. An empty report means that
// both files were read and gave records.
TEST(LoadDefaultTables, ReadsTheFilesOfTheVariant) {
    TempFolder folder;
    writeFile(folder.path() / "DefaultVariables.csv",
              "5,i,u,c,Five,F,U,1,0,10,0,0,1,0\r\n6,i,u,c,Six,S,U,1,0,10,0,0,1,0\r\n");
    writeFile(folder.path() / "DefaultLumoDisplays.csv", "5,1,6,1,5,3,6,3\r\n");
    writeFile(folder.path() / "DefaultOrvelDisplays.csv", "6,2,6,0,5,4,5,0\r\n6,5,6,6,5,1,5,1\r\n");

    ConfigTables quadrant;
    EXPECT_TRUE(LoadDefaultTables(quadrant, ToolVariant::Quadrant, folder.path()).empty());
    ASSERT_EQ(quadrant.ChannelTable.size(), 2u);
    EXPECT_EQ(quadrant.ChannelTable[1].ChannelName, "Six");
    ASSERT_EQ(quadrant.DisplayTable.size(), 1u);
    // The third pair of the line, 5,3, fills slot 0, and type code 3 is ShortBargraph.
    EXPECT_EQ(quadrant.DisplayTable[0].Slots[0], (DisplaySlot{5, ShortBargraph}));

    ConfigTables dashboard = quadrant;  // replaced, not appended to
    EXPECT_TRUE(LoadDefaultTables(dashboard, ToolVariant::Dashboard, folder.path()).empty());
    EXPECT_EQ(dashboard.ChannelTable, quadrant.ChannelTable);
    ASSERT_EQ(dashboard.DisplayTable.size(), 2u);
    EXPECT_EQ(dashboard.DisplayTable[1].Slots[3], (DisplaySlot{6, TimeGmt}));
}

TEST(LoadDefaultTables, MissingOrUnreadableFilesFallBackToBuiltInCopies) {
    TempFolder folder;
    // The channel file is a folder (exists, cannot be read); the display file is missing.
    fs::create_directory(folder.path() / "DefaultVariables.csv");
    ConfigTables tables;
    const LoadReport report = LoadDefaultTables(tables, ToolVariant::Dashboard, folder.path());
    // Each file is handled by itself, so a failure of the first does not stop the second. Issues
    // come in load order, channel file before display file, and the tests index the report on that
    // basis. A missing file has the same kind as one that exists but cannot be read.
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[0].kind, LoadIssue::Kind::Unreadable);
    EXPECT_EQ(report[0].file, (folder.path() / "DefaultVariables.csv").string());
    EXPECT_FALSE(report[0].detail.empty());
    EXPECT_EQ(report[1].kind, LoadIssue::Kind::Unreadable);
    EXPECT_EQ(report[1].file, (folder.path() / "DefaultOrvelDisplays.csv").string());
    const std::string message = DescribeLoadIssue(report[1]);
    EXPECT_NE(message.find("DefaultOrvelDisplays.csv"), std::string::npos) << message;

    EXPECT_EQ(tables.ChannelTable, ParseChannelFile(BuiltInDefaultFile("DefaultVariables.csv")));
    EXPECT_EQ(tables.DisplayTable,
              ParseDisplayFile(BuiltInDefaultFile("DefaultOrvelDisplays.csv")));
    // Guards the comparison above: an empty built-in text would parse to a single default record
    // on both sides and still compare equal.
    EXPECT_GT(tables.ChannelTable.size(), 1u);
}

// The program's own folder first, then the installed data folder, file by file.
TEST(LoadDefaultTables, EachFileFromTheFirstFolderHoldingIt) {
    TempFolder root;
    const fs::path beside = root.path() / "bin";
    const fs::path installed = root.path() / "share";
    fs::create_directories(beside);
    fs::create_directories(installed);
    // The channel file lies in both folders with different contents, so the name in the loaded
    // record tells which one was used.
    writeFile(beside / "DefaultVariables.csv", "7,i,u,c,Beside,B,U,1,0,10,0,0,1,0\r\n");
    writeFile(installed / "DefaultVariables.csv", "8,i,u,c,Shared,S,U,1,0,10,0,0,1,0\r\n");
    writeFile(installed / "DefaultLumoDisplays.csv", "8,1,8,1,8,3,8,3\r\n");
    fs::create_directory(installed / "DefaultOrvelDisplays.csv");  // exists, unreadable

    ConfigTables quadrant;
    EXPECT_TRUE(LoadDefaultTables(quadrant, ToolVariant::Quadrant, {beside, installed}).empty());
    ASSERT_EQ(quadrant.ChannelTable.size(), 1u);
    EXPECT_EQ(quadrant.ChannelTable[0].ChannelName, "Beside");
    ASSERT_EQ(quadrant.DisplayTable.size(), 1u);
    // The channel file came from the first folder and this display file from the second, so the
    // search starts anew for each file.
    EXPECT_EQ(quadrant.DisplayTable[0].Slots[0], (DisplaySlot{8, ShortBargraph}));

    // Found but unreadable in the data folder: reported there, built-in copy used.
    ConfigTables dashboard;
    const LoadReport found =
        LoadDefaultTables(dashboard, ToolVariant::Dashboard, {beside, installed});
    ASSERT_EQ(found.size(), 1u);
    // Finding the name ends the search even when the file cannot be read. The channel file loaded
    // normally, hence a single issue.
    EXPECT_EQ(found[0].file, (installed / "DefaultOrvelDisplays.csv").string());
    EXPECT_EQ(dashboard.DisplayTable,
              ParseDisplayFile(BuiltInDefaultFile("DefaultOrvelDisplays.csv")));

    // In neither folder: looked for, and reported, beside the program.
    const fs::path empty = root.path() / "empty";
    fs::create_directories(empty);
    ConfigTables none;
    const LoadReport missing = LoadDefaultTables(none, ToolVariant::Quadrant, {beside, empty});
    // The channel file is still found beside the program, so only the display file is reported.
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].file, (beside / "DefaultLumoDisplays.csv").string());
}

TEST(LoadDefaultTables, ReportsRecordsLeftOut) {
    TempFolder folder;
    std::string text;
    for (int i = 0; i < 258; ++i) text += "1,1,1,1,1,1,1,1\n";
    // 258 accepted lines are 3 more than the 255 a table keeps.
    writeFile(folder.path() / "DefaultLumoDisplays.csv", text);
    // A readable channel file with records keeps the report down to the one issue under test.
    writeFile(folder.path() / "DefaultVariables.csv", BuiltInDefaultFile("DefaultVariables.csv"));
    ConfigTables tables;
    const LoadReport report = LoadDefaultTables(tables, ToolVariant::Quadrant, folder.path());
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].kind, LoadIssue::Kind::TooManyRecords);
    EXPECT_EQ(report[0].count, 3u);
    EXPECT_EQ(tables.DisplayTable.size(), 255u);
    EXPECT_NE(DescribeLoadIssue(report[0]).find("3 left out"), std::string::npos);
}

// A file that was read but holds no record, such as a table saved with semicolons, is named;
// the table holds its one empty record.
TEST(LoadDefaultTables, ReportsAFileWithoutRecords) {
    TempFolder folder;
    // Without commas the whole line is a single field, so it is not a record. The file was read,
    // though, so the built-in copy is not used in its place.
    writeFile(folder.path() / "DefaultVariables.csv", "5;i;u;c;Five;F;U;1;0;10;0;0;1;0\r\n");
    writeFile(folder.path() / "DefaultLumoDisplays.csv", "");
    ConfigTables tables;
    const LoadReport report = LoadDefaultTables(tables, ToolVariant::Quadrant, folder.path());
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(tables.ChannelTable, std::vector<ChannelRecord>(1));
    EXPECT_EQ(tables.DisplayTable, std::vector<DisplayRecord>(1));
    // Listed in report order, because the loop below pairs both lists by index. Each message must
    // name the file and the field count it needs, 14 for channels and 8 for displays.
    const struct {
        const char* file;
        const char* fields;
    } kExpected[] = {{"DefaultVariables.csv", "no line of 14 comma-separated fields"},
                     {"DefaultLumoDisplays.csv", "no line of 8 comma-separated fields"}};
    for (std::size_t i = 0; i < report.size(); ++i) {
        EXPECT_EQ(report[i].kind, LoadIssue::Kind::NoRecords);
        EXPECT_EQ(report[i].file, (folder.path() / kExpected[i].file).string());
        const std::string message = DescribeLoadIssue(report[i]);
        EXPECT_NE(message.find(kExpected[i].file), std::string::npos) << message;
        EXPECT_NE(message.find(kExpected[i].fields), std::string::npos) << message;
    }

    // One accepted line, even an all-zero one, is a record: nothing to report.
    writeFile(folder.path() / "DefaultVariables.csv", "0,,,,,,,0,0,0,0,0,0,0\r\n");
    writeFile(folder.path() / "DefaultLumoDisplays.csv", "0,0,0,0,0,0,0,0");
    // The report depends on whether a line was accepted, not on the values in the table, since
    // these lines hold nothing but zeros and empty texts.
    EXPECT_TRUE(LoadDefaultTables(tables, ToolVariant::Quadrant, folder.path()).empty());
}

// The shipped files: built-in copies identical, every line a record, values in range.
TEST(ShippedDefaults, BuiltInCopiesMatchAndContentIsSound) {
    const fs::path shipped = CONFIG_DEFAULTS_DIR;
    for (const char* name :
         {"DefaultVariables.csv", "DefaultLumoDisplays.csv", "DefaultOrvelDisplays.csv"}) {
        SCOPED_TRACE(name);
        const std::string text = readFile(shipped / name);
        // readFile gives an empty text when the file cannot be opened, so this stops the test
        // before an empty built-in copy could match it.
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(BuiltInDefaultFile(name), text);
        // Windows line ends as shipped: every LF preceded by a CR, every CR followed by an LF.
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                EXPECT_TRUE(i > 0 && text[i - 1] == '\r');
            }
            if (text[i] == '\r') {
                EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n');
            }
        }
    }
    // An unknown name gives an empty text.
    EXPECT_TRUE(BuiltInDefaultFile("Other.csv").empty());

    ConfigTables quadrant;
    // The empty report matters for everything below: it shows that the shipped files themselves
    // were loaded and not the built-in copies.
    ASSERT_TRUE(LoadDefaultTables(quadrant, ToolVariant::Quadrant, shipped).empty());
    ConfigTables dashboard;
    ASSERT_TRUE(LoadDefaultTables(dashboard, ToolVariant::Dashboard, shipped).empty());
    EXPECT_EQ(quadrant.DisplayTable.size(), 4u);
    EXPECT_GE(dashboard.DisplayTable.size(), 4u);

    // Every line of the channel file is a record; numbers are unique; the analogue inputs
    // 1..16 are channels 29..44.
    const std::string channelText = readFile(shipped / "DefaultVariables.csv");
    // Counting line feeds works only if the last line ends with one too. A header would also be
    // counted as a record, and the check for unique numbers does not rule that out.
    EXPECT_EQ(quadrant.ChannelTable.size(),
              static_cast<std::size_t>(std::count(channelText.begin(), channelText.end(), '\n')));
    std::set<int> numbers;
    for (const ChannelRecord& c : quadrant.ChannelTable) numbers.insert(c.ChannelNumber);
    EXPECT_EQ(numbers.size(), quadrant.ChannelTable.size());
    for (int input = 1; input <= 16; ++input) {
        const int index = FindChannelIndex(quadrant, 28 + input);
        // Stops at -1, which would turn into a huge index in the cast below.
        ASSERT_GE(index, 0) << input;
        EXPECT_EQ(quadrant.ChannelTable[static_cast<std::size_t>(index)].NativeInputName,
                  "Analogue input " + std::to_string(input));
    }

    // Nothing for the checks to repair beyond padding the texts; every display type is used.
    std::set<int> types;
    for (ConfigTables* tables : {&quadrant, &dashboard}) {
        // The checks repair in place, so they run on a copy and the loaded tables stay as the
        // reference.
        ConfigTables checked = *tables;
        CheckAllChannels(checked);
        EXPECT_EQ(checked.DisplayTable, tables->DisplayTable);
        for (std::size_t i = 0; i < checked.ChannelTable.size(); ++i) {
            const ChannelRecord& before = tables->ChannelTable[i];
            const ChannelRecord& after = checked.ChannelTable[i];
            // Names are padded to a fixed width, so only the original length is compared. A name
            // that was cut or lost a character would still fail.
            EXPECT_EQ(after.ChannelName.substr(0, before.ChannelName.size()), before.ChannelName);
            EXPECT_EQ(after.PolyCoeffs, before.PolyCoeffs);
            EXPECT_EQ(after.LowAlarm, before.LowAlarm);
            EXPECT_EQ(after.HighAlarm, before.HighAlarm);
            EXPECT_EQ(after.DecimalPlaces, before.DecimalPlaces);
        }
        for (const DisplayRecord& page : tables->DisplayTable) {
            for (const DisplaySlot& slot : page.Slots) types.insert(slot.Type);
        }
    }
    // The checks left the display tables unchanged, so no type lies outside the valid codes, and
    // as many distinct types as there are codes means that each is used. The types are gathered
    // over both variants together.
    EXPECT_EQ(types.size(), static_cast<std::size_t>(kDisplayTypeCount));
}

}  // namespace
}  // namespace config
