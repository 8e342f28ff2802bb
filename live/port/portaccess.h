// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What to tell the user when a serial device cannot be opened because of its permissions.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace live {

// Owner, group and permission bits of a device (st_uid, st_gid, st_mode & 07777).
struct DeviceOwnership {
    unsigned uid = 0;
    unsigned gid = 0;
    unsigned mode = 0;
};

// The system as the advice sees it. current() asks the real one (stat, getgrgid, getgroups);
// where there are no such permissions (Windows) its statDevice finds nothing, so no advice.
struct PortAccessSystem {
    std::function<std::optional<DeviceOwnership>(const std::string& path)> statDevice;
    std::function<std::optional<std::string>(unsigned gid)> groupName;
    unsigned uid = 0;              // effective user of the process; 0 (root) opens anything
    std::vector<unsigned> groups;  // effective and supplementary groups of the process

    [[nodiscard]] static PortAccessSystem current();
};

// Details for the message box of a port that could not be opened: for each of `devicePaths`
// that this process may not read and write by its permission bits, the device, its group and
// what to do (join the group with usermod, then log out and in again). Empty when the
// permissions are not the cause (the port is held by another program, has gone away, or does
// not exist).
[[nodiscard]] QString PortAccessDetails(const QStringList& devicePaths,
                                        const PortAccessSystem& system);
[[nodiscard]] QString PortAccessDetails(const QStringList& devicePaths);

}  // namespace live
