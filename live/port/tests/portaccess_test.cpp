// SPDX-License-Identifier: GPL-3.0-or-later
// The advice for a serial device the user may not open, from a system described by the test,
// and the message box that carries it as its details.
#include "live/port/portaccess.h"
#include "live/port/messagebox.h"

#include <QApplication>
#include <QMessageBox>
#include <QTemporaryFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace live {
namespace {

// Checks when PortAccessDetails gives advice and what it says. Most cases run on a made-up system:
// fakeSystem fills a PortAccessSystem with lookups for device ownership and group names, plus the
// user's id and groups, so the results do not depend on the machine. One test reads a real file
// through PortAccessSystem::current(), and the last one follows the details into a real message
// box. An empty text stands for "no advice" throughout.
constexpr unsigned kUser = 1000;
constexpr unsigned kUserGroup = 1000;
constexpr unsigned kDialout = 20;

// A system with the given devices; the user is in `groups`.
PortAccessSystem fakeSystem(std::map<std::string, DeviceOwnership> devices,
                            std::vector<unsigned> groups, unsigned uid = kUser) {
    PortAccessSystem system;
    // The map is captured by copy, because the lookup is called after this function has returned.
    // An unknown path yields nothing, as for a device that does not exist.
    system.statDevice = [devices](const std::string& path) -> std::optional<DeviceOwnership> {
        const auto it = devices.find(path);
        if (it == devices.end()) return std::nullopt;
        return it->second;
    };
    // Only two groups have names; any other number yields nothing, which the test with group 4242
    // relies on.
    system.groupName = [](unsigned gid) -> std::optional<std::string> {
        if (gid == kDialout) return "dialout";
        if (gid == 0) return "root";
        return std::nullopt;
    };
    system.uid = uid;
    system.groups = std::move(groups);
    return system;
}

TEST(PortAccessDetails, AdvisesJoiningTheDevicesGroupOnlyWhenThePermissionsRefuse) {
    // Owner root, group 20, mode 0660: owner and group may read and write, everyone else gets
    // nothing.
    const DeviceOwnership dialout660{0, kDialout, 0660};
    struct Case {
        const char* what;
        DeviceOwnership device;
        std::vector<unsigned> groups;
        unsigned uid;
        bool advice;
    };
    // Only the first row refuses the user. The others grant access in one way each: by group, by
    // the bits for everyone, by ownership and by being root.
    const Case cases[] = {
        {"not in the group", dialout660, {kUserGroup}, kUser, true},
        {"in the group", dialout660, {kUserGroup, kDialout}, kUser, false},
        {"open to everyone", {0, kDialout, 0666}, {kUserGroup}, kUser, false},
        {"the user owns it", {kUser, kDialout, 0600}, {kUserGroup}, kUser, false},
        {"root opens anything", {0, 0, 0600}, {0}, 0, false},
    };
    for (const Case& c : cases) {
        const QString details =
            PortAccessDetails({QStringLiteral("/dev/ttyUSB0")},
                              fakeSystem({{"/dev/ttyUSB0", c.device}}, c.groups, c.uid));
        // Only whether there is a text is compared here; its wording is checked below.
        EXPECT_EQ(!details.isEmpty(), c.advice) << c.what << ": " << details.toStdString();
    }

    // The refused case again, now for its wording: mode 0660 has to appear as "rw-rw----" behind
    // the "c" of a character device.
    const QString details = PortAccessDetails(
        {QStringLiteral("/dev/ttyUSB0")}, fakeSystem({{"/dev/ttyUSB0", dialout660}}, {kUserGroup}));
    for (const char* part : {"/dev/ttyUSB0", "crw-rw----", "\"dialout\"",
                             "sudo usermod -aG dialout $USER", "log out and log in again"}) {
        EXPECT_TRUE(details.contains(QLatin1String(part)))
            << part << " in " << details.toStdString();
    }
}

TEST(PortAccessDetails, GroupsDevicesAndSaysWhenJoiningWouldNotHelp) {
    const PortAccessSystem system =
        fakeSystem({{"/dev/ttyUSB0", {0, kDialout, 0660}},
                    {"/dev/ttyACM0", {0, kDialout, 0660}},
                    {"/dev/ttyS0", {0, 0, 0600}},        // root only: joining "root" is no advice
                    {"/dev/ttyUSB1", {0, 4242, 0660}}},  // a group without a name: its number
                   {kUserGroup});
    // The last two entries, a device the system does not know and an empty path, must not disturb
    // the advice for the others.
    const QString details =
        PortAccessDetails({QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyACM0"),
                           QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB1"),
                           QStringLiteral("/dev/gone"), QString()},
                          system);
    // Two devices belong to dialout, but one command serves both.
    EXPECT_EQ(details.count(QLatin1String("sudo usermod -aG dialout $USER")), 1);
    EXPECT_TRUE(
        details.contains(QLatin1String("/dev/ttyUSB0 (crw-rw----, group \"dialout\"), "
                                       "/dev/ttyACM0")));
    // Without a name for the group, the command carries its number.
    EXPECT_TRUE(details.contains(QLatin1String("sudo usermod -aG 4242 $USER")));
    EXPECT_FALSE(details.contains(QLatin1String("usermod -aG root")));
    EXPECT_TRUE(
        details.contains(QLatin1String("/dev/ttyS0 (crw-------, group \"root\"), and "
                                       "joining its group would not help")));
    EXPECT_FALSE(details.contains(QLatin1String("/dev/gone")));

    // A system with nothing filled in gives no advice, even for a path that was refused above.
    EXPECT_TRUE(PortAccessDetails({QStringLiteral("/dev/ttyUSB0")}, PortAccessSystem{}).isEmpty());
}

// The real system: a file's owner, group and mode as stat gives them, the group's name.
TEST(PortAccessSystem, CurrentReadsOwnerGroupAndMode) {
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    // Read and write for the owner (0600) plus read for the group (0040) make the 0640 expected
    // below.
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ReadGroup));
    const PortAccessSystem system = PortAccessSystem::current();
#ifdef Q_OS_UNIX
    const std::optional<DeviceOwnership> owner =
        system.statDevice(QFile::encodeName(file.fileName()).toStdString());
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(owner->uid, system.uid);
    // Permission bits only: the file type that stat reports in the same field must have been
    // masked off.
    EXPECT_EQ(owner->mode, 0640u);
    // A new file normally takes the process's own group, so the list has to hold that one besides
    // the supplementary groups.
    EXPECT_NE(std::find(system.groups.begin(), system.groups.end(), owner->gid),
              system.groups.end());
    EXPECT_TRUE(system.groupName(owner->gid).has_value());
    EXPECT_FALSE(system.statDevice("/nonexistent/ttyUSB0").has_value());
    // The owner may read and write its own file: no advice.
    EXPECT_TRUE(PortAccessDetails({file.fileName()}, system).isEmpty());
#endif
}

// The real message box: same title and text, the advice as its detailed text.
TEST(ShowMessage, PutsTheDetailsInTheMessageBox) {
    QString title;
    QString text;
    QString details;
    // Queued before ShowMessage, which blocks until the box is closed; the timer fires in the
    // event loop of the box.
    QTimer::singleShot(0, [&] {
        QMessageBox* box = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // Hidden boxes are passed over, so only the one now on screen is read.
            if (auto* found = qobject_cast<QMessageBox*>(widget); found && found->isVisible()) {
                box = found;
            }
        }
        ASSERT_NE(box, nullptr);
        // The texts are copied out while the box is still open, for the checks after ShowMessage
        // has returned.
        title = box->windowTitle();
        text = box->text();
        details = box->detailedText();
        // Closes the box, which lets ShowMessage return.
        box->accept();
    });
    ShowMessage(nullptr, QString::fromLatin1(kPortUnavailableMessage),
                QStringLiteral("sudo usermod -aG dialout $USER"));
    EXPECT_EQ(title, QLatin1String(kProgramName));
    EXPECT_EQ(text, QLatin1String(kPortUnavailableMessage));
    EXPECT_EQ(details, QLatin1String("sudo usermod -aG dialout $USER"));
}

}  // namespace
}  // namespace live
