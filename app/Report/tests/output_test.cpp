// PDF export, printing through a private CUPS queue and the print preview, checked with poppler.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include "Report/ReportPrintDialog.h"
#include <QPageSetupDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSpinBox>
#include <QStandardPaths>
#include <QThread>
#include <QTest>
#include <QTimer>
#include <QScopeGuard>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>

#include <quillon/platform/qt/FontSubstitutes.h>

#include "CupsFixture.h"
#include "PdfPages.h"
#include "ReportFixture.h"
#include <quillon/testing/TestSupport.h>
#include "Landing/ShellMessage.h"
#include "Report/HVKQLabel.h"
#include "Report/Printing.h"
#include "Report/ReportTool.h"

namespace {
using pdfpages::boxOf;
using pdfpages::cornerPattern;
using pdfpages::magenta;
using pdfpages::placeOnSheet;
using pdfpages::render;
// The text of one page in the order it was drawn, every run of white space one space: a text
// wrapped over lines still reads whole, a word broken across lines does not.
QString pageText(const QString &pdf, int page)
{
    const QString text = ReportFixture::run("pdftotext", {"-raw", "-f", QString::number(page), "-l",
                                                          QString::number(page), pdf, "-"});
    // Ligatures (as "\uFB01" for "fi") read as their letters.
    return text.normalized(QString::NormalizationForm_KC).simplified();
}
bool isBlue(QRgb c)
{
    return qBlue(c) > 150 && qRed(c) < 100 && qGreen(c) < 100;
}
// The painter's area of a page of the export, in its 300-dpi pixels.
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
// The sheet of an export less its margins, in points.
QRectF exportSheet(const QString &pdf)
{
    const QSizeF points = pdfpages::info(pdf).points;
    return QRectF(20, 20, points.width() - 40, points.height() - 50);
}
// A rectangle of the editor's page, as fractions of the page, in pixels of a rendering at dpi of
// a paper page whose page lies at area (points).
QRectF onRendering(const QWidget *page, const QWidget *widget, const QRectF &area, int dpi)
{
    const QPointF at = widget->mapTo(page, QPoint(0, 0));
    const double s = area.width() / page->width() * dpi / 72.0;
    return QRectF(area.left() * dpi / 72.0 + at.x() * s, area.top() * dpi / 72.0 + at.y() * s, widget->width() * s,
                  widget->height() * s);
}

// The CPU time the calling thread has used, in milliseconds.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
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
            if (withImage) {
                out.back()->ReceiveImageId(image.id);
                loaded(*out.back());
            }
            out.back()->findChild<QPlainTextEdit *>("plainTextEdit_comment")->setPlainText("Caries on tooth 16");
        }
        return out;
    }
    // Two pages of a patient and a clinic whose every field is long, each page with the corner
    // pattern in its image cell (framed in magenta) and findings of its own.
    std::vector<std::unique_ptr<ReportPage>> longReport(const cv::Mat &pattern)
    {
        Clinic clinic;
        clinic.clinicName = "Smile Dental and Orthodontic Practice of the Northern Quarter";
        clinic.address = "1234 Long Harbour Road, Unit 56, Riverside Business Park, Northtown";
        clinic.phone = "+44 20 7946 0958 extension 1234 (reception desk)";
        clinic.judge = 0;
        clinic.logoText = "SMILE DENTAL GROUP";
        EXPECT_EQ(service_->updateClinic(clinic), 1000);
        service_->clinic = Clinic();
        doctor_.name = "Dr Alexandra Catherine Montgomery Smythe";
        Patient p;
        p.surname = "Featherstonehaugh Worthington";
        p.name = "Maximilian Alexander";
        p.sex = "1";
        p.idCard = "CHART-2024-000123456789";
        p.age = "42";
        EXPECT_EQ(service_->addPatient(p), 1000);
        const Image image = storeImage(p, "Sensor", 90);
        cache(p);
        patient_ = p;
        std::vector<std::unique_ptr<ReportPage>> out;
        for (int i = 1; i <= 2; ++i) {
            out.push_back(boundPage(p, i));
            ReportPage &page = *out.back();
            page.ReceiveImageId(image.id);
            loaded(page);
            page.imageCell()->setImage(pattern.clone());
            page.imageCell()->setCellStyle(1, QColor(255, 0, 255), Qt::white);
            page.ReceiveTextAttributeData("11", "Left", Qt::black, 1, QColor(128, 128, 128), Qt::white);
            page.findChild<QPlainTextEdit *>("plainTextEdit_comment")
                ->setPlainText(QString("Page %1 findings: caries on tooth 16 distal.\n"
                                       "Recall in six months for a check of the fillings.\n"
                                       "Watch the periapical lesion on tooth 36.")
                                   .arg(i));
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
    // The program's own font set up as at start-up.
    void useProgramFont()
    {
        quillon::platform::installFontSubstitutes();
        savedFont_ = QApplication::font();
        QFont font("Microsoft YaHei", 10);
        font.setPixelSize(13);
        QApplication::setFont(font);
        fontChanged_ = true;
    }
    void TearDown() override
    {
        if (fontChanged_)
            QApplication::setFont(savedFont_);
        ReportFixture::TearDown();
    }
    Patient patient_;
    QFont savedFont_;
    bool fontChanged_ = false;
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
        const pdfpages::Info info = pdfpages::info(path);
        EXPECT_EQ(info.pages, c.pages) << path.toStdString();
        EXPECT_TRUE(info.size.endsWith(c.paper)) << info.size.toStdString();
        EXPECT_EQ(printing.imageBorder, exportArea(c.pageSize == "2" ? QPageSize::Letter : QPageSize::A4).width() / 100);
    }
}

// Every field whole, the page's font embedded and the picture inside its frame, for small and
// large report fonts, two paper sizes and pictures of both orientations.
TEST_F(ReportOutputTest, LongFieldsPrintWholeInThePageFontWithThePictureInItsFrame)
{
    useProgramFont();
    const QString family = quillon::platform::fontSubstituteTable().first().substitutes.first();
    struct Case {
        QString fontSize;
        QString pageSize;
        QPageSize::PageSizeId paper;
        QSize picture;
    };
    const QVector<Case> cases = {{"20", "0", QPageSize::A4, {480, 320}},
                                 {"60", "0", QPageSize::A4, {320, 480}},
                                 {"30", "9", QPageSize::A5, {320, 480}},
                                 {"60", "9", QPageSize::A5, {480, 320}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("font %1, paper %2").arg(c.fontSize, c.pageSize).toStdString());
        setReportSetting("1", "0_1_2", "0_1_2_3_4", c.pageSize, c.fontSize);
        auto report = longReport(cornerPattern(c.picture.width(), c.picture.height()));
        ASSERT_EQ(QFontInfo(report[0]->font()).family(), family);
        Printing printing(service_.get());
        QTemporaryDir out;
        const QString path = out.path() + "/long.pdf";
        ASSERT_TRUE(printing.Export2Pdf(list(report), path)) << printing.lastError().toStdString();
        ASSERT_EQ(pdfpages::info(path).pages, 2);

        // Whole texts, each page its own findings.
        for (int p = 1; p <= 2; ++p) {
            const QString text = pageText(path, p);
            const QStringList data = report[p - 1]->printData();
            for (const QString &expected :
                 {QString("Chart No:CHART-2024-000123456789"), QString("Name:Maximilian Alexander Featherstonehaugh Worthington"),
                  QString("Sex:F"), QString("Age:42"), data[4], data[6],
                  QString("Clinic Name: Smile Dental and Orthodontic Practice of the Northern Quarter"),
                  QString("Attending doctor: Dr Alexandra Catherine Montgomery Smythe"),
                  QString("Address: 1234 Long Harbour Road, Unit 56, Riverside Business Park, Northtown"),
                  QString("Contact Detail: +44 20 7946 0958 extension 1234 (reception desk)"), QString("SMILE DENTAL GROUP"),
                  QString("Page %1 findings: caries on tooth 16 distal.").arg(p),
                  QString("Recall in six months for a check of the fillings."),
                  QString("Watch the periapical lesion on tooth 36.")})
                EXPECT_TRUE(text.contains(expected.simplified())) << "page " << p << ": " << expected.toStdString()
                                                      << "\n--- in ---\n" << text.toStdString();
        }

        // The page's font, embedded; no monospace stand-in.
        const QStringList fonts = run("pdffonts", {path}).split('\n').mid(2);
        bool embedded = false;
        for (const QString &line : fonts) {
            if (line.trimmed().isEmpty())
                continue;
            EXPECT_FALSE(line.contains("Mono") || line.contains("Courier")) << line.toStdString();
            const QStringList columns = line.simplified().split(' ');
            if (columns.first().contains(QString(family).remove(' ')) && columns.size() > 5 &&
                columns[columns.size() - 5] == "yes")
                embedded = true;
        }
        EXPECT_TRUE(embedded) << run("pdffonts", {path}).toStdString();

        // The picture: its four corners where they belong, inside the magenta frame, centred
        // across the paper as in the editor.
        const int dpi = 100;
        for (int p = 1; p <= 2; ++p) {
            const QImage page = render(path, p, dpi, out.path());
            ASSERT_FALSE(page.isNull());
            const QRect frame = boxOf(page, magenta);
            const QRect picture = pdfpages::patternBox(page);
            ASSERT_FALSE(frame.isNull() || picture.isNull()) << "page " << p;
            EXPECT_NEAR(double(picture.width()) / picture.height(), double(c.picture.width()) / c.picture.height(), 0.04);
            const QRectF area = placeOnSheet(report[p - 1]->size(), exportSheet(path));
            EXPECT_NEAR(picture.center().x(), (area.center().x()) * dpi / 72.0, 3);
            EXPECT_TRUE(frame.adjusted(2, 2, -2, -2).contains(picture)) << "page " << p;
            // The frame in the editor's proportions, its size that of the editor's cell scaled to
            // the paper (within the page's margin on the sheet).
            const QRectF shown = onRendering(report[p - 1].get(), report[p - 1]->imageCell(), area, dpi);
            EXPECT_NEAR(double(frame.width()) / frame.height(), shown.width() / shown.height(), 0.02);
            EXPECT_NEAR(frame.width(), shown.width(), shown.width() * 0.03);
        }
    }
}

TEST_F(ReportOutputTest, PictureIsCentredAndFramesFollowTheLineType)
{
    setReportSetting("1", "0_1_2", "0_1_2_3_4", "0", "60");
    const int dpi = 150;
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
        const QImage page = render(path, 1, dpi, out.path());
        ASSERT_FALSE(page.isNull());
        // Where the editor has the image cell, on the rendering, and the frame drawn there.
        const QRectF cell = onRendering(report[0].get(), report[0]->imageCell(),
                                        placeOnSheet(report[0]->size(), exportSheet(path)), dpi);
        const QRect drawn = boxOf(page, isBlue);
        EXPECT_EQ(drawn.isNull(), !c.framed) << "type " << c.type;
        const QRectF frame = drawn.isNull() ? cell : QRectF(drawn);
        EXPECT_NEAR(frame.width(), cell.width(), cell.width() * 0.03) << "type " << c.type;
        EXPECT_NEAR(frame.height(), cell.height(), cell.height() * 0.03) << "type " << c.type;

        // The frame's left edge, down the middle half of its height.
        int blue = 0, changes = 0;
        bool last = false;
        const int x = qRound(frame.left()) + 1;
        const int from = qRound(frame.top() + frame.height() / 4), to = qRound(frame.bottom() - frame.height() / 4);
        for (int row = from; row < to; ++row) {
            const bool on = isBlue(page.pixel(x, row));
            blue += on;
            changes += on != last;
            last = on;
        }
        const int rows = to - from;
        if (!c.framed)
            EXPECT_EQ(blue, 0) << "type " << c.type;
        else if (!c.broken)
            EXPECT_GT(blue, rows * 9 / 10) << "type " << c.type;
        else {
            EXPECT_GT(blue, rows / 5) << "type " << c.type;
            EXPECT_LT(blue, rows * 4 / 5) << "type " << c.type;
            EXPECT_GT(changes, 10) << "type " << c.type;
        }

        // The grey picture sits centred across the frame.
        const int row = qRound(frame.center().y());
        int first = -1, lastGrey = -1;
        for (int col = x + 8; col < qRound(frame.right()) - 8; ++col) {
            const QRgb p = page.pixel(col, row);
            if (qGray(p) < 200 && !isBlue(p)) {
                if (first < 0)
                    first = col;
                lastGrey = col;
            }
        }
        ASSERT_GE(first, 0) << "type " << c.type;
        EXPECT_NEAR((first + lastGrey) / 2.0, frame.center().x(), 2.0) << "type " << c.type;
    }
}

// The report font size sets the size of every text relative to the page, in the editor and on
// paper alike; a size that is not a whole number of the tool bar's range reads as the default.
TEST_F(ReportOutputTest, ReportFontSizeSetsTheTextSizeOnScreenAndPaperAlike)
{
    storeClinic();
    struct Case {
        QString stored;
        int size;  // the size it reads as
    };
    QMap<QString, double> onPaper;  // the height of a word's box, to the page's width
    for (const Case &c : {Case{"", 60}, Case{"Review1", 60}, Case{"0", 60}, Case{"20", 20}, Case{"40", 40},
                          Case{"60", 60}}) {
        SCOPED_TRACE(c.stored.toStdString());
        setReportSetting("1", "0_1_2", "0_1_2_3", "0", c.stored);
        auto report = pages(1);
        EXPECT_EQ(report[0]->reportFontSize(), c.size);
        Printing printing(service_.get());
        const QString path = root_.path() + "/size" + c.stored + ".pdf";
        ASSERT_TRUE(printing.Export2Pdf(list(report), path));
        EXPECT_EQ(printing.fontSize, c.size);
        const QString boxes = run("pdftotext", {"-bbox", path, "-"});
        const QRegularExpressionMatch m =
            QRegularExpression("yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">Smile<").match(boxes);
        ASSERT_TRUE(m.hasMatch()) << boxes.toStdString();
        const QRectF area = placeOnSheet(report[0]->size(), exportSheet(path));
        onPaper[c.stored] = (m.captured(2).toDouble() - m.captured(1).toDouble()) / area.width();
        // The editor shows the clinic line at the same size to its page.
        const QLabel *name = report[0]->findChild<QLabel *>("label_Name");
        const double onScreen = QFontMetricsF(name->font()).height() / report[0]->width();
        EXPECT_NEAR(onPaper[c.stored] / onScreen, 1.0, 0.1);
    }
    EXPECT_NEAR(onPaper[""] / onPaper["60"], 1.0, 0.02);
    EXPECT_NEAR(onPaper["Review1"] / onPaper["60"], 1.0, 0.02);
    EXPECT_NEAR(onPaper["40"] / onPaper["20"], 2.0, 0.15);
    EXPECT_NEAR(onPaper["60"] / onPaper["20"], 3.0, 0.2);
}

// The paper chosen in the tool bar sets the text size that makes the text stand to the page as the
// default does on A4, in the editor and in the PDF, for every shape and size of paper.
TEST_F(ReportOutputTest, ChoosingAPaperKeepsTheTextAtTheDefaultsSizeToThePage)
{
    storeClinic();
    const struct {
        int index;
        const char *name;
    } papers[] = {{0, "A4"},  {1, "B5"}, {2, "Letter"}, {3, "Legal"}, {4, "Executive"}, {5, "A0"},
                  {9, "A5"},  {13, "A9"}, {14, "B0"},   {16, "B10"}, {17, "B2"}};
    double defaultOnPaper = 0, defaultOnScreen = 0;
    for (const auto &paper : papers) {
        SCOPED_TRACE(paper.name);
        setReportSetting("1", "0_1_2", "0_1_2_3", "0", "60");
        {
            ReportTool tool(service_.get(), &patients_);
            tool.on_comboBox_pageSize_currentIndexChanged(paper.index);
        }
        auto report = pages(1);
        Printing printing(service_.get());
        const QString path = root_.path() + "/paper-" + paper.name + ".pdf";
        ASSERT_TRUE(printing.Export2Pdf(list(report), path));
        const QString boxes = run("pdftotext", {"-bbox", path, "-"});
        const QRegularExpressionMatch m =
            QRegularExpression("yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">Smile<").match(boxes);
        ASSERT_TRUE(m.hasMatch()) << boxes.toStdString();
        const QRectF page = placeOnSheet(report[0]->size(), exportSheet(path));
        const double onPaper = (m.captured(2).toDouble() - m.captured(1).toDouble()) / page.height();
        const QLabel *name = report[0]->findChild<QLabel *>("label_Name");
        const double onScreen = QFontMetricsF(name->font()).height() / report[0]->height();
        if (paper.index == 0) {
            defaultOnPaper = onPaper;
            defaultOnScreen = onScreen;
        }
        EXPECT_NEAR(onPaper / defaultOnPaper, 1.0, 0.1) << "in the PDF";
        EXPECT_NEAR(onScreen / defaultOnScreen, 1.0, 0.1) << "in the editor";
    }
}

// A full device, a folder nobody may write in (root included), a missing folder: the export
// fails with the reason, and nothing appears or changes under the target name.
TEST_F(ReportOutputTest, ExportsThatCannotBeWrittenFailWithTheReasonAndLeaveNoFile)
{
    auto report = pages(2);
    QTemporaryDir out;
    struct Case {
        QString name;
        QString target;
        QString reason;  // part of the message
        std::function<void()> check;
        QString unavailable;  // why the case cannot run on this machine
    };
    // A device that is always full. Root gets a node of its own, so that a fault could never
    // replace the system's.
    QString full = out.path() + "/full";
    QString noFull;  // why that row cannot run here
    const int probe = ::mknod(QFile::encodeName(full).constData(), S_IFCHR | 0666, makedev(1, 7)) == 0
                          ? ::open(QFile::encodeName(full).constData(), O_WRONLY | O_CLOEXEC)
                          : -1;
    if (probe >= 0)
        ::close(probe);
    else if (::geteuid() != 0)
        full = "/dev/full";
    else
        noFull = "root cannot make a usable device node here";
    // A folder that refuses new entries: immutable for root, read-only for anyone else.
    const QString locked = out.path() + "/locked";
    QDir().mkpath(locked);
    const QString kept = locked + "/kept.pdf";
    {
        QFile old(kept);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old report");
    }
    int lockedFd = -1;
    int lockedReason = EACCES;
    QString noLock;  // why those rows cannot run here
    if (::geteuid() == 0) {
        lockedFd = ::open(QFile::encodeName(locked).constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (::ioctl(lockedFd, FS_IOC_GETFLAGS, &flags) != 0 ||
            ::ioctl(lockedFd, FS_IOC_SETFLAGS, (flags |= FS_IMMUTABLE_FL, &flags)) != 0)
            noLock = QString("the file system cannot make a folder immutable: ") + std::strerror(errno);
        lockedReason = EPERM;
    } else {
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    const auto unlock = qScopeGuard([&] {
        if (lockedFd >= 0) {
            int flags = 0;
            ::ioctl(lockedFd, FS_IOC_GETFLAGS, &flags);
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(lockedFd, FS_IOC_SETFLAGS, &flags);
            ::close(lockedFd);
        }
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    const auto onlyKept = [&] {
        EXPECT_EQ(QDir(locked).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"kept.pdf"});
    };
    // A file system that is full, with an earlier report under the target name (root mounts a
    // small one of its own, removed at the end).
    const QString small = out.path() + "/small";
    QDir().mkpath(small);
    QString noSmall;
    if (::geteuid() != 0 || ::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                                     "size=256k") != 0)
        noSmall = QString("no small file system can be mounted here: ") + std::strerror(errno);
    const auto unmount = qScopeGuard([&] {
        if (noSmall.isEmpty())
            ::umount2(QFile::encodeName(small).constData(), MNT_DETACH);
    });
    const QString earlier = small + "/report.pdf";
    if (noSmall.isEmpty()) {
        QFile old(earlier);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("earlier report");
        old.close();
        const int filler = ::open(QFile::encodeName(small + "/filler").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const QByteArray block(4096, 'x');
        while (::write(filler, block.constData(), size_t(block.size())) > 0) {
        }
        ::close(filler);
    }
    const QVector<Case> cases = {
        {"full file system", earlier, QString::fromLocal8Bit(std::strerror(ENOSPC)),
         [&] {
             EXPECT_EQ(QDir(small).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                       QStringList({"filler", "report.pdf"}));
             QFile old(earlier);
             ASSERT_TRUE(old.open(QIODevice::ReadOnly));
             EXPECT_EQ(old.readAll(), QByteArray("earlier report"));
         },
         noSmall},
        {"full device", full, QString::fromLocal8Bit(std::strerror(ENOSPC)),
         [&] {
             struct stat st {};
             ASSERT_EQ(::stat(QFile::encodeName(full).constData(), &st), 0);
             EXPECT_TRUE(S_ISCHR(st.st_mode));
             EXPECT_EQ(QDir(out.path()).entryList({".*part*"}, QDir::Hidden | QDir::Files), QStringList());
         },
         noFull},
        {"unwritable folder", locked + "/report.pdf", QString::fromLocal8Bit(std::strerror(lockedReason)), onlyKept,
         noLock},
        {"existing report in an unwritable folder", kept, QString::fromLocal8Bit(std::strerror(lockedReason)),
         [&] {
             onlyKept();
             QFile old(kept);
             ASSERT_TRUE(old.open(QIODevice::ReadOnly));
             EXPECT_EQ(old.readAll(), QByteArray("old report"));
         },
         noLock},
        {"missing folder", out.path() + "/missing/report.pdf", "does not exist",
         [&] { EXPECT_FALSE(QFileInfo::exists(out.path() + "/missing")); }, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        if (!c.unavailable.isEmpty()) {
            std::cout << "left out, " << c.name.toStdString() << ": " << c.unavailable.toStdString() << "\n";
            continue;
        }
        Printing printing(service_.get());
        EXPECT_FALSE(printing.Export2Pdf(list(report), c.target));
        EXPECT_FALSE(printing.wasCancelled());
        EXPECT_TRUE(printing.lastError().contains(c.reason)) << printing.lastError().toStdString();
        c.check();
    }
}

// The pages are drawn on a worker while the editor's event loop goes on; the progress dialog
// shows and its Cancel stops the export without leaving a file.
TEST_F(ReportOutputTest, TwentyPagesAreDrawnOffTheEventLoopAndCanBeCancelled)
{
    setReportSetting("1", "0_1_2", "0_1_2_3_4", "0", "20");
    auto report = pages(20);
    QTemporaryDir out;
    QThread *gui = QThread::currentThread();

    // Done: every page on a worker, the event loop never busy for long, the progress shown.
    {
        Printing printing(service_.get());
        QAtomicInt onWorker = 0, onGui = 0;
        QObject::connect(&printing, &Printing::SendProgress, &printing,
                         [&](int, int) { (QThread::currentThread() == gui ? onGui : onWorker).fetchAndAddOrdered(1); },
                         Qt::DirectConnection);
        double longestCpu = 0, longestWall = 0, lastCpu = threadCpuMs();
        QElapsedTimer wall;
        wall.start();
        qint64 lastWall = 0;
        bool progressShown = false;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const double cpu = threadCpuMs();
            longestCpu = std::max(longestCpu, cpu - lastCpu);
            longestWall = std::max(longestWall, double(wall.elapsed() - lastWall));
            lastCpu = cpu;
            lastWall = wall.elapsed();
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<QProgressDialog *>(w); dialog && dialog->isVisible())
                    progressShown = true;
        });
        tick.start(5);
        const QString path = out.path() + "/twenty.pdf";
        ASSERT_TRUE(printing.Export2Pdf(list(report), path)) << printing.lastError().toStdString();
        tick.stop();
        EXPECT_EQ(onWorker.loadAcquire(), 20);
        EXPECT_EQ(onGui.loadAcquire(), 0);
        EXPECT_TRUE(progressShown);
        EXPECT_LT(longestCpu, 200.0) << "longest wall-clock gap " << longestWall << " ms";
        std::cout << "event loop: longest gap " << longestWall << " ms, busy at most " << longestCpu << " ms\n";
        EXPECT_EQ(pdfpages::info(path).pages, 20);
    }

    // Cancelled after the first page: no file, no temporary file, no failure message.
    {
        Printing printing(service_.get());
        QSemaphore clicked;
        QAtomicInt drawn = 0;
        // Queued first: the direct one below holds the worker until the click.
        QObject::connect(&printing, &Printing::SendProgress, &printing, [&](int done, int) {
            if (done != 1)
                return;
            QProgressDialog *dialog = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QProgressDialog *>(w); d && d->isVisible())
                    dialog = d;
            EXPECT_NE(dialog, nullptr);
            if (dialog)
                dialog->findChild<QPushButton *>()->click();
            clicked.release();
        }, Qt::QueuedConnection);
        QObject::connect(&printing, &Printing::SendProgress, &printing,
                         [&](int done, int) {
                             drawn.storeRelease(done);
                             if (done == 1)
                                 clicked.acquire();  // the worker waits for the click
                         },
                         Qt::DirectConnection);
        const QString path = out.path() + "/cancelled.pdf";
        EXPECT_FALSE(printing.Export2Pdf(list(report), path));
        EXPECT_TRUE(printing.wasCancelled());
        EXPECT_TRUE(printing.lastError().isEmpty()) << printing.lastError().toStdString();
        EXPECT_LT(drawn.loadAcquire(), 20);
        EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"twenty.pdf"});
    }
}

TEST_F(ReportOutputTest, WithoutPrinterPrintAnswersFalseAndPreviewRendersThePages)
{
    QTemporaryDir nowhere;
    qputenv("CUPS_SERVER", (nowhere.path() + "/cups.sock").toLocal8Bit());
    forgetCupsServer();
    const auto restore = qScopeGuard([] {
        qunsetenv("CUPS_SERVER");
        forgetCupsServer();
    });
    setReportSetting("1", "0_1_2", "0_1_2_3_4", "0", "20");
    auto report = pages(3);
    Printing printing(service_.get());
    const PrintSystem gone = askedPrintSystem();
    EXPECT_EQ(gone.state, PrintSystem::Gone);
    bool dialogShown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (qobject_cast<ReportPrintDialog *>(QApplication::activeModalWidget())) {
            dialogShown = true;
            QApplication::activeModalWidget()->close();
        }
    });
    watch.start(20);
    EXPECT_FALSE(printing.Print(list(report), gone.printers));
    EXPECT_EQ(printing.lastError(), "No printer available");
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

TEST_F(ReportOutputTest, PrivateQueuePrintsTheWholeReport)
{
    PrivateCups cups;
    ASSERT_TRUE(cups.start()) << "the private CUPS scheduler did not come up";
    const QStringList printers = askedPrintSystem().printers;
    EXPECT_EQ(printers, QStringList{"quillon"});
    useProgramFont();
    setReportSetting("1", "0_1_2", "0_1_2_3_4", "0", "60");
    auto report = longReport(cornerPattern(480, 320));
    Printing printing(service_.get());

    // Cancelling the dialog prints nothing and is no failure; then one job is printed.
    QTimer answer;
    bool accept = false;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<ReportPrintDialog *>(QApplication::activeModalWidget()))
            accept ? dialog->accept() : dialog->reject();
    });
    answer.start(20);
    EXPECT_TRUE(printing.Print(list(report), askedPrintSystem().printers));
    accept = true;
    EXPECT_TRUE(printing.Print(list(report), askedPrintSystem().printers)) << printing.lastError().toStdString();
    ASSERT_TRUE(cups.waitForJobs(1));
    ASSERT_EQ(cups.jobs().size(), 1);
    const QString job = cups.jobsDir() + "/" + cups.jobs().first();
    const pdfpages::Info info = pdfpages::info(job);
    EXPECT_EQ(info.pages, 2);
    EXPECT_TRUE(info.size.endsWith("(A4)")) << info.size.toStdString();
    for (int p = 1; p <= 2; ++p) {
        const QString text = pageText(job, p);
        for (const QString &expected :
             {QString("Name:Maximilian Alexander Featherstonehaugh Worthington"),
              QString("Clinic Name: Smile Dental and Orthodontic Practice of the Northern Quarter"),
              QString("Address: 1234 Long Harbour Road, Unit 56, Riverside Business Park, Northtown"),
              QString("Page %1 findings: caries on tooth 16 distal.").arg(p)})
            EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    }
}

// A printout from the preview is on the preview's paper: as it opened (the export's), turned to
// landscape with its button, or another paper chosen in its page setup.
TEST_F(ReportOutputTest, APrintoutFromThePreviewIsOnThePreviewsPaper)
{
    PrivateCups cups;
    ASSERT_TRUE(cups.start()) << "the private CUPS scheduler did not come up";
    setReportSetting("1", "0_1_2", "0_1_2_3_4", "0", "40");
    auto report = pages(2);
    Printing printing(service_.get());
    const struct {
        const char *name;
        const char *action;  // the preview's button pressed before Print; empty: none
        QString paper;       // chosen in the page setup; empty: none
        QString size;        // pdfinfo's paper name
        bool landscape;
    } cases[] = {
        {"as it opens", "", {}, "(A4)", false},
        {"landscape", "Landscape", {}, "(A4)", true},
        {"letter in the page setup", "Page setup", "Letter", "(letter)", false},
    };
    int jobs = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool pressed = false, printed = false, setUp = false;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *dialog = qobject_cast<ReportPrintDialog *>(modal)) {
                dialog->accept();
            } else if (auto *setup = qobject_cast<QPageSetupDialog *>(modal); setup && !setUp) {
                setUp = true;
                for (QComboBox *combo : setup->findChildren<QComboBox *>()) {
                    const int at = combo->findText(c.paper, Qt::MatchStartsWith);
                    if (combo->objectName() == "pageSizeCombo" && at >= 0)
                        combo->setCurrentIndex(at);
                }
                setup->accept();
            } else if (auto *preview = qobject_cast<QPrintPreviewDialog *>(modal)) {
                auto *widget = preview->findChild<QPrintPreviewWidget *>();
                if (!widget || widget->pageCount() == 0)
                    return;
                for (QAction *action : preview->findChildren<QAction *>()) {
                    if (!pressed && *c.action && action->text() == c.action) {
                        pressed = true;
                        QTimer::singleShot(0, action, &QAction::trigger);
                        return;
                    }
                }
                if ((pressed || !*c.action) && !printed && (c.paper.isEmpty() || setUp))
                    for (QAction *action : preview->findChildren<QAction *>())
                        if (action->text() == "Print" && !printed) {
                            printed = true;
                            QTimer::singleShot(0, action, &QAction::trigger);
                        }
            }
        });
        answer.start(20);
        printing.PrintPreview(list(report));
        answer.stop();
        EXPECT_TRUE(printing.printedFromPreview());
        EXPECT_EQ(printing.lastError(), QString());
        ASSERT_TRUE(cups.waitForJobs(++jobs));
        const pdfpages::Info info = pdfpages::info(cups.jobsDir() + "/" + cups.jobs().last());
        EXPECT_EQ(info.pages, 2);
        EXPECT_TRUE(info.size.endsWith(c.size)) << info.size.toStdString();
        EXPECT_EQ(info.points.width() > info.points.height(), c.landscape) << info.size.toStdString();
    }
}

// The queue's answer reaches the caller each time: a refusing queue fails the printout with the
// scheduler's reason and keeps no job; a stopped one keeps the job and the caller learns that it
// waits. Started again, the queue prints the held jobs whole, each with the text of the export.
TEST_F(ReportOutputTest, ARefusingQueueFailsThePrintoutAndAStoppedOneHoldsItUntilStarted)
{
    PrivateCups cups;
    ASSERT_TRUE(cups.start()) << "the private CUPS scheduler did not come up";
    useProgramFont();
    setReportSetting("1", "0_1_2", "0_1_2_3_4", "0", "60");
    auto report = longReport(cornerPattern(480, 320));
    Printing printing(service_.get());
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<ReportPrintDialog *>(QApplication::activeModalWidget()))
            dialog->accept();
    });
    answer.start(20);

    struct Case {
        QString name;
        QString tool;  // puts the queue in the state
        QStringList arguments;
        QString undo;
        bool printed;
        QString told;  // the whole of lastError() when not printed, of notice() when printed
        int kept;      // jobs the queue keeps for each printout
    };
    // In the program's own words: the scheduler's English defaults ("Rejecting Jobs", "Paused")
    // are not shown; a reason an administrator gave is.
    const QString held = QStringLiteral(": the report waits in its queue as job \\d+ and is printed once the printer is "
                                        "started again\\.$");
    const QVector<Case> cases = {
        {"refusing", "cupsreject", {}, "cupsaccept", false, "^the printer \"quillon\" does not accept jobs$", 0},
        {"refusing, a reason given", "cupsreject", {"-r", "Out of paper"}, "cupsaccept", false,
         "^the printer \"quillon\" does not accept jobs \\(Out of paper\\)$", 0},
        {"stopped", "cupsdisable", {}, "cupsenable", true, "^The printer \"quillon\" is stopped" + held, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_TRUE(cups.onQueue(c.tool, c.arguments));
        for (int attempt = 1; attempt <= 2; ++attempt) {
            EXPECT_EQ(printing.Print(list(report), askedPrintSystem().printers), c.printed) << printing.lastError().toStdString();
            EXPECT_FALSE(printing.wasCancelled());
            const QString told = c.printed ? printing.notice() : printing.lastError();
            EXPECT_EQ(c.printed ? printing.lastError() : printing.notice(), QString());
            EXPECT_TRUE(QRegularExpression(c.told).match(told).hasMatch()) << "attempt " << attempt << ": " << told.toStdString();
            EXPECT_EQ(cups.waiting().size(), c.kept * attempt) << cups.waiting().join('\n').toStdString();
        }
        EXPECT_EQ(cups.jobs(), QStringList());
        ASSERT_TRUE(cups.onQueue(c.undo));
    }

    // The held jobs, whole: every page with the text of the export's page.
    ASSERT_TRUE(cups.waitForJobs(2));
    const QString exported = root_.path() + "/held.pdf";
    ASSERT_TRUE(printing.Export2Pdf(list(report), exported)) << printing.lastError().toStdString();
    for (const QString &job : cups.jobs()) {
        const QString path = cups.jobsDir() + "/" + job;
        ASSERT_EQ(pdfpages::info(path).pages, 2) << job.toStdString();
        for (int p = 1; p <= 2; ++p)
            EXPECT_EQ(pageText(path, p), pageText(exported, p)) << job.toStdString() << " page " << p;
    }
    // A queue that takes jobs and prints: nothing to tell.
    EXPECT_TRUE(printing.Print(list(report), askedPrintSystem().printers)) << printing.lastError().toStdString();
    EXPECT_EQ(printing.notice(), QString());
    EXPECT_TRUE(cups.waitForJobs(3));
}

// What the print dialog chose holds for the job: the pages and their order drawn, the copies and
// the queue's own page list handed to the queue, a file chosen written whole and nothing queued.
TEST_F(ReportOutputTest, ThePrintDialogsChoicesHoldForTheJob)
{
    PrivateCups cups;
    ASSERT_TRUE(cups.start()) << "the private CUPS scheduler did not come up";
    setReportSetting("1", "0_1_2", "0_1_2_3_4", "0", "40");
    auto report = pages(3);
    for (int i = 0; i < 3; ++i)
        report[i]->findChild<QPlainTextEdit *>("plainTextEdit_comment")->setPlainText(QString("Findings of page %1").arg(i + 1));
    const QString file = root_.path() + "/printed-to-file.pdf";
    struct Case {
        QString name;
        std::function<void(ReportPrintDialog &)> choose;
        QVector<int> pages;      // the report's pages in the job, in order
        QString copies;          // as the queue hands them on
        QStringList options;     // parts of the options the job carries
        bool toFile = false;
    };
    const auto child = [](ReportPrintDialog &dialog, const char *name) {
        QWidget *widget = dialog.findChild<QWidget *>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    };
    const QVector<Case> cases = {
        {"as it opens", [](ReportPrintDialog &) {}, {1, 2, 3}, "1", {"media=A4"}},
        {"pages 2 to 3, last first, two copies not collated",
         [&](ReportPrintDialog &d) {
             qobject_cast<QRadioButton *>(child(d, "printRange"))->setChecked(true);
             qobject_cast<QSpinBox *>(child(d, "to"))->setValue(3);
             qobject_cast<QSpinBox *>(child(d, "from"))->setValue(2);
             qobject_cast<QCheckBox *>(child(d, "reverse"))->setChecked(true);
             qobject_cast<QSpinBox *>(child(d, "copies"))->setValue(2);
             qobject_cast<QCheckBox *>(child(d, "collate"))->setChecked(false);
         },
         {3, 2}, "2", {"multiple-document-handling=separate-documents-uncollated-copies"}},
        {"a page list the queue selects",
         [&](ReportPrintDialog &d) {
             qobject_cast<QRadioButton *>(child(d, "pagesRadioButton"))->setChecked(true);
             qobject_cast<QLineEdit *>(child(d, "pagesLineEdit"))->setText("1,3");
         },
         {1, 2, 3}, "1", {"page-ranges=1,3"}},
        {"to a file",
         [&](ReportPrintDialog &d) {
             auto *printers = qobject_cast<QComboBox *>(child(d, "printers"));
             printers->setCurrentIndex(printers->count() - 1);
             qobject_cast<QLineEdit *>(child(d, "filename"))->setText(file);
         },
         {1, 2, 3}, QString(), {}, true},
    };
    Printing printing(service_.get());
    std::function<void(ReportPrintDialog &)> choose;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<ReportPrintDialog *>(QApplication::activeModalWidget())) {
            choose(*dialog);
            dialog->accept();
        }
    });
    answer.start(20);
    int jobs = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        choose = c.choose;
        ASSERT_TRUE(printing.Print(list(report), askedPrintSystem().printers)) << printing.lastError().toStdString();
        QString pdf = file;
        if (!c.toFile) {
            ASSERT_TRUE(cups.waitForJobs(++jobs));
            pdf = cups.jobsDir() + "/" + cups.jobs().last();
            const QStringList carried = cups.jobOptions(cups.jobs().last());
            ASSERT_GE(carried.size(), 2);
            EXPECT_EQ(carried[0], c.copies);
            for (const QString &option : c.options)
                EXPECT_TRUE(carried[1].split(' ').contains(option)) << option.toStdString() << " in " << carried[1].toStdString();
        }
        ASSERT_EQ(pdfpages::info(pdf).pages, c.pages.size());
        for (int i = 0; i < c.pages.size(); ++i)
            EXPECT_TRUE(pageText(pdf, i + 1).contains(QString("Findings of page %1").arg(c.pages[i])))
                << "page " << i + 1 << ": " << pageText(pdf, i + 1).toStdString();
    }
    EXPECT_EQ(cups.jobs().size(), jobs);
    EXPECT_EQ(cups.waiting(), QStringList());
}

// The print dialog as a person answers it, on a report of three pages: Return prints what holds,
// Escape and the window's close cancel, and what cannot be printed is said over the dialog, which
// stays as it was.
TEST_F(ReportOutputTest, ThePrintDialogTakesReturnEscapeAndRefusesWhatCannotBePrinted)
{
    QTemporaryDir dir;
    const QString missing = dir.path() + "/no-such-folder/out.pdf";
    const QString existing = dir.path() + "/earlier.pdf";
    QFile earlier(existing);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly) && earlier.write("%PDF-1.4 earlier") > 0);
    earlier.close();
    QStringList boxes;
    QMessageBox::StandardButton reply = QMessageBox::Ok;
    ShellMessage::setWatcher([&](QMessageBox::Icon, const QString &title, const QString &text) {
        boxes << title + "|" + text;
        return reply;
    });
    const auto restore = qScopeGuard([] { ShellMessage::setWatcher(nullptr); });
    enum Key { Return, Escape, Close };
    const auto spin = [](ReportPrintDialog &d, const char *name) { return d.findChild<QSpinBox *>(name); };
    const auto pagesList = [](const QString &text) {
        return [text](ReportPrintDialog &d) {
            d.findChild<QRadioButton *>("pagesRadioButton")->setChecked(true);
            d.findChild<QLineEdit *>("pagesLineEdit")->setText(text);
        };
    };
    const auto toFile = [](const QString &path) {
        return [path](ReportPrintDialog &d) {
            auto *printers = d.findChild<QComboBox *>("printers");
            printers->setCurrentIndex(printers->count() - 1);
            d.findChild<QLineEdit *>("filename")->setText(path);
        };
    };
    const QString invalid = "Invalid Pages Definition|%1 does not follow the correct syntax. Please use ',' to "
                            "separate ranges and pages, '-' to define ranges and make sure ranges do not "
                            "intersect with each other.";
    const QString overwrite = "Print|" + existing + " already exists.\nDo you want to overwrite it?";
    const struct {
        const char *name;
        std::function<void(ReportPrintDialog &)> type;
        Key key;
        bool accepted;
        QString box;  // what is said; empty: nothing
        int copies;
        QMessageBox::StandardButton reply = QMessageBox::Ok;  // the answer to the box
    } cases[] = {
        {"as it opens, Return", [](ReportPrintDialog &) {}, Return, true, {}, 1},
        {"Escape", [](ReportPrintDialog &) {}, Escape, false, {}, 1},
        {"the window closed", [](ReportPrintDialog &) {}, Close, false, {}, 1},
        {"copies typed 0",
         [&](ReportPrintDialog &d) {
             spin(d, "copies")->setFocus();
             spin(d, "copies")->selectAll();
             QTest::keyClicks(spin(d, "copies"), "0");
         },
         Return, true, {}, 1},
        {"copies typed 1000",
         [&](ReportPrintDialog &d) {
             spin(d, "copies")->setFocus();
             spin(d, "copies")->selectAll();
             QTest::keyClicks(spin(d, "copies"), "1000");
         },
         Return, true, {}, 100},
        {"from 3 to 2",
         [&](ReportPrintDialog &d) {
             d.findChild<QRadioButton *>("printRange")->setChecked(true);
             spin(d, "from")->setValue(3);
             spin(d, "to")->setValue(2);
         },
         Return, false, "Print|The 'From' value cannot be greater than the 'To' value.", 1},
        {"pages 1,3", pagesList("1,3"), Return, true, {}, 1},
        {"pages 3-1", pagesList("3-1"), Return, false, invalid.arg("3-1"), 1},
        {"pages beyond the report", pagesList("5"), Return, false, invalid.arg("5"), 1},
        {"a range running past the report", pagesList("1,2-4"), Return, false, invalid.arg("1,2-4"), 1},
        {"a folder as the file", toFile(dir.path()), Return, false,
         "Print|" + dir.path() + " is a directory.\nPlease choose a different file name.", 1},
        {"a file in a folder that is not there", toFile(missing), Return, false,
         "Print|File " + missing + " is not writable.\nPlease choose a different file name.", 1},
        {"no file name", toFile(""), Return, false, {}, 1},
        {"a file that can be written", toFile(dir.path() + "/out.pdf"), Return, true, {}, 1},
        {"a file already there, written over", toFile(existing), Return, true, overwrite, 1, QMessageBox::Yes},
        {"a file already there, kept", toFile(existing), Return, false, overwrite, 1, QMessageBox::No},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        reply = c.reply;
        ReportPrintDialog dialog({"quillon"}, "quillon", 3);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        c.type(dialog);
        QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : &dialog;
        switch (c.key) {
        case Return:
            QTest::keyClick(focus, Qt::Key_Return);
            break;
        case Escape:
            QTest::keyClick(focus, Qt::Key_Escape);
            break;
        case Close:
            dialog.close();
            break;
        }
        // The box's answer comes at the next turn of the loop, before a turn asked for after it.
        bool turned = false;
        QTimer::singleShot(0, [&turned] { turned = true; });
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return turned; }, std::chrono::seconds(10)));
        EXPECT_EQ(dialog.isVisible(), !c.accepted && c.key == Return);
        EXPECT_EQ(dialog.result(), c.accepted ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(boxes, c.box.isEmpty() ? QStringList() : QStringList{c.box});
        if (c.accepted) {
            EXPECT_EQ(dialog.choice().copies, c.copies);
        }
    }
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
    EXPECT_EQ(printing.fontSize, 60);  // none stored: the default
    EXPECT_EQ(printing.pageSize, 2);
    const pdfpages::Info info = pdfpages::info(path);
    EXPECT_EQ(info.pages, 2);
    EXPECT_TRUE(info.size.endsWith("(letter)")) << info.size.toStdString();
}
