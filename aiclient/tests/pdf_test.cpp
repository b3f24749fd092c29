/*
 * Exports dental reports through ExportToPDF into a temporary folder and reads the files back with
 * the poppler command-line tools, so the checks are about what a reader of the PDF sees. Findings
 * reach the report from the one ToothProblemStore instance, while pictures, patient and legend
 * come from the button's own reportData(). Two routes are taken: writeDocument() gives its result
 * at once, whereas a click or exportTo() hands the file to a writer, so writesDone() has to come
 * before the file is examined. Modal dialogs on the click route are answered by code set up before
 * the click.
 */
#include "ExportToPDF.h"
#include "WriteAside.h"
#include "AskedWork.h"
#include "Look.h"
#include "TestFixtures.h"
#include "ToothProblemStore.h"
#include "quillon/testing/HeldHookCall.h"
#include "quillon/testing/ModalAnswer.h"
#include "quillon/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <sys/resource.h>
#include <thread>

namespace {

ToothProblemStore &store() { return ToothProblemStore::instance(); }

// Returns standard output alone. A program that is not installed or prints nothing there gives an
// empty string and no test failure of its own, so callers see it only through what they fail to
// find.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Takes the number from the "Pages:" line of pdfinfo: the label is six characters, so mid(6)
// leaves the padded number and trimming gives, say, 2. With no such line, as for a missing or
// unreadable PDF, the result is -1, which matches no expected count.
int pageCount(const QString &pdf)
{
    const QString info = run("pdfinfo", {pdf});
    for (const QString &line : info.split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    return -1;
}

// Pages count from 1. Giving the same number to -f and -l limits the output to that page, -layout
// keeps text that stands side by side on one line, and the final "-" sends it to standard output,
// where run() collects it.
QString pageText(const QString &pdf, int page)
{
    // Ligatures the font set forms come back as single letters.
    return run("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), "-layout", pdf, "-"})
        .replace(QChar(0xFB01), "fi")
        .replace(QChar(0xFB02), "fl");
}

// One flat colour makes the picture findable again by its pixels once a page is rendered.
QPixmap film(int width, int height, const QColor &colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return QPixmap::fromImage(image);
}

class PdfExport : public ::testing::Test
{
protected:
    explicit PdfExport(const QString &language = "en_us") : folder(language) {}

    // Each call takes the next name, report1.pdf, then report2.pdf, so a second export within a
    // test leaves the first file readable. A failed write is recorded with EXPECT, since ASSERT
    // cannot be used in a function that returns a value, and the path is returned all the same.
    QString write(ExportToPDF &button)
    {
        const QString path = out.filePath(QString("report%1.pdf").arg(++count));
        EXPECT_TRUE(button.writeDocument(path));
        return path;
    }

    // The two pictures differ in colour and in shape, 4:3 and 1:2, because
    // FilmsKeepTheirAspectRatio tells them apart by colour and measures the shape. Changing either
    // here means changing the numbers there.
    void fill(ExportToPDF &button)
    {
        PdfReportData &d = button.reportData();
        d.filmImage = film(400, 300, Qt::red);
        d.annotatedImage = film(300, 600, Qt::blue);
        d.patientName = "Ann Lee";
        d.patientAge = "42";
        d.patientSex = "female";
        d.legend = {{"Calculus", Qt::green}, {"Carious lesion", Qt::yellow}};
    }

    ClientFolder folder;
    // Deleted with its contents when the fixture goes, so files need no cleaning up in the tests.
    QTemporaryDir out;
    int count = 0;
};

class PdfExportChinese : public PdfExport
{
protected:
    PdfExportChinese() : PdfExport("zh_cn") {}
};

// Waits until every file handed to the writer is written and answered.
void writesDone()
{
    // The limit turns a write that is never answered into a test failure instead of a hang.
    EXPECT_TRUE(quillon::testing::waitUntil([] { return writesAside() == 0; }, std::chrono::seconds(20)));
}

// Files of this process cannot grow past the limit while it lives: a write beyond it fails as
// on a full disk.

class FileSizeLimit
{
public:
    // SIGXFSZ ends the process by default, so it is ignored before the limit is lowered; the
    // oversized write then returns an error the code under test can handle. Only the soft limit
    // changes, because an unprivileged process could not raise a lowered hard limit again.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in reverse: the old limit is back before the old signal handling, so at no moment
    // does a low limit meet the default, fatal action.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_old{};
    void (*m_handler)(int) = nullptr;
};

}  // namespace

TEST_F(PdfExport, TwoPagesWithoutDeciduousProblems)
{
    // 36 and 11 are permanent teeth in two-digit FDI numbering, so neither calls for the deciduous
    // page.
    store().addProblem(36, "Carious lesion");
    store().addProblem(11, "Calculus");
    ExportToPDF button;
    fill(button);
    const QString pdf = write(button);
    // An assertion that stops the test, as the page texts below mean nothing if the count is
    // wrong.
    ASSERT_EQ(pageCount(pdf), 2);
    const QString cover = pageText(pdf, 1);
    EXPECT_TRUE(cover.contains("Dental film analysis report"));
    EXPECT_TRUE(cover.contains("Ann Lee"));
    EXPECT_TRUE(cover.contains("42"));
    EXPECT_TRUE(cover.contains("The original X-ray film"));
    EXPECT_TRUE(cover.contains("Diagnostic X-ray film"));
    EXPECT_TRUE(cover.contains("Calculus"));
    EXPECT_TRUE(cover.contains("--------The diagnosis result is for reference only--------"));
    // The comma in the footer is the full-width one, in the English report too; an ASCII comma
    // would not match.
    EXPECT_TRUE(cover.contains(QString::fromUtf8("Total 2 pages，current page: 1")));
    const QString analysis = pageText(pdf, 2);
    EXPECT_TRUE(analysis.contains("Constant"));
    EXPECT_TRUE(analysis.contains("Carious lesion 1"));
    EXPECT_TRUE(analysis.contains("36 Carious lesion"));
    EXPECT_TRUE(analysis.contains(QString::fromUtf8("Total 2 pages，current page: 2")));
}

TEST_F(PdfExport, ADeciduousProblemAddsItsPageAndTheNextExportStartsAgain)
{
    store().addProblem(36, "Carious lesion");
    // 54 is a deciduous tooth, a first digit of 5 to 8 marking these in FDI numbering, and brings
    // the third page.
    store().addProblem(54, "Cyst");
    ExportToPDF button;
    fill(button);
    const QString three = write(button);
    ASSERT_EQ(pageCount(three), 3);
    EXPECT_TRUE(pageText(three, 1).contains(QString::fromUtf8("Total 3 pages，current page: 1")));
    const QString milk = pageText(three, 3);
    EXPECT_TRUE(milk.contains("Milk"));
    EXPECT_TRUE(milk.contains("54 Cyst"));
    EXPECT_TRUE(milk.contains(QString::fromUtf8("Total 3 pages，current page: 3")));

    // The same button exports again after the only deciduous finding is gone. A total or page
    // carried over from the first export would show here as 3 instead of 2.
    store().clearProblems(54);
    const QString two = write(button);
    ASSERT_EQ(pageCount(two), 2);
    EXPECT_TRUE(pageText(two, 2).contains(QString::fromUtf8("Total 2 pages，current page: 2")));
}

TEST_F(PdfExport, NoProblemsShowNone)
{
    ExportToPDF button;
    fill(button);
    const QString pdf = write(button);
    const QString analysis = pageText(pdf, 2);
    // The analysis page is made even with an empty store, and the count is exact: one "None" more
    // or fewer fails.
    EXPECT_EQ(analysis.count("None"), 2);
    EXPECT_TRUE(pageText(pdf, 1).contains("Tel: None"));
}

TEST_F(PdfExport, ALongToothListBreaksThePageAndNumbersThrough)
{
    QStringList problems;
    // Gives "Finding number 00" to "Finding number 13", padded to two digits. With all fourteen on
    // each tooth of the list, the text outgrows a single page.
    for (int i = 0; i < 14; ++i)
        problems << QString("Finding number %1").arg(i, 2, 10, QChar('0'));
    for (int number : chartNumbers(0))
        for (const QString &p : problems)
            store().addProblem(number, p);
    store().addProblem(54, "Cyst");
    ExportToPDF button;
    fill(button);
    const QString pdf = write(button);
    const int pages = pageCount(pdf);
    // Four is the least possible: the cover, the list broken over two pages, and the deciduous
    // page for tooth 54. Further breaks are allowed, so later checks use the counted number.
    ASSERT_GE(pages, 4);
    EXPECT_EQ(button.pageCount(), pages);
    // The broken page shows the total known when it was drawn (three, one more for the break).
    EXPECT_TRUE(pageText(pdf, 2).contains(QString::fromUtf8("Total 4 pages，current page: 2")));
    const QString continued = pageText(pdf, 3);
    EXPECT_TRUE(continued.contains("Constant"));
    EXPECT_TRUE(continued.contains("Finding number"));
    const QString last = pageText(pdf, pages);
    EXPECT_TRUE(last.contains("Milk"));
    // Both %1 marks are replaced by the one argument, so with five pages the text sought is "Total
    // 5 pages，current page: 5".
    EXPECT_TRUE(last.contains(QString::fromUtf8("Total %1 pages，current page: %1").arg(pages)));
    // Every tooth of the list is printed once.
    QString all;
    // Leaves out the cover and the last page, which holds the deciduous tooth, and joins the rest
    // because a tooth may stand on any page of the broken list.
    for (int p = 2; p < pages; ++p)
        all += pageText(pdf, p);
    // The number stands directly before the tooth's first finding, as in "36 Finding number 00",
    // so the search ties each number to its own entry.
    for (int number : chartNumbers(0))
        EXPECT_TRUE(all.contains(QString("%1 Finding number 00").arg(number))) << number;
}

TEST_F(PdfExport, FilmsKeepTheirAspectRatio)
{
    ExportToPDF button;
    fill(button);
    const QString pdf = write(button);
    const QString prefix = out.filePath("page");
    // Renders the cover alone at 50 dots per inch. pdftoppm adds the page number to the prefix,
    // without a leading zero for a document of fewer than ten pages, hence "-1.png" below.
    run("pdftoppm", {"-f", "1", "-l", "1", "-r", "50", "-png", pdf, prefix});
    const QImage page(prefix + "-1.png");
    ASSERT_FALSE(page.isNull());
    // Finds the smallest rectangle around all pixels within 40 of the target in each channel,
    // which allows for blended edges. Uniting with a null rectangle gives the other one, so the
    // first match starts the box; with no match it stays empty, which the assertions catch before
    // a height is divided by.
    const auto box = [&page](QRgb target) {
        QRect found;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                const QColor c = page.pixelColor(x, y);
                const QColor t(target);
                if (std::abs(c.red() - t.red()) < 40 && std::abs(c.green() - t.green()) < 40 &&
                    std::abs(c.blue() - t.blue()) < 40)
                    found |= QRect(x, y, 1, 1);
            }
        return found;
    };
    const QRect red = box(qRgb(255, 0, 0));
    const QRect blue = box(qRgb(0, 0, 255));
    ASSERT_FALSE(red.isEmpty());
    ASSERT_FALSE(blue.isEmpty());
    // 400 by 300 must come out near 1.33 and 300 by 600 near 0.5; the tolerance takes up the
    // rounding to whole pixels at this low resolution.
    EXPECT_NEAR(double(red.width()) / red.height(), 4.0 / 3.0, 0.05);
    EXPECT_NEAR(double(blue.width()) / blue.height(), 0.5, 0.05);
    // Both centred on the page.
    EXPECT_NEAR(red.center().x(), page.width() / 2, 2);
    EXPECT_NEAR(blue.center().x(), page.width() / 2, 2);
}

TEST_F(PdfExport, TheButtonAsksForTheFileAndWritesNothingWhenCancelledOrUnwritable)
{
    store().addProblem(36, "Carious lesion");
    ExportToPDF button;
    // Counts the clicked signal, which is expected once per click, including the click whose file
    // dialog is then cancelled.
    int fills = 0;
    QObject::connect(&button, &ExportToPDF::clicked, [&] { ++fills; fill(button); });
    button.resize(200, 55);
    button.show();

    // Called before each click, because the dialog has to be answered while it is open. An empty
    // name stands for cancelling.
    const auto answer = [](const QString &name) {
        quillon::testing::answerModal<QFileDialog>([name](QFileDialog *dialog) {
            if (name.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->findChild<QLineEdit *>("fileNameEdit")->setText(name);
            // accept() is protected in QFileDialog but public in QDialog, so the cast makes the
            // call possible; being virtual, it still runs the file dialog's own version.
            static_cast<QDialog *>(dialog)->accept();
        });
    };
    const QString chosen = out.filePath("chosen.pdf");
    answer(chosen);
    QTest::mouseClick(&button, Qt::LeftButton);
    writesDone();
    EXPECT_EQ(fills, 1);
    EXPECT_EQ(pageCount(chosen), 2);

    answer(QString());
    QTest::mouseClick(&button, Qt::LeftButton);
    writesDone();
    EXPECT_EQ(fills, 2);
    // Still just chosen.pdf from the first click: the cancelled export added no PDF.
    EXPECT_EQ(QDir(out.path()).entryList({"*.pdf"}).size(), 1);

    // A missing folder is reported as failure and is not created on the way.
    EXPECT_FALSE(button.writeDocument(out.filePath("no/such/folder/x.pdf")));
    EXPECT_FALSE(QFile::exists(out.filePath("no/such/folder/x.pdf")));
}

TEST_F(PdfExport, FindingsOffTheChartAreListedAsUnidentifiedTeeth)
{
    store().addProblem(36, "Carious lesion");
    store().addProblem(99, "Cyst");
    store().addProblem(99999, "Calculus");
    store().addProblem(-1, "Erosion");
    ExportToPDF button;
    fill(button);
    const QString text = pageText(write(button), 2);
    for (const char *line : {"36 Carious lesion", "Unidentified Tooth: 99 Cyst", "Unidentified Tooth: 99999 Calculus",
                             "Unidentified Tooth: -1 Erosion"})
        EXPECT_TRUE(text.contains(line)) << line << "\n" << text.toStdString();
    // Looks for a line that starts with a lone 0 and a space, which is how a number off the chart
    // would read if it were turned into tooth 0 instead of keeping its own value.
    EXPECT_FALSE(QRegularExpression("(^|\\n)\\s*0 ").match(text).hasMatch()) << text.toStdString();
}

// The report is written whole or not at all: a write that fails as on a full disk leaves no
// file a reader cannot open, keeps an older file of the name and is told; a name typed without
// its suffix gets ".pdf".
TEST_F(PdfExport, AReportThatCannotBeWrittenWholeLeavesNothingAndIsTold)
{
    store().addProblem(36, "Carious lesion");
    const QString kept = out.filePath("kept.pdf");
    {
        QFile old(kept);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an earlier report");
    }
    ExportToPDF button;
    fill(button);
    QString error;
    {
        // 4096 bytes is less than the report needs, so the write breaks off. The block ends the
        // limit before the results are read.
        const FileSizeLimit limit(4096);
        EXPECT_FALSE(button.writeDocument(kept, &error));
    }
    EXPECT_FALSE(error.isEmpty());
    QFile old(kept);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "an earlier report");
    // Hidden files are listed as well, so a partly written temporary file left beside the target
    // would be noticed.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.pdf"});

    QObject::connect(&button, &ExportToPDF::clicked, [&] { fill(button); });
    button.resize(200, 55);
    button.show();
    QString told;
    QTimer answer;
    // Fires repeatedly and answers whichever modal window is open: a file dialog gets the name
    // currently held in the timer's property, a message box has its text kept in told and is
    // closed. Changing the property is therefore enough to prepare the next export.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            dialog->findChild<QLineEdit *>("fileNameEdit")->setText(answer.property("name").toString());
            static_cast<QDialog *>(dialog)->accept();
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            EXPECT_EQ(box->objectName(), "clientMessageBox");
            told = box->text();
            box->buttons().first()->click();
        }
    });
    answer.start(20);
    answer.setProperty("name", out.filePath("typed"));
    QTest::mouseClick(&button, Qt::LeftButton);
    writesDone();
    EXPECT_EQ(pageCount(out.filePath("typed.pdf")), 2);
    // A successful export opens no message box.
    EXPECT_TRUE(told.isEmpty());

    answer.setProperty("name", out.filePath("full.pdf"));
    {
        // The limit must outlast writesDone(), since the file may still be waiting for the writer
        // when the click returns. Resource limits belong to the whole process, so the writer's
        // thread is held to it too.
        const FileSizeLimit limit(4096);
        QTest::mouseClick(&button, Qt::LeftButton);
        writesDone();
    }
    EXPECT_TRUE(told.startsWith("The PDF could not be written: ")) << told.toStdString();
    // Something must follow the fixed words, namely the reason for the failure.
    EXPECT_GT(told.size(), QString("The PDF could not be written: ").size());
    EXPECT_FALSE(QFile::exists(out.filePath("full.pdf")));
    QStringList files = QDir(out.path()).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    EXPECT_EQ(files, QStringList({"kept.pdf", "typed.pdf"}));
}

// Findings of the analysis that the annotated film could not show are said under it, counted, in
// the report's language; none, nothing said.
TEST_F(PdfExport, FindingsTheFilmCouldNotShowAreSaidUnderIt)
{
    // Covers none, one and several. "1 finding could" does not occur in "1 findings could", so a
    // wrong plural fails.
    const struct {
        int leftOut;
        const char *line;  // "" for none
    } cases[] = {{0, ""}, {1, "1 finding could not be shown"}, {3, "3 findings could not be shown"}};
    for (const auto &c : cases) {
        ExportToPDF button;
        fill(button);
        button.reportData().leftOutFindings = c.leftOut;
        const QString cover = pageText(write(button), 1);
        EXPECT_TRUE(cover.contains("Diagnostic X-ray film")) << cover.toStdString();
        if (*c.line) {
            EXPECT_TRUE(cover.contains(c.line)) << cover.toStdString();
        } else {
            EXPECT_FALSE(cover.contains("could not be shown")) << cover.toStdString();
        }
    }
}

TEST_F(PdfExportChinese, FindingsTheFilmCouldNotShowAreSaidInChinese)
{
    // One and two share the same wording after the number, as Chinese has no separate plural here.
    for (int leftOut : {1, 2}) {
        ExportToPDF button;
        fill(button);
        button.reportData().leftOutFindings = leftOut;
        const QString cover = pageText(write(button), 1);
        EXPECT_TRUE(cover.contains(QString::number(leftOut) + QStringLiteral(" 个识别结果无法显示"))) << cover.toStdString();
    }
}

TEST_F(PdfExportChinese, TheFooterPutsThePageNumberBeforeTheWord)
{
    ExportToPDF button;
    fill(button);
    const QString pdf = write(button);
    const QString footer = pageText(pdf, 2);
    // Builds the line from the loaded translations, with the order that differs from English:
    // "current", then the number, then "page". Both numbers are 2, this being page 2 of 2.
    const QString expected = QStringLiteral("%1 2 %2\uFF0C%3 2 %4")
                                 .arg(translate("ExportToPDF", "Total"), translate("ExportToPDF", "pages"),
                                      translate("ExportToPDF", "current"), translate("ExportToPDF", "page"));
    EXPECT_TRUE(footer.contains(expected)) << footer.toStdString();
    EXPECT_TRUE(pageText(pdf, 1).contains(translate("ExportToPDF", "Constant")) ||
                footer.contains(translate("ExportToPDF", "Constant")));
}

// A full disk (a small tmpfs in a private mount namespace) at the chosen folder: the export
// asked by the button is told with the system's reason, leaves no file of its own and keeps an
// older report of the name, whether no byte or only part of the report finds room.
TEST_F(PdfExport, AReportOnAFullDiskIsToldAndLeavesTheOlderOne)
{
    using namespace quillon::testing;
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    const QString disk = out.filePath("disk");
    const SmallDisk tmpfs(disk, 256 * 1024);
    ASSERT_TRUE(tmpfs.mounted());
    // Written while the disk still has room; the filler takes the space only afterwards.
    const QString kept = disk + "/kept.pdf";
    {
        QFile old(kept);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an earlier report");
    }
    ExportToPDF button;
    QObject::connect(&button, &ExportToPDF::clicked, [&] { fill(button); });
    button.resize(200, 55);
    button.show();
    QString told;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            dialog->findChild<QLineEdit *>("fileNameEdit")->setText(answer.property("name").toString());
            // Later: the question whether to replace the older file is answered by this timer.
            QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog *>(dialog)->accept(); });
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            // Only the question about replacing the older file has a Yes button, so button()
            // returns null for the failure message, which is then recorded below.
            if (QAbstractButton *replace = box->button(QMessageBox::Yes))
                return replace->click();
            told = box->text();
            box->buttons().first()->click();
        }
    });
    answer.start(20);
    // With two free pages part of the report fits before the disk is full; with none, not a byte
    // does.
    for (const qint64 pages : {qint64(2), qint64(0)}) {
        SCOPED_TRACE(pages);
        ASSERT_TRUE(leaveFreePages(disk + "/filler", pages));
        told.clear();
        // The first name exists and brings up the replace question, the second does not. Clearing
        // told after each makes sure that every export gives its own message.
        for (const QString &name : {kept, disk + "/new.pdf"}) {
            answer.setProperty("name", name);
            QTest::mouseClick(&button, Qt::LeftButton);
            writesDone();
            EXPECT_EQ(told, "The PDF could not be written: No space left on device") << name.toStdString();
            told.clear();
        }
        QFile old(kept);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), "an earlier report");
        QStringList files = QDir(disk).entryList(QDir::Files | QDir::Hidden);
        files.sort();
        // The filler is the test's own; neither new.pdf nor a temporary file may remain.
        EXPECT_EQ(files, QStringList({"filler", "kept.pdf"}));
    }
}

// The report's write held on the writer's thread (a disk that does not answer): the window takes a
// posted event and says nothing, the report is asked work a close waits for; let go, it is whole.
TEST_F(PdfExport, AReportHeldByTheDiskLeavesTheWindowTurningAndIsWrittenWhole)
{
    store().addProblem(36, "Carious lesion");
    ExportToPDF button;
    fill(button);
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false, released = false;
    // Runs on the writer's thread and stops it there until released is set. Waiting gives up the
    // mutex, so the test's thread can lock it to read reached. The hook refers to local variables
    // and must be taken away before they go out of scope.
    setWriteAsideHook([&] {
        std::unique_lock<std::mutex> lock(mutex);
        reached = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    const QString path = out.filePath("held.pdf");
    button.exportTo(path);
    EXPECT_TRUE(quillon::testing::waitUntil([&] { std::lock_guard<std::mutex> l(mutex); return reached; },
                                            std::chrono::seconds(10)))
        << "the report was written on the GUI thread";
    // A zero timer fires only from the event loop, so posted turning true shows that the window
    // still handles events while the write is held.
    bool posted = false;
    QTimer::singleShot(0, [&] { posted = true; });
    EXPECT_TRUE(quillon::testing::waitUntil([&] { return posted; }, std::chrono::seconds(5)));
    EXPECT_FALSE(AskedWork::instance().idle()) << "a close waits for the report";
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex, so the writer cannot miss the wake-up between testing the condition
        // and going to sleep.
        released = true;
        changed.notify_all();
    }
    // The write has to finish before the hook is removed and before the checks that nothing is
    // pending and that the file has both its pages.
    writesDone();
    setWriteAsideHook({});
    EXPECT_TRUE(AskedWork::instance().idle());
    EXPECT_EQ(pageCount(path), 2);
}

// Taking the writer's test hook away waits for a call of it still running on the writer's thread,
// so that a test may free what the hook uses as soon as it has taken it away.
TEST(WriteAsideHook, TakingItAwayWaitsForACallStillInIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("held.bin");
    quillon::testing::HeldHookCall held;
    bool answered = false;
    const auto bound = std::chrono::milliseconds(quillon::testing::scaledMs(10000));
    setWriteAsideHook([&] { held.call(); });
    writeAside(file, "held", [&](bool written, const QString &) { answered = written; });
    // The hook must be known to be running before it is taken away; otherwise there would be no
    // call to wait for.
    ASSERT_TRUE(held.awaitEntered(bound)) << "the hook was not called";
    EXPECT_TRUE(held.leftBeforeTakenAway([] { setWriteAsideHook({}); }))
        << "the hook was taken away while a call of it still ran";
    // The answer sets a local variable, so the test stays until it has arrived.
    writesDone();
    EXPECT_TRUE(answered);
}
