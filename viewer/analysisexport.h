// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line's math channels, XY plots and histograms:
//
//   Ketra2Viewer --math car.math FILE                      the window, with the math channels
//   Ketra2Viewer --export-png OUT.png --math car.math [--channels ...] FILE
//   Ketra2Viewer --export-png OUT.png --xy "X,Y[,Colour]" [--lap N] FILE
//   Ketra2Viewer --export-png OUT.png --gg [--lap N] FILE
//   Ketra2Viewer --export-png OUT.png --histogram CHANNEL [--bin-width W] [--lap N]
//                [--beside-lap M] [--beside-file FILE2] FILE
//
// A picture named *.svg is written as SVG. The options are declared here so that the program's
// main only hands the parser over.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

#include "viewer/exports.h"

namespace viewer {

class ViewerWindow;

class AnalysisOptions {
  public:
    explicit AnalysisOptions(QCommandLineParser& parser);

    // An option that needs --export-png is given without it: the message; empty otherwise.
    [[nodiscard]] QString misuse(const QCommandLineParser& parser, bool exporting) const;
    // --export-png draws an XY plot, a histogram, or panes with math channels.
    [[nodiscard]] bool takesExport(const QCommandLineParser& parser) const;
    // The picture, as RunExportPng draws panes (same statuses).
    [[nodiscard]] CommandResult runExport(const QCommandLineParser& parser,
                                          const PngRequest& request) const;
    // --math for the window.
    void applyTo(const QCommandLineParser& parser, ViewerWindow& window) const;

  private:
    QCommandLineOption m_math;
    QCommandLineOption m_xy;
    QCommandLineOption m_gg;
    QCommandLineOption m_histogram;
    QCommandLineOption m_binWidth;
    QCommandLineOption m_lap;
    QCommandLineOption m_besideLap;
    QCommandLineOption m_besideFile;
};

}  // namespace viewer
