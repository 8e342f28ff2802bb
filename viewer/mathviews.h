// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Math channels in the viewer's window: a math channel file read with File > Open Math
// Channels... (or --math), its channels evaluated over every channel of the document (the
// session's, the display unit's) and added in the group "Math channels", so that the plots,
// the map's colours, the XY plot, the histogram and the exports offer them; evaluated again for
// each session and each display configuration opened. A line with a problem is told in a
// message naming its line and column; the other lines are evaluated.

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "mathchannels/evaluate.h"
#include "session/export.h"
#include "channels/channels.h"

class QAction;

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

    // Reads the file and evaluates it. False when the file cannot be read (nothing changes);
    // true with `problems` (also shown in a message) when lines have problems. A channel name
    // is checked when a session is there to evaluate over: a problem of one is told then.
    bool openMathFile(const QString& path, QString* problems = nullptr);
    [[nodiscard]] bool hasMathFile() const { return !m_path.isEmpty(); }
    [[nodiscard]] const QString& mathFilePath() const { return m_path; }
    [[nodiscard]] const std::shared_ptr<const mathchannels::Evaluation>& evaluated() const {
        return m_evaluated;
    }
    [[nodiscard]] QAction* openAction() const { return m_open; }

  signals:
    void mathFileLoaded(const QString& path);
    void mathFileFailed(const QString& message);

  private:
    void evaluate();
    // The problems of the file and of the last evaluation in a message, unless told already.
    void tellProblems();
    void openDialog();

    ViewerWindow& m_window;
    QAction* m_open = nullptr;
    QString m_path;
    std::vector<mathchannels::Definition> m_definitions;
    std::vector<mathchannels::Problem> m_fileProblems;  // of the lines themselves
    std::shared_ptr<const mathchannels::Evaluation> m_evaluated;
    bool m_evaluating = false;  // our own group changing: no new evaluation
    QString m_toldProblems;     // the problems last shown in a message
};

// The wide table's columns of the math channels; with `shownIds` non-null only those shown.
[[nodiscard]] std::vector<session::ExtraColumn> MathColumns(
    const mathchannels::Evaluation& evaluation, const QStringList* shownIds = nullptr);

}  // namespace viewer
