// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/analysisexport.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <optional>

#include "analysisviews/histogramview.h"
#include "analysisviews/xyplotview.h"
#include "plot/export.h"
#include "plot/plotview.h"
#include "viewer/distributionviews.h"
#include "viewer/engineeringviews.h"
#include "viewer/loader.h"
#include "viewer/mathviews.h"
#include "viewer/sessiondocument.h"
#include "viewer/viewerwindow.h"

namespace viewer {

namespace {

// Defines the command line's analysis options and carries out an export with them, without a
// window. The options are registered with the parser on construction, misuse() then refuses
// combinations that make no sense, and runExport() checks the values, loads the session, adds
// configuration and math channels to a document and draws one picture from it. applyTo() is the
// other path, for an open window. The first failure ends an export with a status and a message,
// before anything is drawn.
constexpr int kUsage = 64;

// The statuses used below: kUsage for a mistake on the command line, a lap or channel that does
// not exist included; 1 for a file whose content is at fault; 2 for a file that cannot be read or
// written.
CommandResult Failed(int status, const QString& message) {
    return {status, message};
}

// For the messages about unknown names. It lists what the document holds when called, so
// configuration and math channels appear once they have been added.
QString KnownIds(const SessionDocument& document) {
    QStringList known;
    for (const channels::ChannelSpec& spec : document.channels()) known << spec.id;
    return known.join(QStringLiteral(", "));
}

}  // namespace

// Must run before the parser parses the arguments, or these options would be unknown to it. --gg
// has no value name, which makes it a plain switch; the others take a value.
AnalysisOptions::AnalysisOptions(QCommandLineParser& parser)
    : m_math(QStringLiteral("math"),
             QStringLiteral("Math channels: lines \"Name [unit] = expression\" naming other "
                            "channels in double quotes; shown with the others (and drawn by "
                            "--export-png)."),
             QStringLiteral("file")),
      m_xy(QStringLiteral("xy"),
           QStringLiteral("With --export-png: draw an XY plot instead of panes: \"X,Y\" or "
                          "\"X,Y,Colour\" by the channels' captions and units."),
           QStringLiteral("list")),
      m_gg(QStringLiteral("gg"),
           QStringLiteral("With --export-png: draw the G-G diagram (lateral against "
                          "longitudinal acceleration, coloured by speed, 1 g and 2 g circles).")),
      m_histogram(QStringLiteral("histogram"),
                  QStringLiteral("With --export-png: draw the histogram of a channel (time "
                                 "share in percent) instead of panes."),
                  QStringLiteral("channel")),
      m_binWidth(QStringLiteral("bin-width"),
                 QStringLiteral("With --histogram: the bin width in the channel's unit "
                                "(default: about 40 bins of a round width)."),
                 QStringLiteral("width")),
      m_lap(QStringLiteral("lap"),
            QStringLiteral("With --xy, --gg or --histogram: only lap N (0: the out lap); "
                           "default the whole session."),
            QStringLiteral("N")),
      m_besideLap(QStringLiteral("beside-lap"),
                  QStringLiteral("With --histogram: lap M's histogram beside the first."),
                  QStringLiteral("M")),
      m_besideFile(QStringLiteral("beside-file"),
                   QStringLiteral("With --histogram: the histogram beside the first is of this "
                                  "file (the whole session, or lap M with --beside-lap), its "
                                  "channels made with the same --config and --math."),
                   QStringLiteral("file")) {
    parser.addOptions(
        {m_math, m_xy, m_gg, m_histogram, m_binWidth, m_lap, m_besideLap, m_besideFile});
}

// Looks only at which options are given together; their values are checked in runExport(). An
// empty string means there is nothing to object to. --math is not tested, as it works both in a
// window and in an export.
QString AnalysisOptions::misuse(const QCommandLineParser& parser, bool exporting) const {
    const bool drawing = parser.isSet(m_xy) || parser.isSet(m_gg) || parser.isSet(m_histogram);
    if (!exporting && drawing)
        return QStringLiteral("--xy, --gg and --histogram go with --export-png");
    // Each bool counts as 0 or 1, so --xy with --gg gives 2 and is refused.
    if (int(parser.isSet(m_xy)) + int(parser.isSet(m_gg)) + int(parser.isSet(m_histogram)) > 1) {
        return QStringLiteral("give one of --xy, --gg and --histogram");
    }
    // For example, --lap 3 with --gg passes, while --beside-lap 2 with --xy is refused: it is a
    // drawing, but not a histogram.
    if ((parser.isSet(m_lap) && !drawing) ||
        ((parser.isSet(m_binWidth) || parser.isSet(m_besideLap) || parser.isSet(m_besideFile)) &&
         !parser.isSet(m_histogram))) {
        return QStringLiteral(
            "--lap goes with --xy, --gg or --histogram; --bin-width, --beside-lap and "
            "--beside-file with --histogram");
    }
    return {};
}

// True when the export needs runExport() here. The lap, bin and beside options are not asked
// about, since misuse() refuses them without one of the diagrams. --math alone counts too: it
// draws panes, with the math channels among those to choose from.
bool AnalysisOptions::takesExport(const QCommandLineParser& parser) const {
    return parser.isSet(m_math) || parser.isSet(m_xy) || parser.isSet(m_gg) ||
           parser.isSet(m_histogram);
}

void AnalysisOptions::applyTo(const QCommandLineParser& parser, ViewerWindow& window) const {
    if (parser.isSet(m_math)) window.mathViews()->openMathFile(parser.value(m_math));
}

CommandResult AnalysisOptions::runExport(const QCommandLineParser& parser,
                                         const PngRequest& request) const {
    // The numbers of the command line first: a mistake is told before the file is read.
    bool ok = true;
    // -1 stands for no lap given, since 0 is a real lap, the out lap.
    int lap = -1;
    if (parser.isSet(m_lap)) {
        lap = parser.value(m_lap).toInt(&ok);
        if (!ok || lap < 0)
            return Failed(kUsage, QStringLiteral("--lap takes a lap number, 0 or more"));
    }
    int besideLap = -1;
    if (parser.isSet(m_besideLap)) {
        besideLap = parser.value(m_besideLap).toInt(&ok);
        if (!ok || besideLap < 0) {
            return Failed(kUsage, QStringLiteral("--beside-lap takes a lap number, 0 or more"));
        }
    }
    // 0 stands for no width given; the check below keeps a user from entering it.
    double binWidth = 0.0;
    if (parser.isSet(m_binWidth)) {
        binWidth = parser.value(m_binWidth).toDouble(&ok);
        // Written as a negation so that NaN, which compares false with everything, is refused as
        // well.
        if (!ok || !(binWidth > 0.0)) {
            return Failed(kUsage, QStringLiteral("--bin-width takes a width above 0"));
        }
    }
    QStringList xy;
    if (parser.isSet(m_xy)) {
        xy = channels::SplitChannelList(parser.value(m_xy));
        if (xy.size() < 2 || xy.size() > 3) {
            return Failed(kUsage, QStringLiteral("--xy takes \"X,Y\" or \"X,Y,Colour\""));
        }
    }
    mathchannels::MathFile math;
    if (parser.isSet(m_math)) {
        const QString path = parser.value(m_math);
        mathchannels::FileLoad loaded = mathchannels::LoadMathFile(
            std::filesystem::path(QFile::encodeName(path).toStdString()));
        if (!loaded.ok) return Failed(2, QString::fromStdString(loaded.error));
        // One bad line refuses the whole file, so that no picture is made with some of its
        // channels missing.
        if (!loaded.file.problems.empty()) {
            return Failed(1, ProblemsText(loaded.file.problems, path));
        }
        math = std::move(loaded.file);
    }

    const LoadedFile file = LoadFile(request.input);
    if (!file.ok()) return Failed(file.ioError ? 2 : 1, file.error);
    // Refers into the session that `file` shares, so `file` has to outlive every use of s below.
    const session::Session& s = *file.session;
    SessionDocument document;
    document.setSession(file.session, request.input);
    std::optional<engineering::ChannelSet> configuration;
    if (!request.config.isEmpty()) {  // the display unit's channels, usable by math channels
        const engineering::LoadResult table = engineering::LoadChannelFile(
            std::filesystem::path(QFile::encodeName(request.config).toStdString()));
        if (!table.ok) return Failed(table.damaged ? 1 : 2, QString::fromStdString(table.error));
        // Kept beyond this block because the channels of --beside-file are made from the same
        // table.
        configuration = table.set;
        document.setGroupChannels(
            EngineeringGroup(),
            EngineeringChannels(std::make_shared<const engineering::EvaluatedSet>(
                engineering::EvaluateAll(s, table.set))));
    }
    if (!math.definitions.empty()) {
        // The inputs come from the document's list, so the configuration's channels must be in it
        // by now; otherwise an expression naming one of them would not find it.
        const std::vector<mathchannels::Input> inputs =
            DocumentInputs(document.channels(), MathGroup());
        auto evaluation = std::make_shared<const mathchannels::Evaluation>(
            mathchannels::EvaluateMath(math.definitions, inputs, {&s}));
        // A math file that loaded without problems can still show some here, once its expressions
        // meet this session's channels.
        if (!evaluation->problems.empty()) {
            return Failed(1, ProblemsText(evaluation->problems, parser.value(m_math)));
        }
        document.addChannels(MathChannelSpecs(evaluation));
    }
    // --beside-file: its channels made as this file's are.
    OtherSession other;
    if (parser.isSet(m_besideFile)) {
        const LoadedFile beside = LoadFile(parser.value(m_besideFile));
        if (!beside.ok()) return Failed(beside.ioError ? 2 : 1, beside.error);
        // The configuration is passed as null when none was given. The file name without its
        // folder goes along to name this session.
        other = {beside.session,
                 WindowChannelsOf(beside.session, configuration ? &*configuration : nullptr,
                                  math.definitions),
                 QFileInfo(beside.path).fileName()};
    }
    // The number of lap starts is also the highest lap number, because lap 0 is the stretch before
    // the first start. With 3 starts, laps 0 to 3 exist and 4 is refused; with none, only lap 0
    // does.
    const int laps = static_cast<int>(s.lapStarts().size());
    const auto noLap = [](const QString& name, int n, int count) {
        return Failed(
            kUsage, QStringLiteral("%1 has no lap %2 (laps 0 to %3)").arg(name).arg(n).arg(count));
    };
    if (lap > laps) return noLap(request.input, lap, laps);
    // --beside-lap counts in the other file when there is one, otherwise in this one. An option
    // not given is -1 and passes either test.
    if (other.session) {
        const int otherLaps = static_cast<int>(other.session->lapStarts().size());
        if (besideLap > otherLaps) return noLap(parser.value(m_besideFile), besideLap, otherLaps);
    } else if (besideLap > laps) {
        return noLap(request.input, besideLap, laps);
    }
    const analysisviews::Stretch stretch =
        lap < 0 ? analysisviews::Stretch{}
                : analysisviews::Stretch{analysisviews::Stretch::Kind::Lap, lap};
    // Gives the names the document does not hold, so that one message can tell them all. Empty
    // names are passed over, as an XY plot's colour is optional. It is of use only after all
    // channels have been added.
    const auto unknown = [&](const QStringList& ids) {
        QStringList missing;
        for (const QString& id : ids) {
            if (!id.isEmpty() && document.channel(id) == nullptr) missing << id;
        }
        return missing;
    };

    plot::ExportResult written;
    if (parser.isSet(m_xy) || parser.isSet(m_gg)) {
        analysisviews::XyChoice choice = GgChoice();
        // `xy` is empty for --gg, which keeps the G-G choice; otherwise the whole choice is
        // replaced. "A,B" leaves the colour empty. The stretch is set afterwards because this
        // assignment would overwrite it.
        if (!xy.isEmpty()) choice = {xy[0], xy[1], xy.size() > 2 ? xy[2] : QString(), {}};
        choice.stretch = stretch;
        // The G-G diagram's own channels are checked as well: a session without one of them ends
        // here with the message instead of an empty picture.
        if (const QStringList missing = unknown({choice.x, choice.y, choice.colour});
            !missing.isEmpty()) {
            return Failed(kUsage, QStringLiteral("no channel named %1; the channels are: %2")
                                      .arg(missing.join(QStringLiteral(", ")), KnownIds(document)));
        }
        analysisviews::XyPlotView view;
        // The time range passed is the whole session; the restriction to a lap travels in
        // choice.stretch.
        view.setData(MakeXyData(document.channels(), s, choice, 0.0, s.duration()));
        written = ExportXy(view, request.output, request.size);
    } else if (parser.isSet(m_histogram)) {
        analysisviews::HistogramChoice choice;
        choice.channel = parser.value(m_histogram).trimmed();
        choice.binWidth = binWidth;
        choice.first = stretch;
        // With --beside-lap 2 the second histogram is lap 2, of the other file if one was given
        // and of this one if not. With --beside-file alone it is that file's whole session. With
        // neither, choice.second stays as it was made and there is no second one to ask for. The
        // last field of the stretch says that it belongs to the other session.
        if (besideLap >= 0) {
            choice.second = analysisviews::Stretch{analysisviews::Stretch::Kind::Lap, besideLap,
                                                   other.session != nullptr};
        } else if (other.session) {
            choice.second = analysisviews::Stretch{analysisviews::Stretch::Kind::Session, 0, true};
        }
        if (const QStringList missing = unknown({choice.channel}); !missing.isEmpty()) {
            return Failed(kUsage, QStringLiteral("no channel named %1; the channels are: %2")
                                      .arg(missing.join(QStringLiteral(", ")), KnownIds(document)));
        }
        analysisviews::HistogramView view;
        view.setData(MakeHistogramData(document.channels(), s, choice, 0.0, s.duration(), nullptr,
                                       other.session ? &other : nullptr));
        written = ExportHistogram(view, request.output, request.size);
    } else {
        plot::PlotView view;
        view.resize(request.size);
        // Reached with no diagram option, for instance with --math alone. The channels are put
        // into the view first and the missing ones come back, so an unknown name is refused before
        // a file is written.
        if (const QStringList missing = ShowChannelsOnePerPane(view, document, request.channels);
            !missing.isEmpty()) {
            return Failed(kUsage, QStringLiteral("no channel named %1; the channels are: %2")
                                      .arg(missing.join(QStringLiteral(", ")), KnownIds(document)));
        }
        // Only the ending .svg, in any case, gives an SVG: "run.SVG" does, and every other name is
        // written as PNG.
        written = request.output.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)
                      ? plot::ExportSvg(view, request.output, request.size)
                      : plot::ExportPng(view, request.output, request.size);
    }
    if (!written.ok) return Failed(2, written.error);
    // A warning from loading does not fail the export: it goes back as the message beside status
    // 0.
    return {0, file.warning};
}

}  // namespace viewer
