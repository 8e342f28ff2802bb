// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/backgroundjob.h"

#include <QThread>
#include <QTimer>

namespace viewer {

// Runs one piece of work at a time on a thread of its own: start() creates the thread, a timer on
// the owner's thread reports the shared atomic progress, and the finished handler clears m_thread
// so that another job can start.
BackgroundJob::BackgroundJob(QObject* parent) : QObject(parent), m_poll(new QTimer(this)) {
    m_poll->setInterval(kPollIntervalMs);
    connect(m_poll, &QTimer::timeout, this, [this] { emit progressChanged(m_progress); });
}

BackgroundJob::~BackgroundJob() {
    // Work that doesn't poll its cancel flag holds up the destructor here until it returns.
    if (m_thread != nullptr) {
        m_cancel = true;
        m_thread->wait();
        delete m_thread;
    }
}

bool BackgroundJob::start(Work work) {
    if (m_thread != nullptr) return false;
    m_cancel = false;
    m_progress = 0.0;
    m_thread = QThread::create([this, work = std::move(work)] { work(m_cancel, m_progress); });
    connect(m_thread, &QThread::finished, this, [this] {
        m_poll->stop();
        m_thread->wait();
        delete m_thread;
        // Cleared before finished() goes out, so a slot on that signal can call start() again at
        // once.
        m_thread = nullptr;
        emit progressChanged(m_progress);
        emit finished();
    });
    m_poll->start();
    m_thread->start();
    return true;
}

}  // namespace viewer
