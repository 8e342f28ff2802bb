// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One piece of long work (decoding a file, writing an export) on a thread of its own, with its
// progress polled for a progress bar and a cancel request the work polls in turn.

#include <QObject>

#include <atomic>
#include <functional>

class QThread;
class QTimer;

namespace viewer {

class BackgroundJob : public QObject {
    Q_OBJECT
  public:
    // Runs on the job's thread: stores its share done (0 to 1) in `progress` and stops early
    // once `cancel` is set. Whatever it produces it leaves where the caller will read it after
    // finished().
    using Work =
        std::function<void(const std::atomic<bool>& cancel, std::atomic<double>& progress)>;

    explicit BackgroundJob(QObject* parent = nullptr);
    ~BackgroundJob() override;  // cancels a running job and waits for it

    // False (and nothing started) while a job runs.
    bool start(Work work);
    void cancel() { m_cancel = true; }
    [[nodiscard]] bool running() const { return m_thread != nullptr; }
    [[nodiscard]] bool cancelRequested() const { return m_cancel; }
    [[nodiscard]] double progress() const { return m_progress; }

    static constexpr int kPollIntervalMs = 50;

  signals:
    void progressChanged(double share);
    // On the owner's thread, once the work has returned.
    void finished();

  private:
    QThread* m_thread = nullptr;
    QTimer* m_poll = nullptr;
    std::atomic<bool> m_cancel{false};
    std::atomic<double> m_progress{0.0};
};

}  // namespace viewer
