// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Math channels in the viewer's window: a math channel file read with File > Open Math
// Channels... (or --math), its channels evaluated over every channel of the document (the
// session's, the display unit's) and added in the group "Math channels", so that every view
// of the document's channels offers them as it offers a recorded channel; evaluated again for
// each session and each display configuration opened. A line with a problem is told in a
// message naming its line and column; the other lines are evaluated.
//
// The names are checked at once on the GUI thread (an expression over channels without
// samples costs nothing); the values are evaluated on a thread of their own, its progress in
// the status bar, and reach the document when done. A newer evaluation (another session, file
// or configuration) stops the one at work.

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "channels/channels.h"
#include "mathchannels/evaluate.h"
#include "session/export.h"

class QAction;
class QThread;
class QTimer;

namespace viewer {

class ViewerWindow;

// The group of the channel list that holds the math channels.
[[nodiscard]] QString MathGroup();

// The channels of an evaluation, as the document lists them (their sources keep it alive).
[[nodiscard]] std::vector<channels::ChannelSpec> MathChannelSpecs(
    const std::shared_ptr<const mathchannels::Evaluation>& evaluation);
// The document's channels other than `exceptGroup` as inputs of expressions; the views point
// into the channels' sources, which must outlive the evaluation.
[[nodiscard]] std::vector<mathchannels::Input> DocumentInputs(
    const std::vector<channels::ChannelSpec>& channels, const QString& exceptGroup);
// The evaluation's problems, one a line, each naming `file`'s line and column.
[[nodiscard]] QString ProblemsText(const std::vector<mathchannels::Problem>& problems,
                                   const QString& file);

class MathViews : public QObject {
    Q_OBJECT
  public:
    explicit MathViews(ViewerWindow& window);
    ~MathViews() override;  // stops an evaluation at work and waits for it

    // Reads the file and starts its evaluation. False when the file cannot be read (nothing
    // changes); true with `problems` (also shown in a message) when lines have problems. A
    // channel name is checked when a session is there to evaluate over: a problem of one is
    // told then.
    bool openMathFile(const QString& path, QString* problems = nullptr);
    // An evaluation is at work or about to start: evaluated() is not yet the document's.
    [[nodiscard]] bool evaluating() const { return m_pending || m_job != nullptr; }
    [[nodiscard]] const std::vector<mathchannels::Definition>& definitions() const {
        return m_definitions;
    }
    [[nodiscard]] bool hasMathFile() const { return !m_path.isEmpty(); }
    [[nodiscard]] const QString& mathFilePath() const { return m_path; }
    [[nodiscard]] const std::shared_ptr<const mathchannels::Evaluation>& evaluated() const {
        return m_evaluated;
    }
    [[nodiscard]] QAction* openAction() const { return m_open; }

  signals:
    void mathFileLoaded(const QString& path);
    void mathFileFailed(const QString& message);
    // The values of an evaluation reached the document (evaluated() is theirs).
    void mathChannelsEvaluated();

  private:
    struct Job;

    // Checks the names at once, and evaluates the values when the events at hand are handled
    // (a session opened changes the channels more than once).
    void evaluate();
    void checkNames();
    void startEvaluation();
    // The channels an evaluation reads: their ids and sources.
    [[nodiscard]] std::vector<std::pair<QString, const plot::SampleSource*>> inputsKey() const;
    void evaluationFinished(const std::shared_ptr<Job>& job);
    // Math channels on the plots drawn anew from the new values (or taken off); those of the
    // panes remembered from the file before put back.
    void refreshPlots();
    // The problems of the file and of an evaluation in a message, unless told already.
    void tellProblems(const std::vector<mathchannels::Problem>& evaluationProblems);
    void openDialog();

    ViewerWindow& m_window;
    QAction* m_open = nullptr;
    QString m_path;
    std::vector<mathchannels::Definition> m_definitions;
    std::vector<mathchannels::Problem> m_fileProblems;  // of the lines themselves
    std::shared_ptr<const mathchannels::Evaluation> m_evaluated;
    std::weak_ptr<const session::Session> m_evaluatedSession;  // of m_evaluated
    bool m_evaluating = false;        // our own group changing: no new evaluation
    bool m_pending = false;           // an evaluation is to start
    bool m_newSession = false;        // the next evaluation is the first over a new session
    QString m_toldProblems;           // the problems last shown in a message
    std::shared_ptr<Job> m_job;       // the evaluation at work
    std::vector<QThread*> m_threads;  // evaluations at work or stopping; waited for at the end
    QTimer* m_progressTimer = nullptr;
    std::vector<std::pair<QString, const plot::SampleSource*>> m_inputsKey;  // of evaluate()
};

// The math channels of `definitions` over `channels` (a session's channels other than math
// ones, as the document lists them), evaluated on the calling thread; for a session other than
// the one on screen. Problems leave a channel out as in the window.
[[nodiscard]] std::vector<channels::ChannelSpec> EvaluateMathChannels(
    std::span<const mathchannels::Definition> definitions,
    const std::vector<channels::ChannelSpec>& channels, const session::Session& session,
    const std::atomic<bool>* cancel = nullptr);

// The wide table's columns of the math channels; with `shownIds` non-null only those shown.
[[nodiscard]] std::vector<session::ExtraColumn> MathColumns(
    const mathchannels::Evaluation& evaluation, const QStringList* shownIds = nullptr);

}  // namespace viewer
