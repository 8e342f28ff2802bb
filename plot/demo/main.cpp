// SPDX-License-Identifier: GPL-3.0-or-later
// plot_demo: the plot panes over series of the simulated car, to look at them.
//
//   plot_demo [--seconds N] [--live] [--export-png OUT.png] [--export-svg OUT.svg]
//
// --seconds: length of the recorded session (600 unless given); --live: a rolling 60 s window
// fed as the car drives; the exports draw the panes at 1600 x 900 and end.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <cstdio>
#include <limits>
#include <memory>

#include "live/messagetypes.h"
#include "plot/export.h"
#include "plot/plotview.h"
#include "sim/car.h"
#include "sim/sensors.h"

namespace {

// Rows count from 1, so Analogue(1) is Channel1 itself and Analogue(3) the enumerator two values
// later. This relies on the analogue channels having consecutive values in live::Quantity.
constexpr live::Quantity Analogue(int row) {
    return static_cast<live::Quantity>(static_cast<int>(live::Quantity::Channel1) + row - 1);
}

// One plotted series: what it measures, the zero-based pane it is drawn in, and how to take its
// value from a car state. A plain function pointer is enough because the readers capture nothing,
// which also lets the table be constexpr.
struct DemoChannel {
    live::Quantity quantity;
    int pane;
    double (*read)(const sim::CarState&);
};

// The position in this table is the link between a reader and its buffer: fill() creates the
// buffers in this order and drive() pairs them again by index. Quantities that share a pane number
// are drawn together.
constexpr DemoChannel kChannels[] = {
    {live::Quantity::Speed, 0, [](const sim::CarState& s) { return s.speed; }},
    {live::Quantity::LateralAcceleration, 1, [](const sim::CarState& s) { return s.lateralG; }},
    {live::Quantity::LongitudinalAcceleration, 1,
     [](const sim::CarState& s) { return s.longitudinalG; }},
    {live::Quantity::Frequency1, 2,
     [](const sim::CarState& s) { return sim::WheelSpeedHertz(1, s); }},
    {live::Quantity::Frequency3, 2,
     [](const sim::CarState& s) { return sim::WheelSpeedHertz(3, s); }},
    {live::Quantity::RpmInput, 3, [](const sim::CarState& s) { return sim::RpmInputHertz(s); }},
    {live::Quantity::Channel1, 4, [](const sim::CarState& s) { return sim::AnalogueVolts(1, s); }},
    {Analogue(2), 4, [](const sim::CarState& s) { return sim::AnalogueVolts(2, s); }},
    {Analogue(3), 4, [](const sim::CarState& s) { return sim::AnalogueVolts(3, s); }},
};

// Feeds the view from the simulated car. fill() has to run once, before drive(): without buffers
// drive() would only advance the time, and a second fill() would make more buffers than kChannels
// has readers.
struct Demo {
    sim::Car car{7};
    std::vector<std::shared_ptr<plot::SampleBuffer>> buffers;
    // The time of the next sample to take, not of the last one taken.
    double time = 0.0;

    void fill(plot::PlotView& view) {
        for (const auto& c : kChannels) {
            const auto& info = live::QuantityOf(c.quantity);
            auto buffer = std::make_shared<plot::SampleBuffer>();
            // The buffer is shared: drive() appends through this list while the view's channel
            // reads the same object as its source.
            buffers.push_back(buffer);
            plot::Channel channel;
            channel.id = QString::number(static_cast<int>(c.quantity));
            // The length is passed along with the pointer, so the text needs no terminating zero.
            channel.name =
                QString::fromUtf8(info.caption.data(), static_cast<qsizetype>(info.caption.size()));
            channel.unit =
                QString::fromUtf8(info.unit.data(), static_cast<qsizetype>(info.unit.size()));
            channel.decimals = info.decimals;
            if (c.quantity == live::Quantity::LateralAcceleration) {
                // Two half-open alarm ranges, one for each direction of cornering: 1.7 falls into
                // the first, -1.7 into the second, and 1.0 into neither.
                channel.alarms = {{1.6, std::numeric_limits<double>::infinity()},
                                  {-std::numeric_limits<double>::infinity(), -1.6}};
            }
            channel.source = buffer;
            while (view.paneCount() <= c.pane) view.addPane();
            view.addChannel(c.pane, channel);
        }
    }
    // Samples up to and including until, at rate samples per second, and leaves time one step
    // further on. The next call therefore continues the series without repeating a sample; 600 s
    // at 50 Hz gives about 30000 samples per channel.
    void drive(double until, double rate) {
        for (; time <= until; time += 1.0 / rate) {
            // The state is computed once per step, so the channels of one time all describe the
            // same moment.
            const sim::CarState state = car.at(time);
            for (std::size_t i = 0; i < buffers.size(); ++i)
                buffers[i]->append(time, kChannels[i].read(state));
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    double seconds = 600.0;
    bool liveMode = false;
    QString png;
    QString svg;
    // Starts after the program name. An option that needs a value is skipped when it is the last
    // argument, and unknown arguments are ignored.
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == "--seconds" && i + 1 < args.size())
            seconds = args[++i].toDouble();
        else if (args[i] == "--live")
            liveMode = true;
        else if (args[i] == "--export-png" && i + 1 < args.size())
            png = args[++i];
        else if (args[i] == "--export-svg" && i + 1 < args.size())
            svg = args[++i];
    }

    QMainWindow window;
    auto* view = new plot::PlotView;
    // The timer's lambda holds a reference to this object, so it has to outlive the event loop.
    Demo demo;
    demo.fill(*view);
    // A recorded session is complete before it is shown or exported; a live one starts with empty
    // buffers that the timer fills.
    if (!liveMode) {
        demo.drive(seconds, 50.0);
        view->showAll();
        // The default 600 s put the cursor at 240 s.
        view->setCursorTime(seconds * 0.4);
    }
    // Both exports run while this list is being built, before the first result is checked, so a
    // failed PNG does not keep the SVG from being tried. A format without a path counts as a
    // success.
    if (!png.isEmpty() || !svg.isEmpty()) {
        for (const auto& [path, result] :
             {std::pair{png, png.isEmpty() ? plot::ExportResult{true, {}}
                                           : plot::ExportPng(*view, png, {1600, 900})},
              std::pair{svg, svg.isEmpty() ? plot::ExportResult{true, {}}
                                           : plot::ExportSvg(*view, svg, {1600, 900})}}) {
            if (!result.ok) {
                std::fprintf(stderr, "%s\n", qPrintable(result.error));
                return 2;
            }
        }
        return 0;
    }

    auto* toolbar = window.addToolBar(QObject::tr("Plot"));
    toolbar->addAction(view->showAllAction());
    auto* readout = new QLabel;
    window.statusBar()->addWidget(readout, 1);
    QObject::connect(view, &plot::PlotView::cursorTimeChanged, readout, [view, readout] {
        QStringList parts{QObject::tr("Cursor %1").arg(view->cursorTimeText())};
        for (const auto& row : view->readout())
            parts << QStringLiteral("%1 %2 %3").arg(row.name, row.text, row.unit);
        readout->setText(parts.join(QStringLiteral("   ")));
    });
    QTimer timer;
    if (liveMode) {
        view->setLiveWindow(60.0);
        QObject::connect(&timer, &QTimer::timeout, view, [&demo, view] {
            demo.drive(demo.time + 0.1, 50.0);
            // Keeps as much history as the live window shows, so the buffers stop growing after
            // the first minute.
            for (auto& buffer : demo.buffers) buffer->dropBefore(demo.time - 60.0);
            view->dataChanged();
        });
        timer.start(100);
    }
    // The window takes ownership of the view here.
    window.setCentralWidget(view);
    window.resize(1280, 720);
    window.show();
    return app.exec();
}
