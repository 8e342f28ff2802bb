// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/port/portaccess.h"

#include <QFile>
#include <QMap>

#include <algorithm>

#if defined(__unix__) || defined(__APPLE__)
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#define LIVE_PORT_ACCESS_POSIX 1
#endif

namespace live {

namespace {

// Only the first matching class counts, as in the POSIX check: owner, then group, then others. An
// owner facing mode 0060 is refused even when also a member of the group.
bool canReadWrite(const DeviceOwnership& device, const PortAccessSystem& system) {
    if (system.uid == 0) return true;
    if (system.uid == device.uid) return (device.mode & 0600u) == 0600u;
    if (std::find(system.groups.begin(), system.groups.end(), device.gid) != system.groups.end()) {
        return (device.mode & 0060u) == 0060u;
    }
    return (device.mode & 0006u) == 0006u;
}

// "crw-rw----" for a character device with mode 0660.
QString modeText(unsigned mode) {
    QString text = QStringLiteral("c");
    const char* letters = "rwxrwxrwx";
    // Bit 8 is the owner's read bit and pairs with letters[0]; bit 0 is the others' execute bit
    // and pairs with letters[8]. Bits above 8, such as setuid, are not shown.
    for (int bit = 8; bit >= 0; --bit) {
        text += (mode & (1u << bit)) != 0 ? QLatin1Char(letters[8 - bit]) : QLatin1Char('-');
    }
    return text;
}

}  // namespace

QString PortAccessDetails(const QStringList& devicePaths, const PortAccessSystem& system) {
    if (!system.statDevice) return {};
    // The map gathers devices that share a group into one paragraph and keeps the paragraphs
    // sorted by group name.
    QMap<QString, QStringList> joinable;  // group name -> devices that joining it opens
    QStringList closed;                   // devices whose group cannot read and write either
    for (const QString& path : devicePaths) {
        if (path.isEmpty()) continue;
        const std::optional<DeviceOwnership> device =
            system.statDevice(QFile::encodeName(path).toStdString());
        // A device that has gone, or whose bits already allow access, failed to open for some
        // other reason, so it gets no advice.
        if (!device || canReadWrite(*device, system)) continue;
        std::optional<std::string> name;
        if (system.groupName) name = system.groupName(device->gid);
        // A group without a name is shown by its number.
        const QString group = name ? QString::fromStdString(*name) : QString::number(device->gid);
        const QString described =
            QStringLiteral("%1 (%2, group \"%3\")").arg(path, modeText(device->mode), group);
        // Joining helps only if the group may both read and write. Group 0 is left out, so that
        // nobody is told to join root's group; such a device is listed as closed even with mode
        // 0660.
        if ((device->mode & 0060u) == 0060u && device->gid != 0) {
            joinable[group].append(described);
        } else {
            closed.append(described);
        }
    }

    QStringList paragraphs;
    for (auto it = joinable.cbegin(); it != joinable.cend(); ++it) {
        // Both arguments go into a single arg call, which replaces all markers in one pass, so a
        // "%2" inside a device path is not mistaken for a marker.
        paragraphs.append(
            QStringLiteral("This user may not open %1: only members of the group \"%2\" may "
                           "read and write it.\n\n"
                           "To use the port, add your user to that group in a terminal:\n\n"
                           "    sudo usermod -aG %2 $USER\n\n"
                           "then log out and log in again (a new group takes effect at the "
                           "next login), and start the program again.")
                .arg(it.value().join(QStringLiteral(", ")), it.key()));
    }
    if (!closed.isEmpty()) {
        paragraphs.append(
            QStringLiteral("This user may not open %1, and joining its group would not help: "
                           "ask the system's administrator for access (a udev rule that gives "
                           "the device to a group such as \"dialout\").")
                .arg(closed.join(QStringLiteral(", "))));
    }
    // With no paragraphs this is an empty string, which makes ShowMessage use the plain box.
    return paragraphs.join(QStringLiteral("\n\n"));
}

PortAccessSystem PortAccessSystem::current() {
    PortAccessSystem system;
#ifdef LIVE_PORT_ACCESS_POSIX
    system.statDevice = [](const std::string& path) -> std::optional<DeviceOwnership> {
        // stat follows symbolic links, so a link to a device reports the owner and mode of the
        // device itself.
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) return std::nullopt;
        return DeviceOwnership{info.st_uid, info.st_gid,
                               static_cast<unsigned>(info.st_mode) & 07777u};
    };
    system.groupName = [](unsigned gid) -> std::optional<std::string> {
        // getgrgid_r stores the entry's strings in this buffer. An entry too large for it makes
        // the call fail, and the group then counts as nameless.
        std::vector<char> buffer(4096);
        struct group entry {};
        struct group* found = nullptr;
        if (::getgrgid_r(static_cast<gid_t>(gid), &entry, buffer.data(), buffer.size(), &found) !=
                0 ||
            found == nullptr) {
            return std::nullopt;
        }
        // The name is copied because gr_name points into the local buffer.
        return std::string(found->gr_name);
    };
    // Effective ids are used because they are what the kernel checks when a file is opened.
    system.uid = ::geteuid();
    // Added separately because getgroups need not include the effective group; a duplicate does no
    // harm to the search.
    system.groups.push_back(::getegid());
    // A size of 0 asks only for the number of groups, which then sizes the vector for the second
    // call.
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        const int got = ::getgroups(count, groups.data());
        // A failed second call returns -1, so the loop does not run and only the effective group
        // remains.
        for (int i = 0; i < got; ++i) system.groups.push_back(groups[static_cast<std::size_t>(i)]);
    }
#endif
    return system;
}

QString PortAccessDetails(const QStringList& devicePaths) {
    return PortAccessDetails(devicePaths, PortAccessSystem::current());
}

}  // namespace live
