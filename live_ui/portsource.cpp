// SPDX-License-Identifier: GPL-3.0-or-later
#include "live_ui/portsource.h"

#include "qtsupport/serialline.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace monitor {

namespace {

// Bytes the system holds for the open device `fd`, not yet in the port's buffer; -1 when it
// cannot tell (the device has gone away).
qint64 systemQueue(int fd) {
    int count = 0;
    return ::ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

// Appends what the system holds for the open device `fd` to `bytes`. False when the device has
// gone away (the system cannot tell what it holds).
bool readSystemQueue(int fd, QByteArray& bytes) {
    const qint64 queued = systemQueue(fd);
    if (queued < 0) return false;
    const qsizetype size = bytes.size();
    bytes.resize(size + queued);
    qint64 got = 0;
    while (got < queued) {
        const ssize_t n = ::read(fd, bytes.data() + size + got, static_cast<size_t>(queued - got));
        if (n > 0) {
            got += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // a failed line is noticed by the next question to the system
        }
    }
    bytes.resize(size + got);
    return true;
}

}  // namespace

PortSource::PortSource(const QTimer& ticks, QObject* parent) : QObject(parent), m_ticks(ticks) {
    setObjectName(QStringLiteral("PortSource"));
    m_port = new ReaderPort(this);
    m_port->setObjectName(QStringLiteral("MSComm1"));
    // Queued: the port reports a lost device from inside its own read handler.
    connect(m_port, &QSerialPort::errorOccurred, this, &PortSource::onPortError,
            Qt::QueuedConnection);
    // Unless bytes are read as they arrive, the first bytes disarm the port's read notifier:
    // see settleReadNotifier().
    connect(m_port, &QSerialPort::readyRead, this, [this] {
        if (m_readNotifier != nullptr && !m_readsAsBytesArrive) m_readNotifier->setEnabled(false);
    });

    m_reconnect = new QTimer(this);
    m_reconnect->setObjectName(QStringLiteral("ReconnectTimer"));
    m_reconnect->setInterval(kReconnectIntervalMs);
    connect(m_reconnect, &QTimer::timeout, this, &PortSource::tryReconnect);
}

PortSource::~PortSource() {
    m_port->stopReader();  // before the object its hang-up would reach is gone
}

bool PortSource::open(const QString& devicePath, int bitsPerSecond) {
    m_devicePath = devicePath;
    m_error.clear();
    if (devicePath.isEmpty()) {
        m_error = QStringLiteral("no serial port was chosen");
        return false;
    }
    m_port->setPortName(devicePath);
    // Settings "<speed>,N,8,1"; raw bytes in.
    if (!qtsupport::ConfigureLine8N1(*m_port, bitsPerSecond)) {
        m_error =
            QStringLiteral("%1: the speed %2 bit/s is refused").arg(devicePath).arg(bitsPerSecond);
        return false;
    }
    m_bitsPerSecond = bitsPerSecond;
    if (!m_port->open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("%1: %2").arg(devicePath, m_port->errorString());
        return false;
    }
    m_connected = true;
    m_lost = false;
    findReadNotifier();
    return true;
}

bool PortSource::tryReconnect() {
    if (m_connected) return true;
    if (!m_port->open(QIODevice::ReadOnly)) return false;
    m_port->clearError();
    m_connected = true;
    m_lost = false;
    findReadNotifier();
    settleReadNotifier();
    m_reconnect->stop();
    emit reconnected();
    return true;
}

void PortSource::close() {
    m_port->stopReader();
    if (m_port->isOpen()) m_port->close();
    m_readNotifier = nullptr;
    m_connected = false;
    m_reconnect->stop();
}

QByteArray PortSource::takeRest() {
    m_port->stopReader();
    return readAll();
}

qint64 PortSource::bytesAvailable() {
    if (!m_port->isOpen()) return m_port->bytesAvailable();
    const qint64 queued = systemQueue(static_cast<int>(m_port->handle()));
    m_lost = queued < 0;
    return m_port->bytesAvailable() + std::max<qint64>(queued, 0);
}

QByteArray PortSource::readAll() {
    QByteArray bytes = m_port->readAll();
    if (!m_port->isOpen()) return bytes;
    const int fd = static_cast<int>(m_port->handle());
    // A running reader is the device's only reader: the system's queue is its to read.
    if (m_port->readerStarted()) {
        m_lost = systemQueue(fd) < 0;
    } else {
        m_lost = !readSystemQueue(fd, bytes);
    }
    return bytes;
}

void PortSource::settle() {
    if (m_connected && m_lost) {
        lose();
        return;
    }
    settleReadNotifier();
}

void PortSource::findReadNotifier() {
    m_readNotifier = nullptr;
    for (QSocketNotifier* notifier :
         m_port->findChildren<QSocketNotifier*>(Qt::FindDirectChildrenOnly)) {
        if (notifier->type() == QSocketNotifier::Read && notifier->isEnabled() &&
            notifier->socket() == m_port->handle()) {
            m_readNotifier = notifier;
        }
    }
}

void PortSource::setReadsAsBytesArrive(bool on) {
    m_readsAsBytesArrive = on;
    settleReadNotifier();
}

void PortSource::setReadsOnThread(bool on) {
    m_readsOnThread = on && PortReader::supported();
    settleReadNotifier();
}

void PortSource::settleReadNotifier() {
    bool threaded = m_readsAsBytesArrive && m_readsOnThread && m_connected && m_port->isOpen();
    if (!threaded) {
        m_port->stopReader();  // what it kept is read by the next tick
    } else if (!m_port->readerStarted()) {
        if (m_readNotifier != nullptr) m_readNotifier->setEnabled(false);  // one reader at a time
        // Queued: the hang-up is handled after the bytes read before it.
        threaded = m_port->startReader([this] {
            QMetaObject::invokeMethod(this, &PortSource::onReaderHangUp, Qt::QueuedConnection);
        });
    }
    // Reading the port's buffer re-arms its notifier: set it again after every read.
    if (m_readNotifier != nullptr) {
        m_readNotifier->setEnabled(!threaded && !m_port->readerHolds() &&
                                   (m_readsAsBytesArrive || !m_ticks.isActive()));
    }
}

void PortSource::onPortError(QSerialPort::SerialPortError error) {
    // A pulled USB adapter reports ResourceError; a hung-up line reads nothing and reports
    // ReadError. Either way the device is gone until it opens again.
    // Reports queued before a reconnection are stale: the reopened port has no error.
    if (error != m_port->error()) return;
    if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError) lose();
}

void PortSource::onReaderHangUp() {
    // A hang-up of a reader stopped since (reconnected port) is stale.
    if (m_connected && m_port->readerHungUp()) lose();
}

void PortSource::lose() {
    if (!m_connected) return;
    // Whatever arrived before the loss is still handed over.
    const QByteArray rest = takeRest();
    m_readNotifier = nullptr;
    m_port->close();
    m_connected = false;
    m_reconnect->start();
    emit lost(rest);
}

}  // namespace monitor
