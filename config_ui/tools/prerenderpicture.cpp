// SPDX-License-Identifier: GPL-3.0-or-later
// A build step: renders an SVG picture the way the configuration tool's picture control does
// (picturerender.h), at the control's size and a device pixel ratio of 1, on the default window
// background, and writes it as a rendered picture file for the tool's resources.
//   prerenderpicture SVG WIDTH HEIGHT OUTPUT

#include <QGuiApplication>
#include <QPalette>
#include <QSaveFile>
#include <QSvgRenderer>
#include <cstdio>

#include "picturerender.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "Usage: prerenderpicture SVG WIDTH HEIGHT OUTPUT\n");
        return 64;
    }
    // Pixmaps need a platform; this one needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    bool sizeRead = false;
    const int width = arguments[2].toInt(&sizeRead);
    bool heightRead = false;
    const int height = arguments[3].toInt(&heightRead);
    if (!sizeRead || !heightRead || width <= 0 || height <= 0) {
        std::fprintf(stderr, "prerenderpicture: bad size %s x %s\n", argv[2], argv[3]);
        return 64;
    }
    QSvgRenderer renderer(arguments[1]);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "prerenderpicture: %s is not a readable SVG picture\n", argv[1]);
        return 1;
    }
    const QSize size(width, height);
    const QColor background = QGuiApplication::palette().color(QPalette::Window);
    const QImage image = RenderSvgPicture(renderer, size, 1.0, background).toImage();
    // A picture that comes out the same on black and on white covers every pixel opaquely and
    // fits any window background.
    const bool opaque = RenderSvgPicture(renderer, size, 1.0, Qt::black).toImage() ==
                        RenderSvgPicture(renderer, size, 1.0, Qt::white).toImage();
    const QRgb drawnOn = opaque ? 0 : background.rgba();

    QSaveFile output(arguments[4]);
    const QByteArray file = EncodeRenderedPicture(image, drawnOn);
    if (file.isEmpty() || !output.open(QIODevice::WriteOnly) || output.write(file) != file.size() ||
        !output.commit()) {
        std::fprintf(stderr, "prerenderpicture: cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
