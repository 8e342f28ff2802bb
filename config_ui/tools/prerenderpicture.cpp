// SPDX-License-Identifier: GPL-3.0-or-later
// A build step: renders an SVG picture the way the configuration tool's picture control does
// (picturerender.h), at the control's size and a device pixel ratio of 1, on the default window
// background, or a window icon at its usual sizes, and writes it as a rendered picture file for
// the tool's resources.
//   prerenderpicture SVG WIDTH HEIGHT OUTPUT
//   prerenderpicture --icon SVG OUTPUT

#include <QGuiApplication>
#include <QPalette>
#include <QSaveFile>
#include <QSvgRenderer>
#include <cstdio>
#include <cstring>

#include "dashpreview/picturerender.h"

namespace {
using dashpreview::EncodeRenderedPicture;
using dashpreview::kIconSizes;
using dashpreview::RenderSvgIcon;
using dashpreview::RenderSvgPicture;

bool Write(const QString& path, const QByteArray& file) {
    QSaveFile output(path);
    if (file.isEmpty() || !output.open(QIODevice::WriteOnly) || output.write(file) != file.size() ||
        !output.commit()) {
        std::fprintf(stderr, "prerenderpicture: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    const bool icon = argc == 4 && std::strcmp(argv[1], "--icon") == 0;
    if (argc != 5 && !icon) {
        std::fprintf(stderr,
                     "Usage: prerenderpicture SVG WIDTH HEIGHT OUTPUT\n"
                     "       prerenderpicture --icon SVG OUTPUT\n");
        return 64;
    }
    // Pixmaps need a platform; this one needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    QSvgRenderer renderer(arguments[icon ? 2 : 1]);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "prerenderpicture: %s is not a readable SVG picture\n",
                     argv[icon ? 2 : 1]);
        return 1;
    }
    if (icon) {
        QByteArray file;
        for (const int size : kIconSizes) {
            file += EncodeRenderedPicture(RenderSvgIcon(renderer, size).toImage(), 0);
        }
        return Write(arguments[3], file) ? 0 : 1;
    }

    bool widthRead = false;
    const int width = arguments[2].toInt(&widthRead);
    bool heightRead = false;
    const int height = arguments[3].toInt(&heightRead);
    if (!widthRead || !heightRead || width <= 0 || height <= 0) {
        std::fprintf(stderr, "prerenderpicture: bad size %s x %s\n", argv[2], argv[3]);
        return 64;
    }
    const QSize size(width, height);
    const QColor background = QGuiApplication::palette().color(QPalette::Window);
    const QImage image = RenderSvgPicture(renderer, size, 1.0, background).toImage();
    // A picture that comes out the same on black and on white covers every pixel opaquely and
    // fits any window background.
    const bool opaque = RenderSvgPicture(renderer, size, 1.0, Qt::black).toImage() ==
                        RenderSvgPicture(renderer, size, 1.0, Qt::white).toImage();
    return Write(arguments[4], EncodeRenderedPicture(image, opaque ? 0 : background.rgba())) ? 0
                                                                                             : 1;
}
