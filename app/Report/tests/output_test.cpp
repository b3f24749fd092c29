// PDF export, printing through a private CUPS queue and the print preview, checked with poppler.
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QRegularExpression>
#include <QTimer>

#include "CupsFixture.h"
#include "ReportFixture.h"
#include "Report/HVKQLabel.h"
#include "Report/Printing.h"

namespace {
struct PdfInfo {
    int pages = 0;
    QString size;
};
PdfInfo pdfInfo(const QString &path)
{
    const QString out = ReportFixture::run("pdfinfo", {path});
    PdfInfo info;
    info.pages = QRegularExpression("Pages:\\s+(\\d+)").match(out).captured(1).toInt();
    info.size = QRegularExpression("Page size:\\s+([^\\n]*)").match(out).captured(1);
    return info;
}
// Page 1 rendered at 150 dpi.
QImage renderFirstPage(const QString &pdf, const QString &folder)
{
    ReportFixture::run("pdftoppm", {"-r", "150", "-f", "1", "-l", "1", "-png", pdf, folder + "/page"});
    const QStringList found = QDir(folder).entryList({"page*.png"});
    return found.isEmpty() ? QImage() : QImage(folder + "/" + found.first()).convertToFormat(QImage::Format_RGB32);
}
bool isBlue(QRgb c)
{
    return qBlue(c) > 150 && qRed(c) < 100 && qGreen(c) < 100;
}
// The painter's area of an A4 page of the export, in its 300-dpi pixels.
QSize exportArea(QPageSize::PageSizeId id = QPageSize::A4)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(id));
    writer.setResolution(300);
    writer.setPageMargins(QMarginsF(20, 20, 20, 30), QPageLayout::Point);
    return QSize(writer.width(), writer.height());
}
}  // namespace

class ReportOutputTest : public ReportFixture {
protected:
    // n pages of the patient, each with the stored image and a comment.
    std::vector<std::unique_ptr<ReportPage>> pages(int n, bool withImage = true)
    {
        patient_ = storePatient("Lee", "Ann", "1");
        const Image image = storeImage(patient_, "Sensor", 90);
        cache(patient_);
        std::vector<std::unique_ptr<ReportPage>> out;
        for (int i = 1; i <= n; ++i) {
            out.push_back(boundPage(patient_, i));
            if (withImage)
                out.back()->ReceiveImageId(image.id);
            out.back()->findChild<QPlainTextEdit *>("plainTextEdit_comment")->setPlainText("Caries on tooth 16");
        }
        return out;
    }
    static QList<ReportPage *> list(const std::vector<std::unique_ptr<ReportPage>> &pages)
    {
        QList<ReportPage *> out;
        for (const auto &p : pages)
            out << p.get();
        return out;
    }
    Patient patient_;
};

TEST_F(ReportOutputTest, ExportWritesEveryPageOnThePaperOfTheFirstPage)
{
    storeClinic();
    struct Case {
        int pages;
        QString pageSize;
        QString paper;
    };
    for (const Case &c : {Case{1, "0", "(A4)"}, Case{3, "2", "(letter)"}, Case{1, "", "(A4)"}}) {
        setReportSetting("1", "0_1_2", "0_1_2_3_4", c.pageSize);
        auto report = pages(c.pages);
        Printing printing(service_.get());
        const QString path = root_.path() + QString("/report-%1-%2.pdf").arg(c.pages).arg(c.pageSize);
        ASSERT_TRUE(printing.Export2Pdf(list(report), path)) << printing.lastError().toStdString();
        const PdfInfo info = pdfInfo(path);
        EXPECT_EQ(info.pages, c.pages) << path.toStdString();
        EXPECT_TRUE(info.size.endsWith(c.paper)) << info.size.toStdString();
        EXPECT_EQ(printing.imageBorder, exportArea(c.pageSize == "2" ? QPageSize::Letter : QPageSize::A4).width() / 100);
    }
}

TEST_F(ReportOutputTest, ExportedTextsAreReadable)
{
    storeClinic();
    setReportSetting("1", "0_1_2", "0_1_2_3_4", "0", "20");
    auto report = pages(1);
    Printing printing(service_.get());
    const QString path = root_.path() + "/texts.pdf";
    ASSERT_TRUE(printing.Export2Pdf(list(report), path));
    // Words as pdftotext reads them, spaces collapsed.
    const QString text = run("pdftotext", {"-raw", path, "-"}).simplified();
    for (const QString &expected :
         {QString("Chart No:C-1001"), QString("Name:Ann Lee"), QString("Sex:F"), QString("Age:42"),
          QDate::currentDate().toString("yyyy-MM-dd"), QString("70[kV]  2[mA]  0.00mGy*cm^2  Sensor  2024-05-06"),
          QString("Clinic Name: Smile Dental"), QString("Attending doctor: Dr Brown"),
          QString("Address: 12 High Street"), QString("Contact Detail: 555-0100"), QString("Caries on tooth 16"),
          QString("SMILE")})
        EXPECT_TRUE(text.contains(expected.simplified())) << expected.toStdString() << "\n--- in ---\n" << text.toStdString();
}

TEST_F(ReportOutputTest, PictureIsCentredAndFramesFollowTheLineType)
{
    setReportSetting("1", "0_1_2", "0_1_2_3_4", "0", "20");
    const QSize area = exportArea();
    const int W = area.width(), H = area.height(), B = W / 100, band = (H - 2 * B) / 10, top = W / 231;
    const int y = band + 3 * top;
    // writer pixels (300 dpi, inside 20 pt margins) to pixels of the 150-dpi rendering
    const auto px = [](int v) { return int(v / 2.0 + 20 * 150 / 72.0); };

    struct Case {
        int type;
        bool framed;
        bool broken;  // dotted: line and gaps alternate
    };
    for (const Case &c : {Case{0, false, false}, Case{1, true, false}, Case{4, true, true}}) {
        auto report = pages(1);
        report[0]->imageCell()->setCellStyle(c.type, QColor(0, 0, 255), Qt::white);
        Printing printing(service_.get());
        QTemporaryDir out;
        const QString path = out.path() + "/frame.pdf";
        ASSERT_TRUE(printing.Export2Pdf(list(report), path));
        const QImage page = renderFirstPage(path, out.path());
        ASSERT_FALSE(page.isNull());

        // The frame's left edge, down the picture's height.
        int blue = 0, changes = 0;
        bool last = false;
        const int x = px(B);
        for (int row = px(y + 4 * top); row < px(y + 2 * band); ++row) {
            const bool on = isBlue(page.pixel(x, row));
            blue += on;
            changes += on != last;
            last = on;
        }
        const int rows = px(y + 2 * band) - px(y + 4 * top);
        if (!c.framed)
            EXPECT_EQ(blue, 0) << "type " << c.type;
        else if (!c.broken)
            EXPECT_GT(blue, rows * 9 / 10) << "type " << c.type;
        else {
            EXPECT_GT(blue, rows / 5) << "type " << c.type;
            EXPECT_LT(blue, rows * 4 / 5) << "type " << c.type;
            EXPECT_GT(changes, 10) << "type " << c.type;
        }

        // The grey picture sits centred in the image area, starting one gap below its top.
        const int row = px(y + band);
        int first = -1, lastGrey = -1;
        for (int col = px(B) + 8; col < px(W - B) - 8; ++col) {
            const QRgb p = page.pixel(col, row);
            if (qGray(p) < 200 && !isBlue(p)) {
                if (first < 0)
                    first = col;
                lastGrey = col;
            }
        }
        ASSERT_GE(first, 0) << "type " << c.type;
        EXPECT_NEAR((first + lastGrey) / 2.0, px(W / 2), 2.0) << "type " << c.type;
        int topRow = -1;
        for (int r = px(y); r < px(y + band) && topRow < 0; ++r)
            if (qGray(page.pixel(px(W / 2), r)) < 200 && !isBlue(page.pixel(px(W / 2), r)))
                topRow = r;
        EXPECT_NEAR(topRow, px(y + top), 2) << "type " << c.type;
    }
}

TEST_F(ReportOutputTest, NoFontSizeKeepsThirtyTwoPointText)
{
    storeClinic();
    setReportSetting("1", "0_1_2", "0_1_2_3", "0", "");
    auto report = pages(1);
    Printing printing(service_.get());
    const QString path = root_.path() + "/size.pdf";
    ASSERT_TRUE(printing.Export2Pdf(list(report), path));
    EXPECT_EQ(printing.fontSize, 0);
    const QString boxes = run("pdftotext", {"-bbox", path, "-"});
    const QRegularExpressionMatch m =
        QRegularExpression("yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">Smile<").match(boxes);
    ASSERT_TRUE(m.hasMatch()) << boxes.toStdString();
    const double height = m.captured(2).toDouble() - m.captured(1).toDouble();
    EXPECT_GT(height, 30.0);
    EXPECT_LT(height, 48.0);
}

TEST_F(ReportOutputTest, UnwritablePathAnswersFalseAndWritesNothing)
{
    auto report = pages(1);
    Printing printing(service_.get());
    const QString path = root_.path() + "/missing-folder/report.pdf";
    EXPECT_FALSE(printing.Export2Pdf(list(report), path));
    EXPECT_FALSE(printing.lastError().isEmpty());
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(ReportOutputTest, WithoutPrinterPrintAnswersFalseAndPreviewRendersThePages)
{
    QTemporaryDir nowhere;
    qputenv("CUPS_SERVER", (nowhere.path() + "/cups.sock").toLocal8Bit());
    setReportSetting("1", "0_1_2", "0_1_2_3_4", "0", "20");
    auto report = pages(3);
    Printing printing(service_.get());
    bool dialogShown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (qobject_cast<QPrintDialog *>(QApplication::activeModalWidget())) {
            dialogShown = true;
            QApplication::activeModalWidget()->close();
        }
    });
    watch.start(20);
    EXPECT_FALSE(printing.Print(list(report)));
    EXPECT_FALSE(dialogShown);

    int previewPages = -1;
    QObject::disconnect(&watch, nullptr, nullptr, nullptr);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *preview = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
        if (!preview)
            return;
        auto *widget = preview->findChild<QPrintPreviewWidget *>();
        if (widget && widget->pageCount() > 0) {
            previewPages = widget->pageCount();
            preview->reject();
        }
    });
    printing.PrintPreview(list(report));
    EXPECT_EQ(previewPages, 3);
}

TEST_F(ReportOutputTest, PrivateQueueReceivesTheWholeJob)
{
    PrivateCups cups;
    if (!cups.start())
        GTEST_SKIP() << "no CUPS scheduler on this machine";
    setReportSetting("1", "0_1_2", "0_1_2_3_4", "0", "20");
    auto report = pages(3);
    Printing printing(service_.get());

    // Cancelling the dialog prints nothing and is no failure.
    QTimer answer;
    bool accept = false;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget()))
            accept ? dialog->accept() : dialog->reject();
    });
    answer.start(20);
    EXPECT_TRUE(printing.Print(list(report)));
    QThread::msleep(500);
    EXPECT_TRUE(cups.jobs().isEmpty());

    accept = true;
    EXPECT_TRUE(printing.Print(list(report))) << printing.lastError().toStdString();
    QElapsedTimer waited;
    waited.start();
    while (cups.jobs().isEmpty() && waited.elapsed() < 30000)
        QThread::msleep(100);
    ASSERT_EQ(cups.jobs().size(), 1);
    const PdfInfo info = pdfInfo(cups.outDir() + "/" + cups.jobs().first());
    EXPECT_EQ(info.pages, 3);
    EXPECT_TRUE(info.size.endsWith("(A4)")) << info.size.toStdString();
}

TEST_F(ReportOutputTest, OnlyTheFirstPageSettingsCount)
{
    setReportSetting("1", "0_1_2", "0_1_2_3", "2", "");
    patient_ = storePatient("Lee", "Ann", "1");
    cache(patient_);
    auto first = boundPage(patient_, 1);
    setReportSetting("1", "0_1_2", "0_1_2_3", "0", "40");
    auto second = boundPage(patient_, 2);
    Printing printing(service_.get());
    const QString path = root_.path() + "/first.pdf";
    ASSERT_TRUE(printing.Export2Pdf({first.get(), second.get()}, path));
    EXPECT_EQ(printing.fontSize, 0);
    EXPECT_EQ(printing.pageSize, 2);
    const PdfInfo info = pdfInfo(path);
    EXPECT_EQ(info.pages, 2);
    EXPECT_TRUE(info.size.endsWith("(letter)")) << info.size.toStdString();
}
