// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The plot panes as a picture file, drawn by the same code as the window (so it works without a
// display, on the offscreen platform). Each file is written beside its target and renamed over
// it: a failed export leaves no half-written file and an older file as it was.

#include <QSize>
#include <QString>

namespace plot {

class PlotView;

struct ExportResult {
    bool ok = false;
    QString error;  // names the file and the reason when !ok
};

// PNG of `size` pixels (the view's own size when empty).
[[nodiscard]] ExportResult ExportPng(const PlotView& view, const QString& path, QSize size = {});
// SVG of `size` (in pixels at 96 dpi; the view's own size when empty).
[[nodiscard]] ExportResult ExportSvg(const PlotView& view, const QString& path, QSize size = {});

}  // namespace plot
