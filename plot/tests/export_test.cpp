// SPDX-License-Identifier: GPL-3.0-or-later
// Picture files by the programs' one writing rule: a link is followed, a FIFO or device gets the
// bytes directly, a folder is refused, and a failure says why in the system's words.

#include "plot/export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "plot/plotview.h"

namespace plot {
namespace {

// Everything written to a FIFO until its writer closes it, read in a thread so that the writer
// never waits for a full pipe; gives up after a few seconds when nothing comes.
class FifoReader {
  public:
    explicit FifoReader(const QString& path) {
        // Non-blocking, so that opening waits for no writer and a writer finds a reader.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        m_thread = std::thread([this] { run(); });
    }
    ~FifoReader() {
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) ::close(m_fd);
    }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    QByteArray take() {
        m_thread.join();
        return m_data;
    }

  private:
    void run() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        char buffer[4096];
        while (m_fd >= 0 && std::chrono::steady_clock::now() < deadline) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got > 0) {
                m_data.append(buffer, got);
            } else if (got == 0 && !m_data.isEmpty()) {
                return;  // the writer has closed its end
            } else {
                // No writer yet (0) or no byte yet (EAGAIN).
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }

    int m_fd = -1;
    QByteArray m_data;
    std::thread m_thread;
};

PlotView& SmallView() {
    static PlotView* view = [] {
        auto* v = new PlotView;
        auto samples = std::make_shared<SampleBuffer>();
        for (int i = 0; i < 100; ++i) samples->append(i, i % 7);
        Channel channel;
        channel.id = channel.name = QStringLiteral("Speed");
        channel.unit = QStringLiteral("m/s");
        channel.source = samples;
        v->addChannel(0, channel);
        v->showAll();
        return v;
    }();
    return *view;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A name typed without a suffix in a save dialog gets the chosen filter's; the format of the
// file follows the name, so that choosing SVG gives an SVG.
TEST(PictureExport, NameWithoutASuffixTakesTheChosenFilters) {
    struct Case {
        const char* path;
        const char* filter;
        const char* expected;
    } const cases[] = {
        {"/tmp/lap3", "SVG drawing (*.svg)", "/tmp/lap3.svg"},
        {"/tmp/lap3", "PNG image (*.png)", "/tmp/lap3.png"},
        {"/tmp/lap3", "", "/tmp/lap3.png"},
        {"/tmp/v1.2/map", "SVG picture (*.svg)", "/tmp/v1.2/map.svg"},
        {"/tmp/map.png", "SVG picture (*.svg)", "/tmp/map.png"},
        {"/tmp/map.SVG", "PNG picture (*.png)", "/tmp/map.SVG"},
        {"", "SVG picture (*.svg)", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PictureFileName(QString::fromUtf8(c.path), QString::fromUtf8(c.filter)),
                  QString::fromUtf8(c.expected))
            << c.path << " " << c.filter;
    }
}

// Any export's name typed without a suffix: the chosen filter's first pattern.
TEST(PictureExport, AnyNameWithoutASuffixTakesTheChosenFiltersPattern) {
    struct Case {
        const char* path;
        const char* filter;
        const char* expected;
    } const cases[] = {
        {"/tmp/viewer-export", "CSV tables (*.csv)", "/tmp/viewer-export.csv"},
        {"/tmp/laps", "CSV table (*.csv)", "/tmp/laps.csv"},
        {"/tmp/lap3", "SVG drawing (*.svg)", "/tmp/lap3.svg"},
        {"/tmp/run", "Captures (*.k2cap *.bin)", "/tmp/run.k2cap"},
        {"/tmp/v1.2/laps", "CSV table (*.csv)", "/tmp/v1.2/laps.csv"},
        {"/tmp/laps.txt", "CSV table (*.csv)", "/tmp/laps.txt"},
        {"/tmp/laps", "All files (*)", "/tmp/laps"},
        {"/tmp/laps", "", "/tmp/laps"},
        {"", "CSV table (*.csv)", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileNameWithFilterSuffix(QString::fromUtf8(c.path), QString::fromUtf8(c.filter)),
                  QString::fromUtf8(c.expected))
            << c.path << " " << c.filter;
    }
}

TEST(PictureExport, ALinkIsFollowedAndAFifoIsWrittenDirectly) {
    QTemporaryDir dir;
    const QSize size(320, 200);

    // The link stays; the file it names gets the picture.
    const QString target = dir.filePath(QStringLiteral("kept.png"));
    const QString link = dir.filePath(QStringLiteral("link.png"));
    ASSERT_TRUE(QFile(target).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile::link(target, link));
    const ExportResult linked = ExportPng(SmallView(), link, size);
    ASSERT_TRUE(linked.ok) << linked.error.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(ReadAll(target).startsWith("\x89PNG"));

    // A FIFO gets the whole drawing and stays a FIFO.
    for (const bool svg : {false, true}) {
        SCOPED_TRACE(svg ? "svg" : "png");
        const QString fifo =
            dir.filePath(svg ? QStringLiteral("pipe.svg") : QStringLiteral("pipe.png"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        FifoReader reader(fifo);
        const ExportResult piped =
            svg ? ExportSvg(SmallView(), fifo, size) : ExportPng(SmallView(), fifo, size);
        ASSERT_TRUE(piped.ok) << piped.error.toStdString();
        const QByteArray bytes = reader.take();
        if (svg) {
            EXPECT_TRUE(bytes.contains("<svg"));
            EXPECT_TRUE(bytes.trimmed().endsWith("</svg>"));
        } else {
            EXPECT_TRUE(bytes.startsWith("\x89PNG"));
        }
        struct stat status {};
        ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &status), 0);
        EXPECT_TRUE(S_ISFIFO(status.st_mode));
    }
}

TEST(PictureExport, FailuresNameTheFileAndTheSystemsReasonAndLeaveTheOldFile) {
    QTemporaryDir dir;
    const QSize size(320, 200);
    struct Case {
        QString path;
        const char* reason;
    };
    std::vector<Case> cases = {
        {dir.path(), "Is a directory"},
        {dir.filePath(QStringLiteral("no/such/folder/plot.png")), "No such file or directory"},
    };
    // A node like /dev/full in the test folder, so that a fault cannot replace the real one.
    const QString full = dir.filePath(QStringLiteral("full"));
    const bool haveFull =
        ::mknod(QFile::encodeName(full).constData(), S_IFCHR | 0666, makedev(1, 7)) == 0;
    if (haveFull) cases.push_back({full, "No space left on device"});
    for (const Case& c : cases) {
        for (const bool svg : {false, true}) {
            SCOPED_TRACE(c.path.toStdString() + (svg ? " svg" : " png"));
            const ExportResult failed =
                svg ? ExportSvg(SmallView(), c.path, size) : ExportPng(SmallView(), c.path, size);
            EXPECT_FALSE(failed.ok);
            EXPECT_TRUE(failed.error.contains(QStringLiteral("\"%1\"").arg(c.path)))
                << failed.error.toStdString();
            EXPECT_TRUE(failed.error.contains(QLatin1String(c.reason)))
                << failed.error.toStdString();
        }
    }
    if (haveFull) {
        struct stat status {};
        ASSERT_EQ(::lstat(QFile::encodeName(full).constData(), &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode));
    }
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());

    // Nothing to draw: the earlier file stays as it was.
    const QString old = dir.filePath(QStringLiteral("old.png"));
    {
        QFile file(old);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("earlier picture");
    }
    PlotView unsized;
    unsized.resize(0, 0);
    EXPECT_FALSE(ExportPng(unsized, old).ok);
    EXPECT_EQ(ReadAll(old), "earlier picture");
}

// A PNG with at most 256 colours is written with exactly those as its palette: every pixel reads
// back as drawn. One colour more and it stays a true-colour picture.
TEST(PictureExport, PicturesOfFewColoursKeepEveryPixelThroughTheirPalette) {
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const int colours : {1, 2, 256, 257}) {
        const QSize size(300, 40);
        QImage drawn(size, QImage::Format_RGB32);
        const auto draw = [&](QPainter& painter, const QRect& area) {
            // Stripes of `colours` greys and hues, with runs of one pixel and of many.
            for (int x = 0; x < area.width(); ++x) {
                const int k = (x * 7 + x / 13) % colours;
                painter.setPen(QColor::fromRgb(k % 256, (k * 37) % 256, k / 2));
                painter.drawLine(x, 0, x, area.height() - 1 - x % 5);
            }
        };
        drawn.fill(Qt::white);
        {
            QPainter painter(&drawn);
            draw(painter, QRect(QPoint(0, 0), size));
        }
        const QImage palette = WithExactPalette(drawn);
        std::set<QRgb> distinct;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) distinct.insert(drawn.pixel(x, y));
        }
        const bool fits = distinct.size() <= 256;
        EXPECT_EQ(palette.format() == QImage::Format_Indexed8, fits) << colours << " colours";
        const QString path = dir.filePath(QStringLiteral("p%1.png").arg(colours));
        ASSERT_TRUE(WritePicture(path, PictureFormat::Png, size, {}, draw).ok);
        const QImage read(path);
        ASSERT_EQ(read.size(), size);
        EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32), drawn) << colours << " colours";
    }
}

// The PNG writer of the pictures reads back pixel for pixel in both of its forms, whatever the
// shape: one pixel, one row or column, widths whose rows end off an 8-byte step, rows equal to
// the row above and rows of every byte difference (the "Up" filter wraps modulo 256).
TEST(PictureExport, EncodedPngReadsBackPixelForPixel) {
    struct Case {
        int width;
        int height;
        bool palette;
    };
    for (const Case& c : {Case{1, 1, false}, Case{1, 1, true}, Case{7, 1, false}, Case{1, 9, false},
                          Case{5, 9, true}, Case{301, 37, false}, Case{301, 37, true}}) {
        QImage drawn(c.width, c.height, QImage::Format_RGB32);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // Every third row repeats the one above; the others step each byte up or down.
                const int k = (y % 3 == 2 ? y - 1 : y) * 131 + x * 29;
                drawn.setPixel(x, y,
                               c.palette ? qRgb(k % 7 * 40, 255 - k % 5 * 60, k % 3 * 127)
                                         : qRgb(k % 256, (255 - k) % 256, (k * 7) % 256));
            }
        }
        drawn.setDotsPerMeterX(3780);
        drawn.setDotsPerMeterY(2000);
        const QImage encoded = c.palette ? WithExactPalette(drawn) : drawn;
        ASSERT_EQ(encoded.format() == QImage::Format_Indexed8, c.palette);
        const QByteArray png = EncodePng(encoded);
        ASSERT_GT(png.size(), 33);
        EXPECT_EQ(png[25], c.palette ? 3 : 2) << "colour type";  // of the header chunk
        QImage read;
        ASSERT_TRUE(read.loadFromData(png, "PNG")) << c.width << "x" << c.height;
        EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32), drawn)
            << c.width << "x" << c.height << (c.palette ? " palette" : " RGB");
        EXPECT_EQ(read.dotsPerMeterX(), 3780);
        EXPECT_EQ(read.dotsPerMeterY(), 2000);
    }
    // Formats it does not write give nothing, for the caller to report.
    EXPECT_TRUE(EncodePng(QImage(4, 4, QImage::Format_ARGB32)).isEmpty());
    EXPECT_TRUE(EncodePng(QImage()).isEmpty());
}

}  // namespace
}  // namespace plot
