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

#include <algorithm>

#include "plot/plotview.h"
#include "viewer/sessiondocument.h"
#include "viewer/viewerwindow.h"

namespace viewer {

namespace {

const QString kLastMathFolderKey = QStringLiteral("viewer/lastMathFolder");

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
        spec.samples = channel.series.time.size();
        spec.source = std::make_shared<MathSource>(evaluation, i);
        specs.push_back(std::move(spec));
    }
    return specs;
}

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
    std::ranges::stable_sort(sorted, {}, &mathchannels::Problem::line);
    QStringList lines;
    for (const mathchannels::Problem& problem : sorted) {
        lines << QString::fromStdString(problem.text(QFileInfo(file).fileName().toStdString()));
    }
    return lines.join(QLatin1Char('\n'));
}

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

MathViews::MathViews(ViewerWindow& window) : QObject(&window), m_window(window) {
    m_open = new QAction(tr("Open &Math Channels..."), this);
    m_open->setObjectName(QStringLiteral("OpenMathChannels"));
    connect(m_open, &QAction::triggered, this, &MathViews::openDialog);
    SessionDocument& document = window.document();
    // Made after the display unit's views: their channels are in the document by then.
    connect(&document, &SessionDocument::sessionChanged, this, &MathViews::evaluate);
    connect(&document, &SessionDocument::channelsChanged, this, [this] {
        if (!m_evaluating) evaluate();
    });
}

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
    m_toldProblems.clear();
    evaluate();
    if (problems != nullptr) *problems = m_toldProblems;
    const auto count =
        static_cast<int>(m_evaluated ? m_evaluated->channels.size() : m_definitions.size());
    m_window.statusBar()->showMessage(
        tr("%1: %n math channel(s)", nullptr, count).arg(QFileInfo(path).fileName()), 8000);
    emit mathFileLoaded(path);
    return true;
}

void MathViews::tellProblems() {
    std::vector<mathchannels::Problem> all = m_fileProblems;
    if (m_evaluated) {
        all.insert(all.end(), m_evaluated->problems.begin(), m_evaluated->problems.end());
    }
    const QString text = ProblemsText(all, m_path);
    if (text == m_toldProblems) return;  // told already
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

void MathViews::evaluate() {
    SessionDocument& document = m_window.document();
    m_evaluated.reset();
    if (m_path.isEmpty()) return;
    if (!document.hasSession()) {
        tellProblems();  // those of the file's lines
        return;
    }
    const std::vector<mathchannels::Input> inputs =
        DocumentInputs(document.channels(), MathGroup());
    auto evaluation = std::make_shared<const mathchannels::Evaluation>(
        mathchannels::EvaluateMath(m_definitions, inputs, {document.session()}));
    m_evaluated = evaluation;
    m_evaluating = true;
    document.setGroupChannels(MathGroup(), MathChannelSpecs(evaluation));
    m_evaluating = false;
    tellProblems();
    // Math channels on the plots are drawn anew from the new values, or taken off.
    plot::PlotView& view = *m_window.plotView();
    for (const QStringList& ids : channels::ShownChannels(view)) {
        for (const QString& id : ids) {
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
}

void MathViews::openDialog() {
    const QString folder = QSettings().value(kLastMathFolderKey).toString();
    const QString path =
        QFileDialog::getOpenFileName(&m_window, tr("Open Math Channels"), folder,
                                     tr("Math channels (*.math *.txt);;All files (*)"));
    if (path.isEmpty()) return;
    QSettings().setValue(kLastMathFolderKey, QFileInfo(path).absolutePath());
    openMathFile(path);
}

}  // namespace viewer
