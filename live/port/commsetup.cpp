// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/port/commsetup.h"

#include "live/port/helpfile.h"
#include "live/port/messagebox.h"
#include "live/port/portaccess.h"
#include "live/port/portselection.h"
#include "qtsupport/twips.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSerialPort>

namespace live {

namespace {

using qtsupport::TwipsRect;
using qtsupport::TwipsToPixels;

const char* const kSpeeds[] = {"4800",  "9600",  "14400", "19200",
                               "28800", "38400", "57600", "115200"};

}  // namespace

CommSetup::CommSetup(SerialPortMap ports, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_ports(std::move(ports)) {
    setWindowTitle(QStringLiteral("Open Communication Port"));
    setFixedSize(TwipsToPixels(3045), TwipsToPixels(1365));

    m_selectPort = new QComboBox(this);
    m_selectPort->setObjectName(QStringLiteral("SelectPort"));
    m_selectPort->setGeometry(TwipsRect(120, 120, 2775, 315));

    m_serialSpeedCmbo = new QComboBox(this);
    m_serialSpeedCmbo->setObjectName(QStringLiteral("SerialSpeedCmbo"));
    m_serialSpeedCmbo->setGeometry(TwipsRect(120, 480, 2775, 315));

    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("Cancel"));
    m_cancel->setGeometry(TwipsRect(840, 960, 975, 315));
    m_cancel->setAutoDefault(false);

    m_openPort = new QPushButton(QStringLiteral("Connect"), this);
    m_openPort->setObjectName(QStringLiteral("OpenPort"));
    m_openPort->setGeometry(TwipsRect(1920, 960, 975, 315));
    m_openPort->setDefault(true);

    m_probe = new QSerialPort(this);
    m_probe->setObjectName(QStringLiteral("MSComm1"));

    connect(m_openPort, &QPushButton::clicked, this, &CommSetup::OpenPort_Click);
    connect(m_cancel, &QPushButton::clicked, this, &CommSetup::Cancel_Click);
    InstallHelpKey(this);
}

void CommSetup::Load() {
    m_serialSpeedCmbo->clear();
    for (const char* speed : kSpeeds) m_serialSpeedCmbo->addItem(QString::fromLatin1(speed));
    m_serialSpeedCmbo->setCurrentText(QStringLiteral("115200"));

    m_selectPort->clear();
    QStringList refused;  // devices that could not be opened, for the permission advice
    for (int n = 1; n <= SerialPortMap::kMaxPortNumber; ++n) {
        if (m_probe->isOpen()) m_probe->close();
        const std::optional<SerialDevice> device = m_ports.device(n);
        if (!device) continue;  // no device behind this number: it cannot be opened
        m_probe->setPortName(device->path);
        // QSerialPort opens exclusively (a lock file and TIOCEXCL), so a port that another
        // program holds open fails here and is left out.
        if (m_probe->open(QIODevice::ReadWrite)) {
            m_selectPort->addItem(QString::fromStdString(PortEntryText(n)), n);
            m_selectPort->setItemData(m_selectPort->count() - 1, device->toolTip, Qt::ToolTipRole);
        } else {
            refused.append(device->path);
        }
        if (m_probe->isOpen()) m_probe->close();
    }
    if (m_selectPort->count() > 0 && m_selectPort->currentIndex() < 0) {
        m_selectPort->setCurrentIndex(0);
    }
    if (m_selectPort->count() == 0) {
        ShowMessage(this, QString::fromLatin1(kNoPortsMessage), PortAccessDetails(refused));
    }
}

bool CommSetup::selectPort(int portNumber) {
    const int index = m_selectPort->findData(portNumber);
    if (index < 0) return false;
    m_selectPort->setCurrentIndex(index);
    return true;
}

int CommSetup::selectedPort() const {
    return m_selectPort->currentIndex() >= 0 ? m_selectPort->currentData().toInt() : 0;
}

void CommSetup::OpenPort_Click() {
    // Everything after the 12 characters of "Serial Port "; an empty list gives "" and so 0.
    const QString entry =
        m_selectPort->currentIndex() >= 0 ? m_selectPort->currentText() : QString();
    SelectedPortNumber = PortNumberOfEntry(entry.toStdString());
    SelectedPortSpeed = m_serialSpeedCmbo->currentText();
    // The dialog goes out of sight before the monitor opens, and is closed after it, so that
    // the program does not end in between for want of an open window.
    hide();
    emit monitorRequested();
    close();
}

void CommSetup::Cancel_Click() {
    close();
}

void CommSetup::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_centred) return;
    m_centred = true;
    if (const QScreen* screen =
            this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

}  // namespace live
