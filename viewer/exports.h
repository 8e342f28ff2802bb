// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The viewer's exports as plain functions: the wide CSV of the session, a lap or the range shown
// (written by the programs' one rule, fileio::FileWriter, so a failed export leaves no
// half-written file), and the picture of the panes from the command line.

#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

#include "session/export.h"
#include "session/session.h"

namespace plot {
class PlotView;
}

namespace viewer {

class SessionDocument;

enum class CsvScope { Session, Lap, Shown };

struct CsvRequest {
    CsvScope scope = CsvScope::Session;
    int lap = 0;              // CsvScope::Lap: 0 the out lap, n the n-th lap
    double shownStart = 0.0;  // CsvScope::Shown: the plots' time range, seconds
    double shownEnd = 0.0;
    double rate = 50.0;  // rows per second
};

// The time range of a request, limited to the session; an empty range (start after end) for a
// lap that does not exist or a range outside the session.
[[nodiscard]] session::TimeRange CsvRange(const session::Session& session,
                                          const CsvRequest& request);

struct FileResult {
    bool ok = false;
    bool cancelled = false;
    QString error;  // names the file and the reason
    std::uint64_t rows = 0;
};

// Writes the wide table by fileio::FileWriter's rule: a regular file is put in place once
// complete; a link is followed, a FIFO or device written directly, a folder refused.
[[nodiscard]] FileResult WriteWideCsvFile(const session::Session& session,
                                          const session::WideOptions& options, const QString& path);

// `--size`: "1600x900", each side 16 to 16384 pixels.
[[nodiscard]] bool ParseSize(const QString& text, QSize& size);

// Fills `view` with one pane per channel, in the order given, and shows the whole session.
// Unknown ids are returned (and not shown). An empty list shows every channel with samples, the
// channels of one unit on one pane (in the order of the channels' first unit), so that each of
// the few panes is tall enough for the names of its channels.
QStringList ShowChannelsOnePerPane(plot::PlotView& view, const SessionDocument& document,
                                   const QStringList& ids);

// `Ketra2Viewer --export-png`. Status as the command-line programs': 0 done, 1 the input or the
// configuration is damaged or not a stream of the unit (the picture of what came before a
// damaged record is still written), 2 a file cannot be read or written (also a FIFO or device
// that gives nothing for `waitSeconds`), 64 wrong usage.
struct PngRequest {
    QString input;
    QString output;
    QStringList channels;  // empty: every channel with samples
    QSize size{1600, 900};
    // The display unit's configuration (*.dat) or channel CSV: its channels can be drawn
    // (`Oil Pres [Bar]`), as in the window. Empty: none.
    QString config{};
    double waitSeconds = 10.0;
};
struct CommandResult {
    int status = 0;
    QString message;  // what went wrong, or a warning when status is 0
};
[[nodiscard]] CommandResult RunExportPng(const PngRequest& request);

}  // namespace viewer
