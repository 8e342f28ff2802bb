// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewer/exports.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

#include "fileio/fileio.h"
#include "plot/export.h"
#include "plot/plotview.h"
#include "channels/channels.h"
#include "viewer/engineeringviews.h"
#include "viewer/loader.h"
#include "viewer/sessiondocument.h"

namespace viewer {

namespace {

// The table's text through a fileio::FileWriter.
class WriterSink final : public session::TextSink {
  public:
    // The writer is borrowed, so it has to outlive the sink; WriteWideCsvFile() declares it first
    // for that reason.
    explicit WriterSink(fileio::FileWriter& writer) : m_writer(writer) {}
    bool write(std::string_view text) override {
        // The result is kept so that errorText() can give the reason for the last write after the
        // table writer has stopped.
        m_result = m_writer.write(text);
        return m_result.ok();
    }
    [[nodiscard]] std::string errorText() const override { return m_result.reason.message(); }

  private:
    fileio::FileWriter& m_writer;
    fileio::WriteResult m_result;
};

QString CannotWrite(const QString& path, const fileio::WriteResult& result) {
    // Both texts go in through one arg() call, so a path that itself contains %2 is not filled in
    // by mistake.
    return QStringLiteral("cannot write %1: %2")
        .arg(path, QString::fromStdString(result.reason.message()));
}

}  // namespace

session::TimeRange CsvRange(const session::Session& session, const CsvRequest& request) {
    session::TimeRange range;
    switch (request.scope) {
        case CsvScope::Session:
            return session::WholeSession(session);
        case CsvScope::Lap:
            return session::LapRange(session, request.lap);
        case CsvScope::Shown: {
            const session::TimeRange whole = session::WholeSession(session);
            // The shown range is cut to the session: with a session from 0 to 600 and a view from
            // -5 to 90 the result is 0 to 90. A view wholly outside the session leaves the start
            // above the end.
            range.start = std::max(whole.start, request.shownStart);
            range.end = std::min(whole.end, request.shownEnd);
            return range;
        }
    }
    return range;
}

// The file is committed only after the whole table has been written; a cancelled or failed export
// is aborted instead. `ok` is set last, so every early return leaves it as FileResult starts out.
FileResult WriteWideCsvFile(const session::Session& session, const session::WideOptions& options,
                            const QString& path) {
    FileResult result;
    fileio::FileWriter file;
    const fileio::WriteResult opened = file.open(QFile::encodeName(path).toStdString());
    if (!opened.ok()) {
        result.error = CannotWrite(path, opened);
        return result;
    }
    WriterSink sink(file);
    const session::ExportResult written = session::WriteWideCsv(session, options, sink);
    // Filled in before the outcome is looked at, so the caller gets the row count of a cancelled
    // or failed export too.
    result.rows = written.rows;
    // Checked before `ok`, so that a cancelled export is reported as cancelled and carries no
    // error text.
    if (written.cancelled) {
        file.abort();
        result.cancelled = true;
        return result;
    }
    if (!written.ok) {
        file.abort();
        result.error = QStringLiteral("%1: %2").arg(path, QString::fromStdString(written.error));
        return result;
    }
    // The commit can fail even though each write succeeded, so its result decides whether the
    // export counts as done.
    const fileio::WriteResult committed = file.commit();
    if (!committed.ok()) {
        result.error = CannotWrite(path, committed);
        return result;
    }
    result.ok = true;
    return result;
}

bool ParseSize(const QString& text, QSize& size) {
    // At most five digits a side keeps toInt() far from overflow. Spaces and either letter case
    // are accepted, as in " 640 X 480 ".
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\\d{1,5})\\s*[xX]\\s*(\\d{1,5})\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return false;
    const int w = match.captured(1).toInt();
    const int h = match.captured(2).toInt();
    constexpr int kMin = 16;
    constexpr int kMax = 16384;
    // Both limits are included: 16x16 passes and 15x900 does not. `size` is left untouched on
    // every failure.
    if (w < kMin || h < kMin || w > kMax || h > kMax) return false;
    size = QSize(w, h);
    return true;
}

QStringList ShowChannelsOnePerPane(plot::PlotView& view, const SessionDocument& document,
                                   const QStringList& ids) {
    QStringList unknown;
    if (ids.isEmpty()) {
        // One pane a channel would leave 35 panes of a few pixels each, too low for a name.
        QStringList units;
        for (const channels::ChannelSpec& spec : document.channels()) {
            // A channel without samples is skipped before its unit is looked at, so it cannot open
            // an empty pane.
            if (spec.samples == 0) continue;
            // Panes follow the first appearance of each unit: channels in bar, V and bar go to
            // panes 0, 1 and 0. The numbers start at 0, so the view is expected to have no panes
            // yet.
            qsizetype pane = units.indexOf(spec.unit);
            if (pane < 0) {
                pane = units.size();
                units << spec.unit;
            }
            view.addChannel(static_cast<int>(pane), channels::PlotChannel(spec));
        }
    } else {
        for (const QString& id : ids) {
            const channels::ChannelSpec* spec = document.channel(id);
            if (spec == nullptr) {
                // Unknown names are collected and the loop goes on, so that the caller can report
                // all of them at once.
                unknown << id;
            } else {
                // The pane count is read again for each channel and is the number just past the
                // last pane, so each channel gets a new one below the others.
                channels::ShowChannel(view, *spec, view.paneCount());
            }
        }
    }
    view.showAll();
    return unknown;
}

// The status is 0 for success, 1 for damaged input, 2 for a file that could not be read or
// written, and 64 for a channel name that was not found. Each failure returns at once with its
// message, before anything is exported.
CommandResult RunExportPng(const PngRequest& request) {
    CommandResult result;
    const LoadedFile loaded = LoadFile(request.input, {}, nullptr, request.waitSeconds);
    if (!loaded.ok()) {
        result.status = loaded.ioError ? 2 : 1;
        result.message = loaded.error;
        return result;
    }
    SessionDocument document;
    document.setSession(loaded.session, request.input);
    if (!request.config.isEmpty()) {
        const engineering::LoadResult table = engineering::LoadChannelFile(
            std::filesystem::path(QFile::encodeName(request.config).toStdString()));
        if (!table.ok) {
            result.status = table.damaged ? 1 : 2;
            result.message = QString::fromStdString(table.error);
            return result;
        }
        // The evaluated set has no other owner here; the sources inside the channel specs keep it
        // alive until the plot has been drawn.
        document.setGroupChannels(
            EngineeringGroup(),
            EngineeringChannels(std::make_shared<const engineering::EvaluatedSet>(
                engineering::EvaluateAll(*loaded.session, table.set))));
    }
    plot::PlotView view;
    // The view is not shown on a screen, so no layout gives it a size; it gets the size of the
    // picture before the channels are placed.
    view.resize(request.size);
    const QStringList unknown = ShowChannelsOnePerPane(view, document, request.channels);
    if (!unknown.isEmpty()) {
        QStringList known;
        // Collected after the configuration has been added, so the message lists the display unit
        // channels as well.
        for (const channels::ChannelSpec& spec : document.channels()) known << spec.id;
        result.status = 64;
        result.message =
            QStringLiteral("no channel named %1; the channels are: %2")
                .arg(unknown.join(QStringLiteral(", ")), known.join(QStringLiteral(", ")));
        return result;
    }
    const plot::ExportResult written = plot::ExportPng(view, request.output, request.size);
    if (!written.ok) {
        result.status = 2;
        result.message = written.error;
        return result;
    }
    // What came before a damaged record is drawn; the status still says the input is damaged.
    result.status = loaded.damaged ? 1 : 0;
    result.message = loaded.warning;
    return result;
}

}  // namespace viewer
