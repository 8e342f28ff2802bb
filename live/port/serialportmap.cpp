#include "live/port/serialportmap.h"

#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>

namespace live {

namespace {

int deviceGroup(const QString& path) {
    const QString name = QFileInfo(path).fileName().toLower();
    if (name.startsWith(QLatin1String("ttyusb")) || name.startsWith(QLatin1String("ttyacm")) ||
        name.contains(QLatin1String("usb"))) {
        return 0;
    }
    if (name.startsWith(QLatin1String("rfcomm")) || name.contains(QLatin1String("bluetooth"))) {
        return 1;
    }
    return 2;
}

}  // namespace

bool NaturalLess(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype iEnd = i;
            qsizetype jEnd = j;
            while (iEnd < a.size() && a[iEnd].isDigit()) ++iEnd;
            while (jEnd < b.size() && b[jEnd].isDigit()) ++jEnd;
            // Compare the digit runs by value: skip leading zeros, then length, then digits.
            qsizetype iStart = i;
            qsizetype jStart = j;
            while (iStart + 1 < iEnd && a[iStart] == QLatin1Char('0')) ++iStart;
            while (jStart + 1 < jEnd && b[jStart] == QLatin1Char('0')) ++jStart;
            const qsizetype iLen = iEnd - iStart;
            const qsizetype jLen = jEnd - jStart;
            if (iLen != jLen) return iLen < jLen;
            const int cmp =
                QStringView(a).mid(iStart, iLen).compare(QStringView(b).mid(jStart, jLen));
            if (cmp != 0) return cmp < 0;
            i = iEnd;
            j = jEnd;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
    return a < b;  // equal by value ("ttyS01" and "ttyS1"): any fixed order
}

QStringList OrderSerialDevices(QStringList names) {
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int groupA = deviceGroup(a);
        const int groupB = deviceGroup(b);
        if (groupA != groupB) return groupA < groupB;
        return NaturalLess(QFileInfo(a).fileName(), QFileInfo(b).fileName());
    });
    return names;
}

SerialPortMap SerialPortMap::fromSystem(const QList<SerialDevice>& extra) {
    QList<SerialDevice> devices;
#ifdef Q_OS_WIN
    for (int n = 1; n <= kMaxPortNumber; ++n) {
        const QString name = QStringLiteral("COM%1").arg(n);
        devices.append({name, name});
    }
#else
    QStringList paths;
    QHash<QString, QString> descriptions;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        paths.append(info.systemLocation());
        descriptions.insert(info.systemLocation(), info.description());
    }
    for (const QString& path : OrderSerialDevices(paths)) {
        const QString description = descriptions.value(path);
        devices.append({path, description.isEmpty()
                                  ? path
                                  : path + QStringLiteral(" (") + description + QLatin1Char(')')});
    }
#endif
    devices.append(extra);
    return SerialPortMap(std::move(devices));
}

std::optional<SerialDevice> SerialPortMap::device(int portNumber) const {
    if (portNumber < 1 || portNumber > size()) return std::nullopt;
    return m_devices[portNumber - 1];
}

}  // namespace live
