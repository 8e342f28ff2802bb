// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/mathviews.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include "plot/plotview.h"
#include "viewer/sessiondocument.h"
#include "viewer/viewerwindow.h"

namespace viewer {

namespace {

// Evaluates the channels defined in a math file over the document's other channels and puts the
// results into the document and the plots. A change of file, session or inputs goes through
// evaluate(), which cancels the running job, checks the names at once and leaves the start of a
// worker thread to the event loop. The worker uses only its own Job, and evaluationFinished()
// drops the result of a job that is no longer m_job. Math channels form a group of their own that
// is left out of the inputs, so that a result does not feed the next evaluation.
const QString kLastMathFolderKey = QStringLiteral("viewer/lastMathFolder");

// Shares ownership of the whole evaluation, so that a plot still holding this source keeps its
// series alive after a newer evaluation has replaced it in MathViews.
class MathSource final : public plot::SampleSource {
  public:
    MathSource(std::shared_ptr<const mathchannels::Evaluation> evaluation, std::size_t index)
        : m_evaluation(std::move(evaluation)), m_index(index) {}
    [[nodiscard]] plot::Samples samples() const override {
        const mathchannels::Series& s = m_evaluation->channels[m_index].series;
        return {s.time, s.values, {}};
    }

  private:
    std::shared_ptr<const mathchannels::Evaluation> m_evaluation;
    std::size_t m_index;
};

}  // namespace

QString MathGroup() {
    return QStringLiteral("Math channels");
}

// Specs come in the order of the evaluation's channels, and the index given to each source relies
// on that list staying unchanged. A null evaluation gives no specs.
std::vector<channels::ChannelSpec> MathChannelSpecs(
    const std::shared_ptr<const mathchannels::Evaluation>& evaluation) {
    std::vector<channels::ChannelSpec> specs;
    if (!evaluation) return specs;
    for (std::size_t i = 0; i < evaluation->channels.size(); ++i) {
        const mathchannels::MathChannel& channel = evaluation->channels[i];
        channels::ChannelSpec spec;
        spec.id = QString::fromStdString(channel.definition.label());
        spec.caption = QString::fromStdString(channel.definition.name);
        spec.unit = QString::fromStdString(channel.definition.unit);
        spec.group = MathGroup();
        spec.decimals = 3;
        // refreshPlots() reads this count: a channel without samples is not put back on a
        // remembered pane.
        spec.samples = channel.series.time.size();
        spec.source = std::make_shared<MathSource>(evaluation, i);
        specs.push_back(std::move(spec));
    }
    return specs;
}

// Leaves out one group, in practice the math channels, which would otherwise be inputs to
// themselves. A channel without a source is still listed, with an empty series, so that its name
// is known.
std::vector<mathchannels::Input> DocumentInputs(const std::vector<channels::ChannelSpec>& channels,
                                                const QString& exceptGroup) {
    std::vector<mathchannels::Input> inputs;
    for (const channels::ChannelSpec& spec : channels) {
        if (spec.group == exceptGroup) continue;
        mathchannels::SeriesView view;
        if (spec.source) {
            const plot::Samples s = spec.source->samples();
            view = {s.t, s.v, s.vf};
        }
        inputs.push_back({spec.id.toStdString(), view});
    }
    return inputs;
}

QString ProblemsText(const std::vector<mathchannels::Problem>& problems, const QString& file) {
    std::vector<mathchannels::Problem> sorted = problems;
    // Stable, so problems of the same line keep their order: those of the file come before those
    // of the evaluation, as tellProblems() joins them.
    std::ranges::stable_sort(sorted, {}, &mathchannels::Problem::line);
    QStringList lines;
    for (const mathchannels::Problem& problem : sorted) {
        lines << QString::fromStdString(problem.text(QFileInfo(file).fileName().toStdString()));
    }
    return lines.join(QLatin1Char('\n'));
}

// A null shownIds keeps every column, while an empty list removes them all. The ids are matched
// against the column headers.
std::vector<session::ExtraColumn> MathColumns(const mathchannels::Evaluation& evaluation,
                                              const QStringList* shownIds) {
    std::vector<session::ExtraColumn> columns = evaluation.wideColumns();
    if (shownIds != nullptr) {
        std::erase_if(columns, [shownIds](const session::ExtraColumn& column) {
            return !shownIds->contains(QString::fromStdString(column.header));
        });
    }
    return columns;
}

// Does the work in the calling thread, without MathViews. A cancelled evaluation gives an empty
// list just as no definitions do, so a caller has to look at its own flag to tell them apart.
std::vector<channels::ChannelSpec> EvaluateMathChannels(
    std::span<const mathchannels::Definition> definitions,
    const std::vector<channels::ChannelSpec>& channels, const session::Session& session,
    const std::atomic<bool>* cancel) {
    if (definitions.empty()) return {};
    mathchannels::EvaluationControl control;
    control.cancel = cancel;
    auto evaluation = std::make_shared<const mathchannels::Evaluation>(mathchannels::EvaluateMath(
        definitions, DocumentInputs(channels, MathGroup()), {&session}, control));
    if (evaluation->cancelled) return {};
    return MathChannelSpecs(evaluation);
}

// One evaluation on its thread. The channels copied keep the inputs' values alive.
struct MathViews::Job {
    std::vector<mathchannels::Definition> definitions;
    std::vector<channels::ChannelSpec> inputs;
    std::shared_ptr<const session::Session> session;
    std::atomic<bool> cancel{false};
    std::atomic<double> progress{0.0};
    std::shared_ptr<const mathchannels::Evaluation> result;  // read once the thread ended
};

MathViews::MathViews(ViewerWindow& window)
    : QObject(&window), m_window(window), m_progressTimer(new QTimer(this)) {
    m_progressTimer->setInterval(100);
    connect(m_progressTimer, &QTimer::timeout, this, [this] {
        // The timer may still tick between the cancelling of one job and the start of the next.
        if (!m_job) return;
        m_window.statusBar()->showMessage(
            tr("Evaluating the math channels... %1 %")
                .arg(static_cast<int>(m_job->progress.load() * 100.0)));
    });
    m_open = new QAction(tr("Open &Math Channels..."), this);
    m_open->setObjectName(QStringLiteral("OpenMathChannels"));
    connect(m_open, &QAction::triggered, this, &MathViews::openDialog);
    SessionDocument& document = window.document();
    // Made after the display unit's views: their channels are in the document by then.
    connect(&document, &SessionDocument::sessionChanged, this, [this] {
        // Stays set until an evaluation has reached the plots. If a session is opened before any
        // math file, the first evaluation after the file is opened still restores the remembered
        // panes.
        m_newSession = true;
        evaluate();
    });
    connect(&document, &SessionDocument::channelsChanged, this, [this] {
        // Only new values call for a new evaluation (not new alarm bands, say).
        if (!m_evaluating && inputsKey() != m_inputsKey) evaluate();
    });
}

// Only the newest job needs cancelling here, as evaluate() has cancelled the earlier ones. Every
// thread must have ended before it is deleted, the cancelled ones too.
MathViews::~MathViews() {
    if (m_job) m_job->cancel = true;
    for (QThread* thread : m_threads) {
        thread->wait();
        delete thread;
    }
}

// A file that cannot be loaded leaves the path, definitions and values of the previous one in
// place. The text for `problems` is ready on return because evaluate() calls checkNames()
// directly; the values themselves come later.
bool MathViews::openMathFile(const QString& path, QString* problems) {
    const mathchannels::FileLoad loaded =
        mathchannels::LoadMathFile(std::filesystem::path(QFile::encodeName(path).toStdString()));
    if (!loaded.ok) {
        const QString message = QString::fromStdString(loaded.error);
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Cannot open the math channels"),
                                    message, QMessageBox::Ok, &m_window);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        emit mathFileFailed(message);
        return false;
    }
    m_path = path;
    m_definitions = loaded.file.definitions;
    m_fileProblems = loaded.file.problems;
    // Forgotten so that a file opened again with the same problems reports them again.
    m_toldProblems.clear();
    m_evaluated.reset();  // of the file before
    evaluate();
    if (problems != nullptr) *problems = m_toldProblems;
    const auto count =
        static_cast<int>(m_evaluated ? m_evaluated->channels.size() : m_definitions.size());
    m_window.statusBar()->showMessage(
        tr("%1: %n math channel(s)", nullptr, count).arg(QFileInfo(path).fileName()), 8000);
    emit mathFileLoaded(path);
    return true;
}

void MathViews::tellProblems(const std::vector<mathchannels::Problem>& evaluationProblems) {
    std::vector<mathchannels::Problem> all = m_fileProblems;
    all.insert(all.end(), evaluationProblems.begin(), evaluationProblems.end());
    const QString text = ProblemsText(all, m_path);
    if (text == m_toldProblems) return;  // told already
    // Stored even when empty: a problem that goes away and later returns is then told a second
    // time.
    m_toldProblems = text;
    if (text.isEmpty()) return;
    auto* box = new QMessageBox(
        QMessageBox::Warning, tr("Math channels with problems"),
        tr("These lines of %1 were left out:\n\n%2").arg(QFileInfo(m_path).fileName(), text),
        QMessageBox::Ok, &m_window);
    box->setObjectName(QStringLiteral("MathProblems"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();  // not waited for, so that a test goes on
}

// Identifies the inputs by id and source object, in the document's order. The math channels are
// left out, as their arrival would otherwise look like a change of inputs.
std::vector<std::pair<QString, const plot::SampleSource*>> MathViews::inputsKey() const {
    std::vector<std::pair<QString, const plot::SampleSource*>> key;
    for (const channels::ChannelSpec& spec : m_window.document().channels()) {
        if (spec.group != MathGroup()) key.emplace_back(spec.id, spec.source.get());
    }
    return key;
}

void MathViews::evaluate() {
    m_inputsKey = inputsKey();
    // Over the same session the values before stay until the new ones come (an export waits
    // for those: evaluating()); those of another session or file go at once.
    if (m_evaluatedSession.lock() != m_window.document().sharedSession()) m_evaluated.reset();
    if (m_job) m_job->cancel = true;  // its values are of what was before
    m_job.reset();
    checkNames();
    if (m_path.isEmpty() || !m_window.document().hasSession()) {
        m_pending = false;
        m_progressTimer->stop();
        return;
    }
    // Several changes in one go, such as a new session followed by its channels, thus end in a
    // single thread.
    if (m_pending) return;  // started once the events at hand are handled
    m_pending = true;
    QTimer::singleShot(0, this, &MathViews::startEvaluation);
}

// Runs in the calling thread before the evaluation, so that an unknown name is reported without
// waiting for the values. When the evaluation then finds the same problems, tellProblems() stays
// silent.
void MathViews::checkNames() {
    if (m_path.isEmpty()) return;
    const SessionDocument& document = m_window.document();
    if (!document.hasSession()) {
        tellProblems({});  // those of the file's lines
        return;
    }
    // The channels' names without their values: the problems the evaluation will have.
    std::vector<mathchannels::Input> names = DocumentInputs(document.channels(), MathGroup());
    for (mathchannels::Input& input : names) input.series = {};
    tellProblems(mathchannels::EvaluateMath(m_definitions, names).problems);
}

void MathViews::startEvaluation() {
    // evaluate() clears the flag when the file or session is gone, which turns a timer already set
    // into nothing. Definitions and channels are read only now, so the job gets their latest
    // state.
    if (!m_pending) return;
    m_pending = false;
    const SessionDocument& document = m_window.document();
    if (m_path.isEmpty() || !document.hasSession()) return;
    auto job = std::make_shared<Job>();
    job->definitions = m_definitions;
    for (const channels::ChannelSpec& spec : document.channels()) {
        if (spec.group != MathGroup()) job->inputs.push_back(spec);
    }
    job->session = document.sharedSession();
    m_job = job;
    // The lambda holds the job by shared_ptr, so a job dropped from m_job lives until its thread
    // is done with it.
    QThread* thread = QThread::create([job] {
        mathchannels::EvaluationControl control;
        control.cancel = &job->cancel;
        control.progress = [&job](double share) { job->progress = share; };
        job->result = std::make_shared<const mathchannels::Evaluation>(
            mathchannels::EvaluateMath(job->definitions, DocumentInputs(job->inputs, MathGroup()),
                                       {job->session.get()}, control));
    });
    m_threads.push_back(thread);
    // With `this` as context the slot runs in this object's thread, where the members may be
    // touched. The thread leaves m_threads first, or the destructor would delete it as well;
    // wait() is needed because finished is emitted shortly before the thread has really ended.
    connect(thread, &QThread::finished, this, [this, thread, job] {
        std::erase(m_threads, thread);
        thread->wait();
        thread->deleteLater();
        evaluationFinished(job);
    });
    thread->start();
    m_progressTimer->start();
}

void MathViews::evaluationFinished(const std::shared_ptr<Job>& job) {
    if (job != m_job) return;  // stopped for a newer one
    m_job.reset();
    m_progressTimer->stop();
    if (job->cancel || !job->result || job->result->cancelled) return;
    m_evaluated = job->result;
    m_evaluatedSession = job->session;
    // Keeps a channelsChanged arriving while the group is replaced from starting another
    // evaluation.
    m_evaluating = true;
    m_window.document().setGroupChannels(MathGroup(), MathChannelSpecs(m_evaluated));
    m_evaluating = false;
    tellProblems(m_evaluated->problems);
    refreshPlots();
    m_newSession = false;
    const auto count = static_cast<int>(m_evaluated->channels.size());
    m_window.statusBar()->showMessage(
        tr("%1: %n math channel(s)", nullptr, count).arg(QFileInfo(m_path).fileName()), 8000);
    emit mathChannelsEvaluated();
}

// Swaps the shown math channels for their new specs, since the plots still hold the sources of the
// evaluation before. Channels no longer in the document are taken off, along with a pane this
// leaves empty.
void MathViews::refreshPlots() {
    const SessionDocument& document = m_window.document();
    plot::PlotView& view = *m_window.plotView();
    for (const QStringList& ids : channels::ShownChannels(view)) {
        for (const QString& id : ids) {
            // Looked up anew for each id, because removing a pane shifts the numbers of those
            // after it.
            const int pane = channels::PaneOfChannel(view, id);
            if (pane < 0) continue;
            const channels::ChannelSpec* fresh = document.channel(id);
            if (fresh != nullptr && fresh->group != MathGroup()) continue;
            view.removeChannel(pane, id);
            if (fresh != nullptr) {
                view.addChannel(pane, channels::PlotChannel(*fresh));
            } else if (view.channels(pane).empty()) {
                view.removePane(pane);
            }
        }
    }
    if (!m_newSession) return;
    // The window put back the panes of the file before without the math channels, which had
    // no values yet: they join the pane of a channel they shared a pane with.
    for (const QStringList& ids : m_window.rememberedPanes()) {
        int pane = -1;
        for (const QString& id : ids) {
            // If the channels of one remembered pane are now spread over several, the last one
            // found decides.
            if (channels::PaneOfChannel(view, id) >= 0) pane = channels::PaneOfChannel(view, id);
        }
        for (const QString& id : ids) {
            const channels::ChannelSpec* spec = document.channel(id);
            if (spec == nullptr || spec->group != MathGroup() || spec->samples == 0 ||
                channels::PaneOfChannel(view, id) >= 0) {
                continue;
            }
            // Without a companion on show the first math channel goes to index paneCount(), past
            // the last pane: 2 with panes 0 and 1. The index returned is kept, so the next ones of
            // the same remembered pane follow it there.
            pane = channels::ShowChannel(view, *spec, pane < 0 ? view.paneCount() : pane);
        }
    }
}

void MathViews::openDialog() {
    const QString folder = QSettings().value(kLastMathFolderKey).toString();
    const QString path =
        QFileDialog::getOpenFileName(&m_window, tr("Open Math Channels"), folder,
                                     tr("Math channels (*.math *.txt);;All files (*)"));
    if (path.isEmpty()) return;
    // Stored before loading, so the dialog opens in this folder next time even if the file turns
    // out to be unreadable.
    QSettings().setValue(kLastMathFolderKey, QFileInfo(path).absolutePath());
    openMathFile(path);
}

}  // namespace viewer
