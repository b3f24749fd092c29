#pragma once
// Reading exported and printed reports back with poppler: page size and count, a page rendered
// as a picture, the lines of a page as pdftotext lays them out, and the corner pattern the tests
// put into image cells.
#include <QImage>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QXmlStreamReader>
#include <algorithm>
#include <functional>
#include <opencv2/core.hpp>

namespace pdfpages {

inline QString run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

struct Info {
    int pages = 0;
    QString size;
    QSizeF points;  // the page size in points
};
inline Info info(const QString &path)
{
    const QString out = run("pdfinfo", {path});
    Info i;
    i.pages = QRegularExpression("Pages:\\s+(\\d+)").match(out).captured(1).toInt();
    const QRegularExpressionMatch size = QRegularExpression("Page size:\\s+([0-9.]+) x ([0-9.]+) pts([^\\n]*)").match(out);
    i.size = QRegularExpression("Page size:\\s+([^\\n]*)").match(out).captured(1);
    i.points = QSizeF(size.captured(1).toDouble(), size.captured(2).toDouble());
    return i;
}

// One page rendered at dpi.
inline QImage render(const QString &pdf, int page, int dpi, const QString &folder)
{
    const QString stem = folder + QString("/render-%1").arg(page);
    run("pdftoppm", {"-r", QString::number(dpi), "-f", QString::number(page), "-l", QString::number(page), "-png",
                     "-singlefile", pdf, stem});
    return QImage(stem + ".png").convertToFormat(QImage::Format_RGB32);
}

// A line of a page as pdftotext lays it out: its words, in points from the page's top left.
struct Line {
    QRectF box;
    QStringList words;
    QString text() const { return words.join(' '); }
};
inline QVector<Line> lines(const QString &pdf, int page)
{
    const QString xml = run("pdftotext", {"-bbox-layout", "-f", QString::number(page), "-l", QString::number(page),
                                          pdf, "-"});
    QVector<Line> out;
    QXmlStreamReader reader(xml);
    const auto box = [&reader] {
        const auto a = reader.attributes();
        return QRectF(QPointF(a.value("xMin").toDouble(), a.value("yMin").toDouble()),
                      QPointF(a.value("xMax").toDouble(), a.value("yMax").toDouble()));
    };
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        if (reader.name() == QLatin1String("line")) {
            out << Line{box(), {}};
        } else if (reader.name() == QLatin1String("word") && !out.isEmpty()) {
            // Ligatures (as "\uFB01" for "fi") read as their letters.
            out.last().words << reader.readElementText().normalized(QString::NormalizationForm_KC);
        }
    }
    return out;
}

// Where a page of the given size lies on a sheet (both in the same unit) when it is scaled as a
// whole to fit the sheet, centred across, from the top.
inline QRectF placeOnSheet(const QSizeF &page, const QRectF &sheet)
{
    const double scale = std::min(sheet.width() / page.width(), sheet.height() / page.height());
    const QSizeF size = page * scale;
    return QRectF(sheet.left() + (sheet.width() - size.width()) / 2, sheet.top(), size.width(), size.height());
}

// The bounding box of the pixels for which the test holds.
inline QRect boxOf(const QImage &image, const std::function<bool(QRgb)> &test)
{
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (test(row[x])) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

inline bool red(QRgb c) { return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90; }
inline bool green(QRgb c) { return qGreen(c) > 180 && qRed(c) < 90 && qBlue(c) < 90; }
inline bool blue(QRgb c) { return qBlue(c) > 180 && qRed(c) < 90 && qGreen(c) < 90; }
inline bool yellow(QRgb c) { return qRed(c) > 180 && qGreen(c) > 180 && qBlue(c) < 90; }
inline bool magenta(QRgb c) { return qRed(c) > 180 && qBlue(c) > 180 && qGreen(c) < 90; }

// A picture with a block of its own colour in each corner (red top left, green top right, blue
// bottom left, yellow bottom right) on grey.
inline cv::Mat cornerPattern(int width, int height)
{
    cv::Mat m(height, width, CV_8UC3, cv::Scalar(128, 128, 128));
    const int bw = width / 6, bh = height / 6;
    m(cv::Rect(0, 0, bw, bh)).setTo(cv::Scalar(0, 0, 255));
    m(cv::Rect(width - bw, 0, bw, bh)).setTo(cv::Scalar(0, 255, 0));
    m(cv::Rect(0, height - bh, bw, bh)).setTo(cv::Scalar(255, 0, 0));
    m(cv::Rect(width - bw, height - bh, bw, bh)).setTo(cv::Scalar(0, 255, 255));
    return m;
}

// The box of the corner pattern in a picture: from the red corner's top left to the yellow
// corner's bottom right; empty when a corner is missing.
inline QRect patternBox(const QImage &image)
{
    const QRect r = boxOf(image, red), g = boxOf(image, green), b = boxOf(image, blue), y = boxOf(image, yellow);
    if (r.isNull() || g.isNull() || b.isNull() || y.isNull())
        return QRect();
    return QRect(QPoint(r.left(), r.top()), QPoint(y.right(), y.bottom()));
}

}  // namespace pdfpages
