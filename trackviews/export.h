// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The track map as a picture file and the lap table as CSV, written by plot::WritePicture and
// plot::WriteWholeFile: a failed export leaves no half-written file and an older file as it was.

#include <QSize>
#include <QString>

#include <span>

#include "engineering/laps.h"
#include "plot/export.h"

namespace trackviews {

class TrackMapView;

// PNG of `size` pixels, or SVG of `size` at 96 dpi (the view's own size when empty), showing the
// area the window shows.
[[nodiscard]] plot::ExportResult ExportMapPng(const TrackMapView& view, const QString& path,
                                              QSize size = {});
[[nodiscard]] plot::ExportResult ExportMapSvg(const TrackMapView& view, const QString& path,
                                              QSize size = {});

// The lap table as engineering::WriteLapTableCsv writes it with the viewer's columns
// (engineering::kViewerLapColumns).
[[nodiscard]] plot::ExportResult ExportLapTableCsv(const engineering::LapTableData& table,
                                                   const QString& path);

}  // namespace trackviews
