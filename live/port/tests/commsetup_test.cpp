// SPDX-License-Identifier: GPL-3.0-or-later
// The port dialog on real pseudo-terminals: which ports are offered, the hand-over of number
// and speed, the "no ports" message and F1.
#include "live/port/commsetup.h"
#include "live/port/helpfile.h"
#include "live/port/messagebox.h"
#include "live/port/portselection.h"
#include "testsupport/ptypair.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/ioctl.h>

#include <gtest/gtest.h>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

#include <memory>

namespace live {
namespace {

// One call of the message box handler. dialogVisible is false both for a hidden parent and for no
// parent at all.
struct Shown {
    QString title;
    QString text;
    bool dialogVisible = false;
};

// Gives each test a fresh temporary folder for device links and catches message boxes in m_shown,
// so that no real box waits for a click. The helpers reach the dialog's widgets by object name, so
// those names are part of what the tests rely on.
class CommSetupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Neither value can come from the dialog's lists, so a test can tell "not handed over"
        // (-99) from the port 0 that an empty list hands over.
        SelectedPortNumber = -99;
        SelectedPortSpeed = QStringLiteral("unset");
    }

    QString link(const QString& name) const { return m_dir.filePath(name); }
    // A path in the temporary folder where nothing is ever created, so opening it as a port fails.
    QString missing(int n) const { return m_dir.filePath(QStringLiteral("gone%1").arg(n)); }

    static QStringList entries(const CommSetup& dialog) {
        const auto* list = dialog.findChild<QComboBox*>(QStringLiteral("SelectPort"));
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
        return texts;
    }
    static QComboBox* combo(const CommSetup& dialog, const char* name) {
        return dialog.findChild<QComboBox*>(QString::fromLatin1(name));
    }
    // Sends a real mouse click, so the test runs through the button's own signal and not through a
    // direct call of the dialog.
    static void click(const CommSetup& dialog, const char* name) {
        QTest::mouseClick(dialog.findChild<QPushButton*>(QString::fromLatin1(name)),
                          Qt::LeftButton);
    }

    QTemporaryDir m_dir;
    std::vector<Shown> m_shown;
    // Declared after m_shown, so it is destroyed first: the handler writes into that vector
    // through the captured fixture.
    ScopedMessageBoxHandler m_boxes{
        [this](QWidget* parent, const QString& title, const QString& text) {
            // Visibility has to be read during the call; by the time a test looks at the record,
            // the dialog may have been shown.
            m_shown.push_back({title, text, parent != nullptr && parent->isVisible()});
        }};
};

TEST_F(CommSetupTest, OffersOnlyPortsThatOpenAndLeavesNoneOpen) {
    testing::PtyPair first(link("first"));
    testing::PtyPair held(link("held"));
    testing::PtyPair fourth(link("fourth"));
    // Another program holds port 3 open.
    QSerialPort holder(held.path());
    // The holder has to stay open while Load runs, otherwise port 3 would open and be offered too.
    ASSERT_TRUE(holder.open(QIODevice::ReadWrite));

    CommSetup dialog(SerialPortMap({{first.path(), "first tip"},
                                    {missing(2), "no such device"},
                                    {held.path(), "held"},
                                    {fourth.path(), "fourth tip"}}));
    dialog.Load();

    // The fourth device stays port 4 although it is only the second entry: ports left out do not
    // renumber those after them.
    EXPECT_EQ(entries(dialog), QStringList({"Serial Port 1", "Serial Port 4"}));
    EXPECT_TRUE(m_shown.empty());
    QComboBox* ports = combo(dialog, "SelectPort");
    EXPECT_EQ(ports->currentIndex(), 0);
    // Index 1 is the second entry, so its tooltip must come from the fourth device of the map, not
    // from the second.
    EXPECT_EQ(ports->itemData(1, Qt::ToolTipRole).toString(), "fourth tip");

    // The probe closed every port it opened.
    for (const auto* pty : {&first, &fourth}) {
        QSerialPort again(pty->path());
        EXPECT_TRUE(again.open(QIODevice::ReadWrite)) << pty->path().toStdString();
    }
}

TEST_F(CommSetupTest, ConnectHandsOverChosenNumberAndSpeed) {
    // Only port 3 opens, then only port 12; "9600" chosen in the second run.
    const struct {
        int openPort;
        // Null leaves the speed that Load has selected.
        const char* speed;
    } cases[] = {{3, nullptr}, {12, "9600"}};
    for (const auto& c : cases) {
        testing::PtyPair pty(link(QStringLiteral("port%1").arg(c.openPort)));
        QList<SerialDevice> devices;
        for (int n = 1; n <= 16; ++n) {
            // For openPort 12 this gives eleven missing devices, the terminal, then four missing
            // ones.
            devices.append({n == c.openPort ? pty.path() : missing(n), QString()});
        }
        CommSetup dialog{SerialPortMap(devices)};
        dialog.Load();
        dialog.show();
        const QString expectedEntry = QStringLiteral("Serial Port %1").arg(c.openPort);
        EXPECT_EQ(entries(dialog), QStringList({expectedEntry}));
        EXPECT_EQ(combo(dialog, "SelectPort")->currentText(), expectedEntry);
        EXPECT_EQ(combo(dialog, "SerialSpeedCmbo")->currentText(), "115200");
        if (c.speed != nullptr) combo(dialog, "SerialSpeedCmbo")->setCurrentText(c.speed);

        // The spy has to be connected before the click, since it counts only signals emitted after
        // that.
        QSignalSpy monitor(&dialog, &CommSetup::monitorRequested);
        click(dialog, "OpenPort");
        EXPECT_EQ(monitor.count(), 1);
        // The one entry sits at index 0 in both runs, yet 3 and 12 are expected: the port number
        // is handed over, not the place in the list.
        EXPECT_EQ(SelectedPortNumber, c.openPort);
        EXPECT_EQ(SelectedPortSpeed, c.speed != nullptr ? c.speed : "115200");
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST_F(CommSetupTest, ChoosingAPortByNumberOnlyTakesListedPorts) {
    testing::PtyPair first(link("first"));
    testing::PtyPair third(link("third"));
    CommSetup dialog(SerialPortMap({{first.path(), ""}, {missing(2), ""}, {third.path(), ""}}));
    dialog.Load();
    EXPECT_EQ(dialog.selectedPort(), 1);
    EXPECT_TRUE(dialog.selectPort(3));
    EXPECT_EQ(combo(dialog, "SelectPort")->currentText(), "Serial Port 3");
    // Port 2 is in the map but did not open, 0 lies below the numbering and 17 beyond the map.
    // Each is refused and the earlier choice of 3 stays.
    for (const int unlisted : {2, 0, 17}) {
        EXPECT_FALSE(dialog.selectPort(unlisted)) << unlisted;
        EXPECT_EQ(dialog.selectedPort(), 3) << unlisted;
    }
    click(dialog, "OpenPort");
    EXPECT_EQ(SelectedPortNumber, 3);

    CommSetup empty{SerialPortMap()};
    empty.Load();
    // Listed ports start at 1, so 0 is free to mean that nothing is selected.
    EXPECT_EQ(empty.selectedPort(), 0);
}

TEST_F(CommSetupTest, SpeedListInOrderWithTheFastestSelected) {
    // A map without devices is enough here, as the speeds do not depend on the ports found.
    CommSetup dialog{SerialPortMap()};
    dialog.Load();
    QStringList speeds;
    for (int i = 0; i < combo(dialog, "SerialSpeedCmbo")->count(); ++i) {
        speeds << combo(dialog, "SerialSpeedCmbo")->itemText(i);
    }
    EXPECT_EQ(speeds,
              QStringList({"4800", "9600", "14400", "19200", "28800", "38400", "57600", "115200"}));
    EXPECT_EQ(combo(dialog, "SerialSpeedCmbo")->currentText(), "115200");
    EXPECT_EQ(dialog.windowTitle(), "Open Communication Port");
    // At 15 twips to the pixel, 3045 / 15 = 203 and 1365 / 15 = 91.
    EXPECT_EQ(dialog.size(), QSize(203, 91));  // 3045 x 1365 twips
    EXPECT_EQ(combo(dialog, "SelectPort")->geometry(), QRect(8, 8, 185, 21));
}

TEST_F(CommSetupTest, NoAccessiblePortShowsTheMessageBeforeTheDialogAndConnectGivesZero) {
    testing::PtyPair beyond(link("seventeenth"));
    QList<SerialDevice> devices;
    for (int n = 1; n <= 16; ++n) devices.append({missing(n), QString()});
    // This terminal can be opened, so a probe that went past 16 would list it and the message
    // would not appear.
    devices.append({beyond.path(), QString()});  // port 17 is never probed
    CommSetup dialog{SerialPortMap(devices)};
    dialog.Load();
    ASSERT_EQ(m_shown.size(), 1U);
    EXPECT_EQ(m_shown[0].text, "Cannot find any accessible serial ports!");
    EXPECT_EQ(m_shown[0].title, "Ketra2LiveMonitor");
    // The record was made inside Load, before show() below, so the message comes while the dialog
    // is still hidden.
    EXPECT_FALSE(m_shown[0].dialogVisible);

    dialog.show();
    EXPECT_TRUE(entries(dialog).isEmpty());
    // The speed is still handed over when there is no port: 57600 arrives together with port 0.
    combo(dialog, "SerialSpeedCmbo")->setCurrentText("57600");
    QSignalSpy monitor(&dialog, &CommSetup::monitorRequested);
    click(dialog, "OpenPort");
    EXPECT_EQ(monitor.count(), 1);
    EXPECT_EQ(SelectedPortNumber, 0);
    EXPECT_EQ(SelectedPortSpeed, "57600");
}

TEST_F(CommSetupTest, CancelClosesWithoutHandOver) {
    CommSetup dialog{SerialPortMap()};
    dialog.Load();
    dialog.show();
    QSignalSpy monitor(&dialog, &CommSetup::monitorRequested);
    click(dialog, "Cancel");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(monitor.count(), 0);
    // Still the value from SetUp; a 0 here would mean that Cancel had handed over an empty list.
    EXPECT_EQ(SelectedPortNumber, -99);
}

// A program that opened the device exclusively (TIOCEXCL) without a lock file. The kernel
// lets the superuser past TIOCEXCL, so this can only be seen as an ordinary user.
TEST_F(CommSetupTest, PortOpenedExclusivelyElsewhereIsLeftOut) {
    if (::geteuid() == 0) GTEST_SKIP() << "TIOCEXCL does not bind the superuser";
    testing::PtyPair pty(link("exclusive"));
    // After this call the kernel refuses further opens of the terminal with EBUSY. The flag is set
    // through the slave's descriptor, which the pair keeps for the length of the test.
    ASSERT_EQ(::ioctl(pty.slaveFd(), TIOCEXCL), 0);
    CommSetup dialog{SerialPortMap({{pty.path(), QString()}})};
    dialog.Load();
    EXPECT_TRUE(entries(dialog).isEmpty());
}

TEST_F(CommSetupTest, F1OpensTheHelpFileOnlyWhenItExists) {
    std::vector<QUrl> opened;
    // The opener records the address in place of starting a viewer, and returns true as if one had
    // been started.
    SetHelpOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    CommSetup dialog{SerialPortMap()};
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    SetHelpFile(m_dir.filePath("VarnoxHelp.chm"));
    // The path is set but no file is there yet, so the key press must not reach the opener.
    QTest::keyClick(&dialog, Qt::Key_F1);
    EXPECT_TRUE(opened.empty());

    // An empty file will do, because only its existence is tested. It is created while the dialog
    // is open, so the check has to happen at each key press.
    QFile file(m_dir.filePath("VarnoxHelp.chm"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QTest::keyClick(&dialog, Qt::Key_F1);
    ASSERT_EQ(opened.size(), 1U);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(m_dir.filePath("VarnoxHelp.chm")));
    // The opener refers to the local vector and must not be called once this test has returned.
    SetHelpOpener({});
    SetHelpFile({});
}

TEST(HelpFile, LivesInTheParentOfTheProgramFolder) {
    // cleanPath resolves the "..": a program in /opt/app/bin gets /opt/app/VarnoxHelp.chm.
    const QString expected =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + "/..") + "/VarnoxHelp.chm";
    EXPECT_EQ(DefaultHelpFilePath(), expected);
}

}  // namespace
}  // namespace live
