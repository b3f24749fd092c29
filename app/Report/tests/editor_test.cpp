// The report editor against the data-server stand-in: pages, page turning, fits, saving (by the
// dialog and automatically), opening, the image from the diagnosis page, printing and PDF export.
#include <csignal>
#include <quillon/testing/ProgramWait.h>
#include <iostream>

#include <QBuffer>
#include <QProcess>
#include <QStandardPaths>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QComboBox>
#include <QElapsedTimer>
#include <QAction>
#include <QLabel>
#include <quillon/testing/TestSupport.h>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QLineEdit>
#include "Report/ReportPrintDialog.h"
#include <QPageSetupDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include "HVKWidget/ImageExport.h"
#include "HVKWidget/patientpreview.h"
#include "Report/HVKQLabel.h"
#include "Report/HVKQScrollArea.h"
#include "SQLService/WebsocketClient.h"
#include "Records/ErrorText.h"
#include "Tools/SafeWrite.h"
#include "Report/OpenReport.h"
#include "Report/SaveReport.h"
#include "Report/tests/CupsFixture.h"
#include "Report/tests/PdfPages.h"
#include "Report/tests/EditorFixture.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Patient/tests/LoopGap.h"
#include "Report/Printing.h"
#include "Report/PrintingQueue.h"

class ReportEditorTest : public EditorFixture {
protected:
    static QString bar(ReportInterface &e)
    {
        return e.findChild<QLabel *>("label_currentpage_2")->text() + " / " +
               e.findChild<QLabel *>("label_allpage_2")->text();
    }
    static QStringList names(ReportInterface &e)
    {
        QStringList out;
        for (ReportPage *page : e.pages())
            out << page->objectName();
        return out;
    }
    // What answering the print dialogs saw: the report's print dialog answered, the preview shown
    // and its Print pressed.
    struct PrintDialogs {
        bool dialogShown = false;
        bool previewShown = false;
        bool previewPrinted = false;
    };
    // While timer runs (every 20 ms): accepts the report's print dialog once, after inTheDialog,
    // and presses the preview's Print once its pages are drawn.
    static void answerPrintDialogs(QTimer &timer, PrintDialogs &seen, std::function<void()> inTheDialog = {})
    {
        QObject::connect(&timer, &QTimer::timeout, [&seen, inTheDialog] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *dialog = qobject_cast<ReportPrintDialog *>(modal); dialog && !seen.dialogShown) {
                seen.dialogShown = true;
                QTimer::singleShot(0, dialog, [dialog, inTheDialog] {
                    if (inTheDialog)
                        inTheDialog();
                    dialog->accept();
                });
            } else if (auto *preview = qobject_cast<QPrintPreviewDialog *>(modal); preview && !seen.previewPrinted) {
                seen.previewShown = true;
                auto *pages = preview->findChild<QPrintPreviewWidget *>();
                if (!pages || pages->pageCount() == 0)
                    return;
                for (QAction *action : preview->findChildren<QAction *>())
                    if (action->text() == "Print" && !seen.previewPrinted) {
                        seen.previewPrinted = true;
                        QTimer::singleShot(0, action, &QAction::trigger);
                    }
            }
        });
        timer.start(20);
    }
    // No page waits for its clinic or picture from the data server any more.
    static bool pagesLoaded(ReportInterface &e)
    {
        return quillon::testing::waitUntil(
            [&] {
                for (ReportPage *page : e.pages())
                    if (page->loading())
                        return false;
                return true;
            },
            std::chrono::seconds(20));
    }
    static QString visiblePage(ReportInterface &e)
    {
        QStringList shown;
        for (ReportPage *page : e.pages())
            if (page->isVisible())
                shown << page->objectName();
        return shown.join(",");
    }
    // Saves through the dialog with its proposed name, and waits for the result.
    static void saveByDialog(ReportInterface &e)
    {
        e.ReceiveSaveReport();
        ASSERT_NE(e.saveDialog(), nullptr);
        // A stored report's name comes first.
        auto *save = e.saveDialog()->findChild<QPushButton *>("pushButton_save");
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return save->isEnabled(); }, std::chrono::seconds(30)));
        save->click();
        saved(e);
    }
    // The save on its way to the server has been answered.
    static void saved(ReportInterface &e)
    {
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return !e.isSaving(); }, std::chrono::seconds(30)));
    }
};

TEST_F(ReportEditorTest, PageNamesCountOnAcrossNewReports)
{
    currentPatient();
    auto e = editor();
    e->ReceiveInitReportInterface();
    EXPECT_EQ(names(*e), QStringList{"reportPage0"});
    EXPECT_EQ(bar(*e), "1 / 1");
    EXPECT_TRUE(boxes.isEmpty());  // the first report is made without a question
    e->ReceiveNewReport();
    EXPECT_EQ(boxes, QStringList{"Tips|Do you want to create a new report?"});
    EXPECT_EQ(names(*e), QStringList{"reportPage1"});
    answer = QMessageBox::No;
    e->ReceiveNewReport();
    EXPECT_EQ(names(*e), QStringList{"reportPage1"});
}

TEST_F(ReportEditorTest, ThumbnailColumnLeavesOutFullMouthSeries)
{
    const Patient p = currentPatient();
    auto e = editor();
    e->ReceiveInitReportInterface();
    QStringList expected;
    for (const Image &image : p.images)
        if (image.source != "Full Mouth")
            expected << image.id;
    expected.sort();
    QStringList shown = e->thumbnails().keys();
    shown.sort();
    EXPECT_EQ(shown, expected);
    ASSERT_EQ(expected.size(), 2);

    const QList<QPair<QString, QString>> times{{"2024-05-06 10:20:30", "2024-05-06 10-20-30"},
                                               {"2024-05-06", "2024-05-06"},
                                               {"", ""},
                                               {"  2024-05-06   10:20:30 ", "2024-05-06 10-20-30"}};
    for (const auto &t : times)
        EXPECT_EQ(ReportInterface::thumbnailTime(t.first), t.second) << t.first.toStdString();
}

TEST_F(ReportEditorTest, DeletingAndTurningPages)
{
    currentPatient();
    auto e = editor();
    QSignalSpy deleteEnable(e.get(), &ReportInterface::SendDeletePageEnable);
    e->ReceiveInitReportInterface();
    auto *previous = e->findChild<QToolButton *>("toolButton_Previous");
    auto *next = e->findChild<QToolButton *>("toolButton_next");
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_FALSE(next->isEnabled());

    e->ReceiveDeletePage();  // one page: nothing, not even a question
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(e->pages().size(), 1);
    EXPECT_FALSE(deleteEnable.last().at(0).toBool());

    e->ReceiveNewPage();
    EXPECT_EQ(bar(*e), "2 / 2");
    EXPECT_TRUE(deleteEnable.last().at(0).toBool());
    EXPECT_TRUE(previous->isEnabled());
    EXPECT_FALSE(next->isEnabled());
    e->on_toolButton_next_clicked();  // at the end: nothing
    EXPECT_EQ(bar(*e), "2 / 2");
    e->on_toolButton_Previous_clicked();
    EXPECT_EQ(bar(*e), "1 / 2");
    EXPECT_EQ(visiblePage(*e), "reportPage0");
    e->on_toolButton_Previous_clicked();
    EXPECT_EQ(bar(*e), "1 / 2");

    e->ReceiveDeletePage();  // the first of two
    EXPECT_EQ(names(*e), QStringList{"reportPage1"});
    EXPECT_EQ(bar(*e), "1 / 1");
    EXPECT_EQ(visiblePage(*e), "reportPage1");
    EXPECT_FALSE(deleteEnable.last().at(0).toBool());
}

TEST_F(ReportEditorTest, FitsGivePagesOfTheSheetProportion)
{
    EXPECT_EQ(ReportInterface::fitSize("height", QSize(600, 728)), QSize(500, 700));
    EXPECT_EQ(ReportInterface::fitSize("width", QSize(528, 900)), QSize(500, 700));

    currentPatient();
    auto e = editor();
    e->ReceiveInitReportInterface();
    auto *area = e->findChild<HVKQScrollArea *>("scrollArea");
    area->setFixedSize(528, 728);
    QApplication::processEvents();
    e->ReceiveVertical();
    EXPECT_EQ(e->pages().first()->maximumSize(), QSize(500, 700));
    e->ReceiveFit("sideways");
    EXPECT_EQ(e->fitMode(), "height");
    e->ReceiveHorizontal();
    EXPECT_EQ(e->fitMode(), "width");
    EXPECT_EQ(e->pages().first()->maximumSize(), QSize(500, 700));
}

TEST_F(ReportEditorTest, FirstSaveAddsAndTheSecondUpdatesTheStoredReport)
{
    const Patient p = currentPatient();
    auto e = editor();
    e->ReceiveInitReportInterface();
    clearServerLog();
    const QString dayBefore = QDate::currentDate().toString("yyyy/MM/dd");
    saveByDialog(*e);
    const QString dayAfter = QDate::currentDate().toString("yyyy/MM/dd");
    EXPECT_EQ(boxes, QStringList{"Save results|Report saved successfully"});
    EXPECT_FALSE(e->saveDialog()->isVisible());
    const QList<QJsonObject> adds = received("/report/add");
    ASSERT_EQ(adds.size(), 1);
    const QJsonObject body = adds[0]["body"].toObject();
    EXPECT_EQ(body["patientId"].toString(), p.guid);
    EXPECT_TRUE(QRegularExpression("^\\d{8}_\\d{6}$").match(body["name"].toString()).hasMatch());
    EXPECT_TRUE(body["time"].toString() == dayBefore || body["time"].toString() == dayAfter)
        << body["time"].toString().toStdString();
    const QByteArray cover = QByteArray::fromBase64(body["cover"].toString().toLatin1());
    EXPECT_TRUE(cover.startsWith("\xFF\xD8")) << "cover is not a JPEG";
    const QJsonArray pages = body["reportPages"].toArray();
    ASSERT_EQ(pages.size(), 1);
    const QJsonObject page = pages[0].toObject();
    EXPECT_TRUE(page["imageBLType"].isDouble());
    EXPECT_TRUE(page["textBLType"].isDouble());
    for (const char *key : {"imageBLColor", "imageBGColor", "textColor", "textBLColor", "textBGColor"})
        EXPECT_TRUE(QRegularExpression("^\\d{1,3}_\\d{1,3}_\\d{1,3}$").match(page[key].toString()).hasMatch())
            << key << " " << page[key].toString().toStdString();
    const QString id = e->currentReportId();
    EXPECT_FALSE(id.isEmpty());
    EXPECT_FALSE(e->isModified());

    saveByDialog(*e);
    EXPECT_EQ(received("/report/add").size(), 1);
    const QList<QJsonObject> updates = received("/report/update");
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates[0]["body"].toObject()["id"].toVariant().toString(), id);
}

TEST_F(ReportEditorTest, SaveForAPatientNotInTheCacheReportsCodeZeroAndSendsNothing)
{
    currentPatient();
    auto e = editor();
    e->ReceiveInitReportInterface();
    patients_.RemovePatient(patients_.GetCurrentPatientGuid());
    clearServerLog();
    QSignalSpy result(e.get(), &ReportInterface::SendSaveResult);
    e->ReceiveSaveReportToService("name", "");
    saved(*e);
    ASSERT_EQ(result.count(), 1);
    EXPECT_EQ(result.at(0).at(0).toInt(), 0);
    EXPECT_TRUE(received("/report/add").isEmpty());
}

TEST_F(ReportEditorTest, ServerErrorKeepsTheSaveDialogOpenWithTheServersText)
{
    currentPatient();
    auto e = editor();
    e->ReceiveInitReportInterface();
    failPath("/report/add", 700);
    saveByDialog(*e);
    EXPECT_EQ(boxes, QStringList{"Save results|" + ErrorText().ServerErrorText(700) + "," +
                                 "report is failed to saved, Try again"});
    EXPECT_TRUE(e->saveDialog()->isVisible());
    EXPECT_TRUE(e->currentReportId().isEmpty());
}

// A save against a server that never answers or answers an HTTP error: the page's event loop keeps
// turning while the request waits, the save button takes no second save meanwhile, and the result
// names what happened.
TEST_F(ReportEditorTest, SaveToAFailingServerKeepsThePageTurningAndSaysWhatHappened)
{
    const struct {
        const char *name;
        QJsonObject fault;
        QString text;
    } cases[] = {
        {"silent", {{"kind", "silent"}, {"path", "/report/add"}},
         "The data server did not answer; the report may have been saved. Saving again will not make a second one"},
        {"HTTP 500", {{"kind", "status"}, {"path", "/report/add"}, {"code", 500}},
         "The data server refused to save the report,report is failed to saved, Try again"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        currentPatient();
        auto e = editor();
        e->ReceiveInitReportInterface();
        // The short wait for the save only: the patient and its image are stored at the usual one.
        quillon::testing::ShortenedWait wait("QUILLON_HTTP_REQUEST_WAIT_MS", 1500);
        clearServerLog();
        hook("/test/fault", c.fault);
        boxes.clear();
        e->ReceiveSaveReport();
        QPushButton *save = e->saveDialog()->findChild<QPushButton *>("pushButton_save");
        LoopGap gap;
        save->click();
        EXPECT_TRUE(e->isSaving());
        save->click();  // the server has not answered the first yet
        saved(*e);
        quillon::testing::settle(30);  // a tick after the answer, however it came
        EXPECT_LT(gap.longestWaitMs(), 200) << "the GUI thread waited for the server"
            << "; blocked in: " << gap.longestWaitIn();
        EXPECT_LT(gap.longestMs(), LoopGap::turnBoundMs()) << "the GUI thread's longest turn";
        EXPECT_EQ(boxes, QStringList{"Save results|" + c.text});
        EXPECT_TRUE(e->saveDialog()->isVisible());
        EXPECT_TRUE(e->currentReportId().isEmpty());
        EXPECT_LE(received("/report/add").size(), 1) << "one save at a time";
        hook("/test/clear");
        hook("/test/hangup");
    }
}

// The server takes the lost save only a while after the program stopped waiting for it (the
// request was still on its way): a retry made at once finds no report of its mark yet, looks again
// a while later and finds it there. One report, updated by the retry.
TEST_F(ReportEditorTest, RetryWhileTheLostSaveIsStillOnItsWayMakesNoSecondReport)
{
    const Patient p = currentPatient();
    auto e = editor();
    e->ReceiveInitReportInterface();
    // The short wait for the save only: the patient and its image are stored at the usual one.
    quillon::testing::ShortenedWait wait("QUILLON_HTTP_REQUEST_WAIT_MS", 1500);
    clearServerLog();
    // Stored a second after the program gave up (it waits whole seconds on its default road): after the
    // retry's first look, before its second.
    const int programWaitMs = (quillon::testing::scaledMs(1500) + 999) / 1000 * 1000;
    hook("/test/fault", {{"kind", "delay"}, {"path", "/report/add"}, {"delayMs", programWaitMs + 1000}, {"times", 1}});
    saveByDialog(*e);
    ASSERT_EQ(boxes, QStringList{"Save results|The data server did not answer; the report may have been saved. "
                                 "Saving again will not make a second one"});
    EXPECT_TRUE(received("/report/add").isEmpty()) << "not stored yet when the retry starts";
    boxes.clear();
    e->saveDialog()->findChild<QPushButton *>("pushButton_save")->click();
    saved(*e);
    EXPECT_EQ(boxes, QStringList{"Save results|Report saved successfully"});
    std::vector<Report> reports;
    {
        const quillon::testing::UsualWait usualWait;  // the test's own look
        ASSERT_EQ(service_->queryReportByPatientId(p.guid, reports), 1000);
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(e->currentReportId(), reports[0].id);
    EXPECT_EQ(received("/report/add").size(), 1);
    EXPECT_EQ(received("/report/update").size(), 1);
}

TEST_F(ReportEditorTest, OpeningAStoredReportShowsItsPagesUnmodified)
{
    const Patient p = currentPatient();
    const QString id = storeReport(p.guid, 3);
    auto e = editor();
    e->ReceiveInitReportInterface();
    e->ReceiveOpenReportId(id);
    opened(*e);
    EXPECT_EQ(e->pages().size(), 3);
    EXPECT_EQ(bar(*e), "1 / 3");
    EXPECT_EQ(visiblePage(*e), e->pages().first()->objectName());
    EXPECT_FALSE(e->isModified());
    EXPECT_EQ(e->currentReportId(), id);
    EXPECT_EQ(e->pages().at(2)->findChild<QPlainTextEdit *>("plainTextEdit_comment")->toPlainText(), "page 3");
}

TEST_F(ReportEditorTest, AStoredReportWithoutPagesOpensAsOneEmptyPageKeepingItsId)
{
    const Patient p = currentPatient();
    const QString id = storeReport(p.guid, 0);
    auto e = editor();
    e->ReceiveInitReportInterface();
    e->ReceiveOpenReportId(id);
    opened(*e);
    EXPECT_EQ(e->pages().size(), 1);
    EXPECT_EQ(bar(*e), "1 / 1");
    clearServerLog();
    e->ReceiveSaveReportToService("again", "");
    saved(*e);
    EXPECT_EQ(received("/report/update").size(), 1);
}

TEST_F(ReportEditorTest, FailedOpenKeepsTheReportAndSaysWhy)
{
    currentPatient();
    auto e = editor();
    e->ReceiveInitReportInterface();
    failPath("/report/query", 700);
    e->ReceiveOpenReportId("12345");
    opened(*e);
    EXPECT_EQ(boxes, QStringList{"Tips|" + ErrorText().ServerErrorText(700) + ",failed to open report"});
    EXPECT_EQ(names(*e), QStringList{"reportPage0"});
}

TEST_F(ReportEditorTest, DeletingTheOpenReportInTheDialogMakesTheNextSaveAnAdd)
{
    currentPatient();
    auto e = editor();
    e->ReceiveInitReportInterface();
    saveByDialog(*e);
    const QString id = e->currentReportId();
    ASSERT_FALSE(id.isEmpty());
    e->ReceiveOpenReport();
    ASSERT_NE(e->openDialog(), nullptr);
    listed(*e->openDialog());
    ASSERT_EQ(e->openDialog()->covers().size(), 1);
    e->openDialog()->covers().first()->deleteClicked();
    listed(*e->openDialog());
    EXPECT_TRUE(e->currentReportId().isEmpty());
    clearServerLog();
    e->ReceiveSaveReportToService("fresh", "");
    saved(*e);
    EXPECT_EQ(received("/report/add").size(), 1);
    EXPECT_TRUE(received("/report/update").isEmpty());
}

TEST_F(ReportEditorTest, ModifiedReportIsSavedForItsPatientBeforeAnotherPatientReplacesIt)
{
    const Patient first = currentPatient();
    auto e = editor();
    e->ReceiveInitReportInterface();
    e->ReceiveNewPage();
    e->ReceiveReportModify(true);
    Patient second = storePatient("Moss", "Bea", "0");
    cache(second);
    patients_.SetCurrentPatientGuid(second.guid);
    clearServerLog();
    e->ReceiveRefreshReport();
    saved(*e);
    const QList<QJsonObject> adds = received("/report/add");
    ASSERT_EQ(adds.size(), 1);
    EXPECT_EQ(adds[0]["body"].toObject()["patientId"].toString(), first.guid);
    EXPECT_EQ(adds[0]["body"].toObject()["reportPages"].toArray().size(), 2);
    EXPECT_TRUE(adds[0]["body"].toObject()["comment"].toString().isEmpty());
    EXPECT_EQ(e->pages().size(), 1);
    EXPECT_FALSE(e->isModified());
    EXPECT_TRUE(e->currentReportId().isEmpty());

    // An unmodified report goes without a save.
    patients_.SetCurrentPatientGuid(first.guid);
    clearServerLog();
    e->ReceiveRefreshReport();
    saved(*e);
    EXPECT_TRUE(received("/report/add").isEmpty());
}

TEST_F(ReportEditorTest, AutomaticSaveShowsItsResultOverThePageAndNotOverTheHiddenSaveDialog)
{
    currentPatient();
    auto e = editor();
    e->ReceiveInitReportInterface();
    e->ReceiveRefreshReport();
    saved(*e);
    ASSERT_NE(e->saveDialog(), nullptr);
    ASSERT_FALSE(e->saveDialog()->isVisible());
    e->ReceiveNewPage();
    e->ReceiveReportModify(true);
    Patient second = storePatient("Moss", "Bea", "0");
    cache(second);
    patients_.SetCurrentPatientGuid(second.guid);

    // The real box: a box over the hidden dialog is never drawn and blocks the program unseen.
    ShellMessage::setWatcher(nullptr);
    QStringList titles;
    QWidget *over = nullptr;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<CustomizeQMessageBox *>(QApplication::activeModalWidget())) {
            titles << box->windowTitle();
            over = box->parentWidget();
            box->reject();
        }
    });
    poll.start(10);
    e->ReceiveRefreshReport();
    saved(*e);
    // The box is answered through the main loop.
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return !titles.isEmpty(); }, std::chrono::seconds(30)));
    poll.stop();
    ASSERT_EQ(titles, QStringList{"Save results"});
    EXPECT_EQ(over, e.get());
    EXPECT_TRUE(over->isVisible());
    EXPECT_EQ(received("/report/add").size(), 1);
}

TEST_F(ReportEditorTest, ImageFromTheDiagnosisPageReplacesTheReportAfterSavingAModifiedOne)
{
    const Patient p = currentPatient();
    auto e = editor();
    e->ReceiveInitReportInterface();
    saveByDialog(*e);
    const QString id = e->currentReportId();
    e->ReceiveNewPage();
    e->ReceiveReportModify(true);
    clearServerLog();
    const QString imageId = p.images.front().id;
    e->ReceivePrint(imageId);
    saved(*e);
    const QList<QJsonObject> updates = received("/report/update");
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates[0]["body"].toObject()["reportPages"].toArray().size(), 2);
    EXPECT_EQ(e->pages().size(), 1);
    EXPECT_EQ(e->pages().first()->imageId(), imageId);
    EXPECT_TRUE(e->isModified());
    EXPECT_EQ(e->currentReportId(), id);
}

TEST_F(ReportEditorTest, PdfExportProposesThePatientsNameAndRemembersTheFolder)
{
    currentPatient();
    SettingStore store;
    store.GetBaseSetting();
    const QString dataPath = root_.path() + "/data";
    QDir().mkpath(dataPath);
    ASSERT_TRUE(store.UpdateBaseSetting({root_.path() + "/images", dataPath, "Palmer"}));
    auto e = editor();
    e->ReceiveInitReportInterface();
    const QString out = root_.path() + "/out";
    QDir().mkpath(out);
    pdfAnswer = out + "/report";
    e->ReceiveExport();
    exported(*e);
    ASSERT_EQ(proposals.size(), 1);
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(dataPath) + "/Ann Lee_\\d{4}-\\d{2}-\\d{8}\\.pdf$")
                    .match(proposals[0])
                    .hasMatch())
        << proposals[0].toStdString();
    EXPECT_EQ(boxes, QStringList{"Generate PDF|Pdf file saved successfully"});
    EXPECT_TRUE(run("pdfinfo", {out + "/report.pdf"}).contains("Pages:"));

    e->ReceiveExport();

    exported(*e);
    EXPECT_TRUE(proposals[1].startsWith(out + "/Ann Lee_")) << proposals[1].toStdString();

    boxes.clear();
    pdfAnswer = root_.path() + "/missing/report.pdf";
    e->ReceiveExport();
    exported(*e);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith("Generate PDF|Pdf save failed,")) << boxes[0].toStdString();
    EXPECT_FALSE(boxes[0].contains("successfully"));

    boxes.clear();
    pdfAnswer.clear();  // cancelled
    e->ReceiveExport();
    exported(*e);
    EXPECT_TRUE(boxes.isEmpty());

    const QDateTime at(QDate(2024, 5, 6), QTime(10, 20, 30));
    EXPECT_EQ(ReportInterface::exportFileName("Lee", "Ann", "CH", at), "LeeAnn_2024-05-06102030.pdf");
    EXPECT_EQ(ReportInterface::exportFileName("", "Ann", "EN", at), "Ann_2024-05-06102030.pdf");
}

// Without a data folder the first proposal is in the user's documents; names lose what cannot
// stand in a file name, and a chosen name gets ".pdf" unless it ends in it.
TEST_F(ReportEditorTest, PdfNamesAndTheFirstFolder)
{
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", savedHome);
        savedConfig.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", savedConfig);
    });
    const QString home = root_.path() + "/home";
    QDir().mkpath(home + "/Documents");
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + "/.config"));
    currentPatient("O/Brien", "Ann");
    auto e = editor();
    e->ReceiveInitReportInterface();
    pdfAnswer.clear();
    e->ReceiveExport();
    exported(*e);
    ASSERT_EQ(proposals.size(), 1);
    EXPECT_TRUE(proposals[0].startsWith(home + "/Documents/Ann O_Brien_")) << proposals[0].toStdString();

    const struct {
        QString chosen, written;
    } paths[] = {{"/out/report", "/out/report.pdf"},
                 {"/out/report.v2", "/out/report.v2.pdf"},
                 {"/out/Report.PDF", "/out/Report.PDF"},
                 {"/out/report.pdf", "/out/report.pdf"}};
    for (const auto &p : paths)
        EXPECT_EQ(ReportInterface::pdfPath(p.chosen), p.written) << p.chosen.toStdString();
}

// A long name is cut, at a character boundary, so that the proposed file name can be written;
// the stamp and the suffix stay whole.
TEST_F(ReportEditorTest, ProposedPdfNameFitsInAFileName)
{
    const QDateTime at(QDate(2024, 5, 6), QTime(10, 20, 30));
    const QString tail = "_2024-05-06102030.pdf";  // 21 bytes: the name keeps at most 234
    const QString han(100, QChar(0x6C49));           // 300 bytes
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(80);  // 4 bytes each, two halves
    const QString accented = QString::fromUtf8("e\xCC\x81").repeated(100);     // a letter and its mark, 3 bytes
    struct Case {
        QString surname, name, language;
        int kept;  // characters of the name kept
    };
    const QVector<Case> cases = {
        {"Lee", "Ann", "CH", 6},                   // short names whole
        {han, han, "CH", 78},                      // 200 Han characters: 600 bytes
        {"", QString(300, 'a'), "EN", 234},
        {"", emoji, "EN", 58 * 2},
        {"", accented, "EN", 78 * 2},
        {"O/Brien" + han, "Ann", "CH", 7 + 75},   // replaced characters count as what they become
    };
    QTemporaryDir folder;
    for (const Case &c : cases) {
        const QString whole = ImageExport::personName(c.language, c.name, c.surname);
        const QString proposed = ReportInterface::exportFileName(c.surname, c.name, c.language, at);
        SCOPED_TRACE(proposed.toStdString());
        EXPECT_LE(QFile::encodeName(proposed).size(), 255);
        ASSERT_TRUE(proposed.endsWith(tail));
        const QString kept = proposed.chopped(tail.size());
        EXPECT_EQ(kept.size(), c.kept);
        EXPECT_EQ(kept, SafeWrite::fileNamePart(whole).left(c.kept));
        QFile file(folder.path() + "/" + proposed);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
    }

    // The report of a patient with 200 Han characters in the name, saved under the proposal.
    setLanguage("CH");
    currentPatient(han, han);
    auto e = editor();
    e->ReceiveInitReportInterface();
    pdfAnswer.clear();
    e->ReceiveExport();
    exported(*e);
    ASSERT_EQ(proposals.size(), 1);
    pdfAnswer = folder.path() + "/" + QFileInfo(proposals[0]).fileName();
    boxes.clear();
    e->ReceiveExport();
    exported(*e);
    EXPECT_EQ(boxes, QStringList{"Generate PDF|Pdf file saved successfully"}) << boxes.join("\n").toStdString();
    EXPECT_TRUE(QFileInfo::exists(pdfAnswer)) << pdfAnswer.toStdString();
}

// Without a printer the report can leave as a PDF: a scheduler that is not there is named so, one
// without any queue says that no printer is available.
TEST_F(ReportEditorTest, WithoutPrinterPrintOffersToSaveAPdf)
{
    const auto restore = qScopeGuard([] {
        qunsetenv("CUPS_SERVER");
        forgetCupsServer();
    });
    currentPatient();
    auto e = editor();
    e->ReceiveInitReportInterface();
    const QString out = root_.path() + "/out";
    QDir().mkpath(out);
    QTemporaryDir nowhere;
    PrivateCups empty;
    ASSERT_TRUE(empty.start()) << "the private CUPS scheduler did not come up";
    ASSERT_TRUE(empty.onQueue("lpadmin", {"-x"}));
    const struct {
        const char *name;
        QString server;
        QString failure;  // a pattern
    } cases[] = {
        {"no scheduler", nowhere.path() + "/cups.sock",
         "Printing failed, the print system is not running"},
        {"no queue", qEnvironmentVariable("CUPS_SERVER"), "Printing failed, no printer available"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        qputenv("CUPS_SERVER", c.server.toLocal8Bit());
        forgetCupsServer();
        for (const QMessageBox::StandardButton given : {QMessageBox::No, QMessageBox::Yes}) {
            boxes.clear();
            proposals.clear();
            answer = given;
            pdfAnswer = out + "/printed-" + c.name;
            ASSERT_TRUE(print(*e));
            ASSERT_FALSE(boxes.isEmpty());
            EXPECT_TRUE(QRegularExpression("^Print Result\\|" + c.failure + "\nSave the report as a PDF file instead\\?$")
                            .match(boxes[0])
                            .hasMatch())
                << boxes[0].toStdString();
            const bool saved = given == QMessageBox::Yes;
            EXPECT_EQ(proposals.size(), saved ? 1 : 0);
            EXPECT_EQ(boxes.size(), saved ? 2 : 1);
            EXPECT_EQ(QFileInfo::exists(pdfAnswer + ".pdf"), saved);
        }
    }
}

// A scheduler stopped or killed before the print icon, or once the report's print dialog or the
// preview is up (its Print asks it, the dialog's Print hands the job over, after another printer
// was chosen or not): the window takes input throughout, the icon is busy meanwhile, and the word
// comes within the bound: a stopped one does not answer, a killed one is not running.
TEST_F(ReportEditorTest, AStoppedOrKilledSchedulerHoldsNothingAndIsToldWithinTheBound)
{
    PrivateCups cups;
    ASSERT_TRUE(cups.start()) << "the private CUPS scheduler did not come up";
    ASSERT_TRUE(cups.addQueue("second"));
    const qint64 scheduler = cups.schedulerPid();
    ASSERT_GT(scheduler, 0);
    const auto resume = qScopeGuard([scheduler] { ::kill(pid_t(scheduler), SIGCONT); });
    currentPatient();
    auto e = editor();
    e->ReceiveInitReportInterface();
    // The print roads wait for the pages first; the bound measured here is the scheduler's.
    ASSERT_TRUE(pagesLoaded(*e));
    QSignalSpy busy(e.get(), &ReportInterface::SendPrintBusy);
    const QString silent = "Print Result|Printing failed, the print system does not answer";
    const QString gone = "^Print Result\\|Printing failed, the print system is not running";
    // What is pressed once a dialog is up; the scheduler is stopped or killed before the icon, or
    // just before that press.
    enum Road { Icon, DialogPrint, DialogPrinter, PreviewPrint, PreviewSetupPrint };
    const struct {
        const char *name;
        int signal;
        Road road;
        bool before;   // stopped or killed before the icon
        bool preview;  // the preview icon instead of the print icon
        QString box;   // a pattern of the first box
    } cases[] = {
        {"stopped, print icon", SIGSTOP, Icon, true, false, "^" + QRegularExpression::escape(silent) + "\n"},
        {"stopped, preview icon, its Print", SIGSTOP, PreviewPrint, true, true,
         "^" + QRegularExpression::escape(silent) + "$"},
        {"stopped, print dialog", SIGSTOP, DialogPrint, false, false, "^" + QRegularExpression::escape(silent) + "$"},
        {"stopped, another printer in the print dialog", SIGSTOP, DialogPrinter, false, false,
         "^" + QRegularExpression::escape(silent) + "$"},
        {"stopped, the preview's Print", SIGSTOP, PreviewPrint, false, true,
         "^" + QRegularExpression::escape(silent) + "$"},
        {"stopped, the preview's page setup, then its Print", SIGSTOP, PreviewSetupPrint, true, true,
         "^" + QRegularExpression::escape(silent) + "$"},
        {"killed, print dialog", SIGKILL, DialogPrint, false, false, gone + "$"},
        {"killed, print icon", SIGKILL, Icon, true, false, gone + "\n"},
    };
    answer = QMessageBox::No;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        busy.clear();
        bool pressed = false, setUp = false;
        QElapsedTimer sinceStop;
        const auto stopThen = [&](const std::function<void()> &road) {
            pressed = true;
            if (!c.before) {
                ::kill(pid_t(scheduler), c.signal);
                sinceStop.start();
            }
            QTimer::singleShot(0, road);
        };
        QTimer dialogs;
        QObject::connect(&dialogs, &QTimer::timeout, [&] {
            if (pressed)
                return;
            // The page setup of the preview's printer asks the scheduler nothing.
            if (auto *setup = qobject_cast<QPageSetupDialog *>(QApplication::activeModalWidget())) {
                setUp = true;
                setup->accept();
                return;
            }
            if (auto *preview = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget())) {
                auto *pages = preview->findChild<QPrintPreviewWidget *>();
                if (!pages || pages->pageCount() == 0)
                    return;
                for (QAction *action : preview->findChildren<QAction *>()) {
                    if (action->text() == "Page setup" && c.road == PreviewSetupPrint && !setUp) {
                        EXPECT_TRUE(action->isVisible());
                        QTimer::singleShot(0, action, &QAction::trigger);
                        return;
                    }
                }
                for (QAction *action : preview->findChildren<QAction *>())
                    if (action->text() == "Print" && (c.road == PreviewPrint || (c.road == PreviewSetupPrint && setUp)))
                        return stopThen([action] { action->trigger(); });
                return;
            }
            auto *dialog = qobject_cast<ReportPrintDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            auto *printers = dialog->findChild<QComboBox *>("printers");
            ASSERT_TRUE(printers);
            if (c.road == DialogPrinter) {
                ASSERT_GE(printers->findText("second"), 0);
                ASSERT_NE(printers->currentText(), "second");
                return stopThen([printers, dialog] {
                    printers->setCurrentIndex(printers->findText("second"));
                    dialog->accept();
                });
            }
            return stopThen([dialog] { dialog->accept(); });
        });
        // Made before the clock starts: it loads the picture codecs first.
        LoopGap gap;
        if (c.before) {
            ::kill(pid_t(scheduler), c.signal);
            sinceStop.start();
        } else {
            ::kill(pid_t(scheduler), SIGCONT);
        }
        dialogs.start(20);
        if (c.preview)
            e->ReceivePrintPreview();
        else
            e->ReceivePrint();
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return !e->isPrinting(); }, std::chrono::seconds(30)));
        EXPECT_EQ(pressed, c.road != Icon);
        EXPECT_EQ(setUp, c.road == PreviewSetupPrint);
        ASSERT_FALSE(boxes.isEmpty());
        EXPECT_TRUE(QRegularExpression(c.box).match(boxes[0]).hasMatch()) << boxes[0].toStdString();
        EXPECT_LT(sinceStop.elapsed(), Printing::kPrintSystemBoundMs + quillon::testing::scaledMs(2000));
        EXPECT_LT(gap.longestWaitMs(), 200) << "the event loop's longest pause"
            << "; blocked in: " << gap.longestWaitIn();
        EXPECT_LT(gap.longestMs(), LoopGap::turnBoundMs()) << "the GUI thread's longest turn";
        ASSERT_GE(busy.size(), 2);
        EXPECT_TRUE(busy.first().at(0).toBool());
        EXPECT_FALSE(busy.last().at(0).toBool());
    }
    EXPECT_EQ(cups.jobs(), QStringList());
}

// A slow scheduler (each answer handed on some seconds after it came) and one answering every
// request with an error, met by the print icon, the preview's Print and the PDF export: the window
// takes input throughout. Under the bound the report's print dialog opens and its Print hands the
// whole report to the queue; past the bound, or from an erroring scheduler, the word comes within
// the bound and no dialog opens; the export needs no scheduler.
TEST_F(ReportEditorTest, ASlowOrErroringSchedulerHoldsNothingAndPrintsOrIsToldWithinTheBound)
{
    PrivateCups cups;
    ASSERT_TRUE(cups.start()) << "the private CUPS scheduler did not come up";
    currentPatient("Lee", "Ann");
    auto e = editor();
    e->ReceiveInitReportInterface();
    ASSERT_TRUE(pagesLoaded(*e));
    QSignalSpy busy(e.get(), &ReportInterface::SendPrintBusy);
    enum Output { Print, Preview, Export };
    const QString silent = "Print Result|Printing failed, the print system does not answer";
    const QString gone = "Print Result|Printing failed, the print system is not running";
    const struct {
        const char *name;
        int delayMs;
        bool failing;
        Output output;
        QString box;  // the start of the first box; empty: printed or written, nothing told
    } cases[] = {
        {"2 s, print", 2000, false, Print, {}},
        {"2 s, preview", 2000, false, Preview, {}},
        {"2 s, export", 2000, false, Export, "Generate PDF|Pdf file saved successfully"},
        {"past the bound, print", Printing::kPrintSystemBoundMs + 1000, false, Print, silent + "\n"},
        {"past the bound, preview", Printing::kPrintSystemBoundMs + 1000, false, Preview, silent},
        {"10 s, print", 10000, false, Print, silent + "\n"},
        {"10 s, preview", 10000, false, Preview, silent},
        {"10 s, export", 10000, false, Export, "Generate PDF|Pdf file saved successfully"},
        {"erroring, print", 0, true, Print, gone + "\n"},
        {"erroring, preview", 0, true, Preview, gone},
        {"erroring, export", 0, true, Export, "Generate PDF|Pdf file saved successfully"},
    };
    answer = QMessageBox::No;
    int printed = 0;
    QTemporaryDir out;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        SlowCupsRelay relay(cups.socket(), dir.path() + "/slow.sock", c.delayMs, c.failing);
        ASSERT_TRUE(relay.listening());
        boxes.clear();
        busy.clear();
        pdfAnswer = out.path() + "/" + QString::number(&c - cases);
        PrintDialogs seen;
        QTimer dialogs;
        answerPrintDialogs(dialogs, seen);
        bool &dialogShown = seen.dialogShown;
        LoopGap gap;  // before the clock: it loads the picture codecs first
        QElapsedTimer since;
        since.start();
        switch (c.output) {
        case Print:
            e->ReceivePrint();
            break;
        case Preview:
            e->ReceivePrintPreview();
            break;
        case Export:
            e->ReceiveExport();
            break;
        }
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return !e->isPrinting(); }, std::chrono::seconds(90)));
        std::cout << "[ loop    ] " << c.name << ": longest pause " << gap.longestMs() << " ms" << std::endl;
        EXPECT_LT(gap.longestWaitMs(), 200) << "the event loop's longest pause"
            << "; blocked in: " << gap.longestWaitIn();
        EXPECT_LT(gap.longestMs(), LoopGap::turnBoundMs()) << "the GUI thread's longest turn";
        EXPECT_EQ(dialogShown, c.output != Export && c.box.isEmpty());
        ASSERT_GE(busy.size(), 2);
        EXPECT_FALSE(busy.last().at(0).toBool());
        if (!c.box.isEmpty()) {
            ASSERT_FALSE(boxes.isEmpty());
            EXPECT_TRUE(boxes[0].startsWith(c.box)) << boxes[0].toStdString();
        } else {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
        }
        QString pdf;
        if (c.output == Export) {
            pdf = pdfAnswer + ".pdf";
        } else if (c.box.isEmpty()) {
            ASSERT_TRUE(cups.waitForJobs(++printed));
            pdf = cups.jobsDir() + "/" + cups.jobs().last();
        } else {
            EXPECT_LT(since.elapsed(), Printing::kPrintSystemBoundMs + quillon::testing::scaledMs(2000));
        }
        if (!pdf.isEmpty()) {
            EXPECT_EQ(pdfpages::info(pdf).pages, 1);
            const QString text = pdfpages::run("pdftotext", {"-raw", pdf, "-"});
            EXPECT_TRUE(text.contains("Lee")) << text.toStdString();
        }
    }
    EXPECT_EQ(cups.jobs().size(), printed);
}

// Every road by which a report leaves (print to the queue, the preview and its Print, the PDF)
// asks the server first whether it still holds the report's patient and the picture its page
// shows, no notice heard here: what the server says is gone does not leave, and the road's box
// says why; a server that says nothing (stopped, slow past the request wait, an error page) lets
// the report go, as printing needs no data server.
TEST_F(ReportEditorTest, AReportLeavesByNoRoadWhenTheServerSaysItsPatientOrPictureIsGone)
{
    PrivateCups cups;
    ASSERT_TRUE(cups.start()) << "the private CUPS scheduler did not come up";
    enum class Road { Print, Preview, Pdf };
    enum class Server { Holds, PatientDeleted, PictureDeleted, Stopped, SlowPastTheWait, ErrorPage };
    const QString patientGone = "The patient no longer exists on the data server";
    const QString pictureGone = "This image was deleted on another workstation";
    const Road roads[] = {Road::Print, Road::Preview, Road::Pdf};
    const Server servers[] = {Server::Holds,   Server::PatientDeleted,  Server::PictureDeleted,
                              Server::Stopped, Server::SlowPastTheWait, Server::ErrorPage};
    const char *const roadNames[] = {"print", "preview", "pdf"};
    const char *const serverNames[] = {"holds both", "patient deleted", "picture deleted",
                                       "stopped", "slow past the wait", "error page"};
    QTemporaryDir out;
    int printed = 0, row = 0;
    auto run = [&](Road road, Server server) {
        SCOPED_TRACE(std::string(roadNames[int(road)]) + ", " + serverNames[int(server)]);
        Patient p = currentPatient("Lee", QString("Ann%1").arg(++row));
        const QString shown = p.images.front().id;
        auto e = editor();
        e->ReceiveInitReportInterface();
        e->ReceivePrint(shown);
        ASSERT_TRUE(pagesLoaded(*e));
        ASSERT_TRUE(e->pages().first()->imageCell()->hasImage());
        Patients elsewhere;
        Service other(&elsewhere);
        other.doctor.name = "Dr Other";
        switch (server) {
        case Server::PatientDeleted:
            ASSERT_EQ(other.deletePatient(p.guid), 1000);
            break;
        case Server::PictureDeleted:
            ASSERT_EQ(other.deleteImage(shown), 1000);
            break;
        case Server::Stopped:
            ASSERT_TRUE(server_->stop());
            break;
        case Server::SlowPastTheWait:
            hook("/test/fault", {{"path", "/patient/query/id"}, {"kind", "delay"}, {"delayMs", 600000}});
            break;
        case Server::ErrorPage:
            hook("/test/fault", {{"path", "/patient/query/id"}, {"kind", "status"}, {"code", 500}});
            break;
        case Server::Holds:
            break;
        }
        const QString gone = server == Server::PatientDeleted   ? patientGone
                             : server == Server::PictureDeleted ? pictureGone
                                                                : QString();
        boxes.clear();
        pdfAnswer = out.path() + QString("/report%1").arg(row);
        PrintDialogs seen;
        QTimer dialogs;
        answerPrintDialogs(dialogs, seen);
        const bool &dialogShown = seen.dialogShown, &previewShown = seen.previewShown,
                   &previewPrinted = seen.previewPrinted;
        {
            // Only the question of the slow row is meant to run out of its wait.
            std::unique_ptr<quillon::testing::ShortenedWait> wait;
            if (server == Server::SlowPastTheWait)
                wait = std::make_unique<quillon::testing::ShortenedWait>("QUILLON_HTTP_REQUEST_WAIT_MS", 1500);
            switch (road) {
            case Road::Print:
                e->ReceivePrint();
                break;
            case Road::Preview:
                e->ReceivePrintPreview();
                break;
            case Road::Pdf:
                e->ReceiveExport();
                break;
            }
            ASSERT_TRUE(quillon::testing::waitUntil([&] { return !e->isPrinting(); }, std::chrono::seconds(90)));
        }
        dialogs.stop();
        if (server == Server::SlowPastTheWait)
            hook("/test/release");
        if (server == Server::Stopped) {
            ASSERT_TRUE(server_->start());
        }
        const QString title = road == Road::Pdf ? "Generate PDF|" : "Print Result|";
        const QString failed = road == Road::Pdf ? "Pdf save failed,\n" : "Printing failed,\n";
        if (!gone.isEmpty()) {
            EXPECT_EQ(boxes.join(" | ").toStdString(), (title + failed + gone).toStdString());
            EXPECT_FALSE(dialogShown || previewShown) << "nothing opened for a report that does not leave";
            EXPECT_FALSE(QFile::exists(pdfAnswer + ".pdf")) << "written";
            EXPECT_TRUE(proposals.isEmpty()) << "no file asked for";
            EXPECT_EQ(cups.jobs().size(), printed) << "printed";
            if (server == Server::PictureDeleted) {
                EXPECT_TRUE(e->pages().first()->imageCell()->deletedShown()) << "the cell says why it is empty";
                EXPECT_FALSE(e->thumbnails().contains(shown));
            }
            return;
        }
        QString pdf;
        if (road == Road::Pdf) {
            EXPECT_EQ(boxes, QStringList{"Generate PDF|Pdf file saved successfully"});
            pdf = pdfAnswer + ".pdf";
        } else {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
            EXPECT_EQ(previewPrinted, road == Road::Preview);
            ASSERT_TRUE(cups.waitForJobs(++printed));
            pdf = cups.jobsDir() + "/" + cups.jobs().last();
        }
        ASSERT_TRUE(QFile::exists(pdf));
        const QString text = pdfpages::run("pdftotext", {"-raw", pdf, "-"});
        EXPECT_TRUE(text.contains("Lee")) << text.toStdString();
        const QStringList images =
            pdfpages::run("pdfimages", {"-list", pdf}).split('\n', Qt::SkipEmptyParts).mid(2);
        EXPECT_FALSE(images.isEmpty()) << "the page's picture is in the output";
    };
    for (Road road : roads) {
        for (Server server : servers) {
            proposals.clear();
            run(road, server);
            hook("/test/clear");
        }
    }
    EXPECT_EQ(cups.jobs().size(), printed);
}

// What the report is changes while its check is on its way to the server (the image list's
// answer held) or while a dialog of its output is open: a picture deleted elsewhere meanwhile
// (its notice heard), a picture put into a new page meanwhile or before and deleted elsewhere (no
// notice), the patient deleted elsewhere under the print dialog (its notice heard), another
// patient's report shown meanwhile. A picture the server no longer holds never leaves, and a
// report no longer shown leaves by no road and is told nothing.
TEST_F(ReportEditorTest, AReportChangedWhileItsOutputWaitsLeavesOnlyAsTheServerHoldsIt)
{
    PrivateCups cups;
    ASSERT_TRUE(cups.start()) << "the private CUPS scheduler did not come up";
    enum class Change { DeletedWhileAsked, PutInBefore, PutInWhileAsked, PatientSwitchedWhileAsked,
                        PatientSwitchedInTheDialog, PictureDeletedInTheDialog, PatientDeletedInTheDialog,
                        PatientSwitchedInTheQuestion };
    enum class Road { Print, Preview, Pdf };
    const QString question = "Print Result|Printing failed, the print system is not running\n"
                             "Save the report as a PDF file instead?";
    const QString pictureGone = "This image was deleted on another workstation";
    const QString patientGone = "The patient no longer exists on the data server";
    const QString patientTold = "Tips|The patient no longer exists on the data server; the report cannot be saved";
    const struct {
        const char *name;
        Change change;
        Road road;
        QString box;  // the boxes told; none: nothing told
        bool out;     // printed or written (without the deleted picture)
    } rows[] = {
        {"deleted elsewhere while asked, pdf", Change::DeletedWhileAsked, Road::Pdf,
         "Generate PDF|Pdf save failed,\n" + pictureGone, false},
        {"put into a page, deleted elsewhere, then print", Change::PutInBefore, Road::Print,
         "Print Result|Printing failed,\n" + pictureGone, false},
        {"put into a page while asked, deleted elsewhere, pdf", Change::PutInWhileAsked, Road::Pdf,
         "Generate PDF|Pdf save failed,\n" + pictureGone, false},
        {"put into a page while asked, deleted elsewhere, print", Change::PutInWhileAsked, Road::Print,
         "Print Result|Printing failed,\n" + pictureGone, false},
        {"another patient while asked, pdf", Change::PatientSwitchedWhileAsked, Road::Pdf, {}, false},
        {"another patient while asked, print", Change::PatientSwitchedWhileAsked, Road::Print, {}, false},
        {"another patient in the file dialog", Change::PatientSwitchedInTheDialog, Road::Pdf, {}, false},
        {"another patient in the print dialog", Change::PatientSwitchedInTheDialog, Road::Print, {}, false},
        {"another patient in the preview, its Print", Change::PatientSwitchedInTheDialog, Road::Preview, {}, false},
        {"picture deleted elsewhere in the preview, its Print", Change::PictureDeletedInTheDialog, Road::Preview, {},
         true},
        {"patient deleted elsewhere in the print dialog", Change::PatientDeletedInTheDialog, Road::Print,
         patientTold + " | Print Result|Printing failed,\n" + patientGone, false},
        {"patient deleted elsewhere in the file dialog", Change::PatientDeletedInTheDialog, Road::Pdf,
         patientTold + " | Generate PDF|Pdf save failed,\n" + patientGone, false},
        {"no printer, another patient before the PDF question is answered", Change::PatientSwitchedInTheQuestion,
         Road::Print, question, false},
    };
    QTemporaryDir out;
    int row = 0;
    auto run = [&](const auto &c) {
        SCOPED_TRACE(c.name);
        Patient p = currentPatient("Lee", QString("Bo%1").arg(++row));
        const QString first = p.images.front().id, second = std::next(p.images.begin())->id;
        Patient q = currentPatient("Roe", QString("Cy%1").arg(row));
        patients_.SetCurrentPatientGuid(p.guid);
        auto e = editor();
        e->ReceiveInitReportInterface();
        e->ReceivePrint(first);
        ASSERT_TRUE(pagesLoaded(*e));
        std::unique_ptr<WebsocketClient> socket;
        if (c.change == Change::DeletedWhileAsked || c.change == Change::PictureDeletedInTheDialog ||
            c.change == Change::PatientDeletedInTheDialog) {
            socket = std::make_unique<WebsocketClient>(12, service_.get());
            ASSERT_TRUE(quillon::testing::waitUntil([&] { return socket->connected; }, std::chrono::seconds(10)));
        }
        Patients elsewhere;
        Service other(&elsewhere);
        other.doctor.name = "Dr Other";
        HVKQLabel *cell = e->pages().first()->imageCell();
        const auto putIn = [&] {
            e->ReceiveNewPage();
            e->pages().at(1)->ReceiveImageId(second);
            ASSERT_EQ(other.deleteImage(second), 1000);
        };
        // What happens under a dialog; the dialog is answered once its wait is over.
        const auto inTheDialog = [&] {
            switch (c.change) {
            case Change::PatientSwitchedInTheDialog:
                patients_.SetCurrentPatientGuid(q.guid);
                e->ReceiveInitReportInterface();
                return true;
            case Change::PictureDeletedInTheDialog:
                EXPECT_EQ(other.deleteImage(first), 1000);
                return quillon::testing::waitUntil([&] { return cell->deletedShown(); }, std::chrono::seconds(30));
            case Change::PatientDeletedInTheDialog:
                EXPECT_EQ(other.deletePatient(p.guid), 1000);
                return quillon::testing::waitUntil([&] { return boxes.contains(patientTold); },
                                                   std::chrono::seconds(30));
            default:
                return true;
            }
        };
        if (c.change == Change::PutInBefore) {
            ASSERT_NO_FATAL_FAILURE(putIn());
        }
        // The print system is not running: the print road asks whether to save a PDF instead.
        QTemporaryDir nowhere;
        const QByteArray scheduler = qgetenv("CUPS_SERVER");
        const auto restore = qScopeGuard([&] {
            qputenv("CUPS_SERVER", scheduler);
            forgetCupsServer();
            ShellMessage::setWatcher([this](QMessageBox::Icon, const QString &title, const QString &text) {
                boxes << title + "|" + text;
                return answer;
            });
        });
        bool asked = false;
        if (c.change == Change::PatientSwitchedInTheQuestion) {
            qputenv("CUPS_SERVER", (nowhere.path() + "/cups.sock").toLocal8Bit());
            forgetCupsServer();
            ShellMessage::setWatcher([&](QMessageBox::Icon, const QString &title, const QString &text) {
                boxes << title + "|" + text;
                if (text.endsWith("Save the report as a PDF file instead?")) {
                    asked = true;
                    patients_.SetCurrentPatientGuid(q.guid);
                    e->ReceiveInitReportInterface();
                }
                return QMessageBox::Yes;
            });
        }
        const bool held = c.change == Change::DeletedWhileAsked || c.change == Change::PutInWhileAsked ||
                          c.change == Change::PatientSwitchedWhileAsked;
        if (held) {
            hook("/test/clear");
            hook("/test/fault", {{"path", "/image/queryByPage2"}, {"kind", "hold"}, {"delayMs", 600000}, {"times", 1}});
        }
        boxes.clear();
        const QString pdf = out.path() + QString("/report%1.pdf").arg(row);
        pdfAnswer = pdf;
        bool dialogShown = false, previewShown = false, previewPrinted = false, dialogsDone = false;
        ReportInterface::setFileAsker([&](QWidget *, const QString &, const QString &, const QString &) {
            dialogsDone = inTheDialog();
            return pdf;
        });
        QTimer dialogs;
        QObject::connect(&dialogs, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *dialog = qobject_cast<ReportPrintDialog *>(modal); dialog && !dialogShown) {
                dialogShown = true;
                QTimer::singleShot(0, dialog, [&, dialog] {
                    if (c.road == Road::Print)
                        dialogsDone = inTheDialog();
                    dialog->accept();
                });
            } else if (auto *preview = qobject_cast<QPrintPreviewDialog *>(modal); preview && !previewShown) {
                auto *pages = preview->findChild<QPrintPreviewWidget *>();
                if (!pages || pages->pageCount() == 0)
                    return;
                previewShown = true;
                QTimer::singleShot(0, preview, [&, preview] {
                    dialogsDone = inTheDialog();
                    for (QAction *action : preview->findChildren<QAction *>())
                        if (action->text() == "Print" && !previewPrinted) {
                            previewPrinted = true;
                            action->trigger();
                        }
                });
            }
        });
        dialogs.start(20);
        const int jobs = cups.jobs().size();
        switch (c.road) {
        case Road::Print:
            e->ReceivePrint();
            break;
        case Road::Preview:
            e->ReceivePrintPreview();
            break;
        case Road::Pdf:
            e->ReceiveExport();
            break;
        }
        if (held) {
            ASSERT_TRUE(quillon::testing::waitUntil(
                [&] { return !hook("/test/delayed").toArray().isEmpty() || !received("/image/queryByPage2").isEmpty(); },
                std::chrono::seconds(30)))
                << "the image list asked";
            switch (c.change) {
            case Change::DeletedWhileAsked:
                ASSERT_EQ(other.deleteImage(first), 1000);
                ASSERT_TRUE(quillon::testing::waitUntil([&] { return cell->deletedShown(); }, std::chrono::seconds(30)));
                break;
            case Change::PutInWhileAsked:
                ASSERT_NO_FATAL_FAILURE(putIn());
                break;
            default:
                patients_.SetCurrentPatientGuid(q.guid);
                e->ReceiveInitReportInterface();
                break;
            }
            hook("/test/release");
        }
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return !e->isPrinting(); }, std::chrono::seconds(90)));
        dialogs.stop();
        if (socket)
            socket->closeClient();
        const bool underADialog = c.change == Change::PatientSwitchedInTheDialog ||
                                  c.change == Change::PictureDeletedInTheDialog ||
                                  c.change == Change::PatientDeletedInTheDialog;
        EXPECT_EQ(dialogsDone, underADialog);
        EXPECT_EQ(asked, c.change == Change::PatientSwitchedInTheQuestion);
        EXPECT_EQ(boxes.join(" | ").toStdString(), c.box.toStdString());
        // A job handed to the queue reaches its folder a little later.
        if (c.out) {
            ASSERT_TRUE(cups.waitForJobs(jobs + 1));
            const QString job = cups.jobsDir() + "/" + cups.jobs().last();
            EXPECT_EQ(pdfpages::run("pdfimages", {"-list", job}).split('\n', Qt::SkipEmptyParts).mid(2).join("|"),
                      QString())
                << "the deleted picture left";
        }
        EXPECT_EQ(cups.jobs().size() - jobs, c.out ? 1 : 0) << "printed";
        EXPECT_FALSE(QFile::exists(pdf)) << "written";
        if (c.change == Change::PatientDeletedInTheDialog)
            return;
        // Asked again, the editor writes what it shows: another patient's report, or the report
        // whose cell says its picture was deleted, without it (the other page's picture stays).
        ReportInterface::setFileAsker([&](QWidget *, const QString &, const QString &, const QString &) { return pdf; });
        QFile::remove(pdf);
        boxes.clear();
        e->ReceiveExport();
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return !e->isPrinting(); }, std::chrono::seconds(90)));
        const bool otherPatient = c.change == Change::PatientSwitchedWhileAsked ||
                                  c.change == Change::PatientSwitchedInTheDialog ||
                                  c.change == Change::PatientSwitchedInTheQuestion;
        EXPECT_EQ(boxes.join(" | ").toStdString(), "Generate PDF|Pdf file saved successfully");
        ASSERT_TRUE(QFile::exists(pdf));
        const QString text = pdfpages::run("pdftotext", {"-raw", pdf, "-"});
        EXPECT_TRUE(text.contains(otherPatient ? "Roe" : "Lee")) << text.toStdString();
        const bool pictureKept = c.change == Change::PutInBefore || c.change == Change::PutInWhileAsked;
        EXPECT_EQ(pdfpages::run("pdfimages", {"-list", pdf}).split('\n', Qt::SkipEmptyParts).mid(2).size(),
                  pictureKept ? 1 : 0)
            << "pictures";
    };
    for (const auto &c : rows) {
        run(c);
        hook("/test/release");
        hook("/test/clear");
    }
    ReportInterface::setFileAsker([this](QWidget *, const QString &, const QString &proposed, const QString &) {
        proposals << proposed;
        return pdfAnswer;
    });
}

// The last dialog of each road answered (the print dialog, the preview's print dialog, the file
// dialog), the server is asked again before anything leaves, the patient once for both pictures
// of the report: a picture deleted elsewhere meanwhile with its notice missed, or heard while its
// own check is still held, does not leave and the box says why; a server slow past the wait lets
// the report go whole; a page deleted while the check after the dialog is held is not printed;
// the editor closed while a check is held closes at once and the late answer reaches nothing.
TEST_F(ReportEditorTest, AReportLeavesOnlyAsTheServerHoldsItOnceItsLastDialogIsAnswered)
{
    PrivateCups cups;
    ASSERT_TRUE(cups.start()) << "the private CUPS scheduler did not come up";
    enum class Road { Print, Preview, Pdf };
    enum class Meanwhile { NoticeMissed, NoticeHeldUnanswered, SlowPastTheWait, ClosedInTheFirstCheck,
                           ClosedInTheLastCheck, PageDeletedInTheLastCheck };
    const char *const roadNames[] = {"print", "preview", "pdf"};
    const char *const meanwhileNames[] = {"deleted, notice missed", "deleted, its notice's check held",
                                          "slow past the wait", "closed during the first check",
                                          "closed during the check after the dialog",
                                          "a page deleted during the check after the dialog"};
    const QString pictureGone = "This image was deleted on another workstation";
    QTemporaryDir out;
    int row = 0;
    auto run = [&](Road road, Meanwhile meanwhile) {
        SCOPED_TRACE(std::string(roadNames[int(road)]) + ", " + meanwhileNames[int(meanwhile)]);
        Patient p = currentPatient("Lee", QString("Di%1").arg(++row));
        const QString first = p.images.front().id, second = std::next(p.images.begin())->id;
        auto e = editor();
        e->ReceiveInitReportInterface();
        e->ReceivePrint(first);
        e->ReceiveNewPage();
        e->pages().at(1)->ReceiveImageId(second);
        ASSERT_TRUE(pagesLoaded(*e));
        HVKQLabel *cell = e->pages().at(1)->imageCell();
        ASSERT_TRUE(cell->hasImage());
        std::unique_ptr<WebsocketClient> socket;
        if (meanwhile == Meanwhile::NoticeHeldUnanswered) {
            socket = std::make_unique<WebsocketClient>(12, service_.get());
            ASSERT_TRUE(quillon::testing::waitUntil([&] { return socket->connected; }, std::chrono::seconds(10)));
        }
        Patients elsewhere;
        Service other(&elsewhere);
        other.doctor.name = "Dr Other";
        const bool closing =
            meanwhile == Meanwhile::ClosedInTheFirstCheck || meanwhile == Meanwhile::ClosedInTheLastCheck;
        const auto holdPatientAsk = [&] {
            hook("/test/fault", {{"path", "/patient/query/id"}, {"kind", "hold"}, {"delayMs", 600000}, {"times", 1}});
        };
        const auto delayed = [&] { return !hook("/test/delayed").toArray().isEmpty(); };
        std::unique_ptr<quillon::testing::ShortenedWait> wait;
        // The server is looked at for the held check only once it is held: a look is a loop of
        // its own, and a dialog opened inside it would wait for it.
        bool closeArmed = meanwhile == Meanwhile::ClosedInTheFirstCheck;
        int askedBeforeTheAnswer = -1;
        bool dialogAnswered = false;
        // What happens while the road's last dialog is open, before it is answered.
        const auto inTheDialog = [&] {
            dialogAnswered = true;
            askedBeforeTheAnswer = received("/patient/query/id").size();
            switch (meanwhile) {
            case Meanwhile::NoticeMissed:
                EXPECT_EQ(other.deleteImage(second), 1000);
                break;
            case Meanwhile::NoticeHeldUnanswered:
                // The notice's own look at the image list is held; the notice is heard.
                hook("/test/fault", {{"path", "/image/queryByPage2"}, {"kind", "hold"}, {"delayMs", 600000},
                                     {"times", 1}});
                EXPECT_EQ(other.deleteImage(second), 1000);
                EXPECT_TRUE(quillon::testing::waitUntil(delayed, std::chrono::seconds(30))) << "the notice's check";
                EXPECT_FALSE(cell->deletedShown());
                break;
            case Meanwhile::SlowPastTheWait:
                hook("/test/fault", {{"path", "/patient/query/id"}, {"kind", "delay"}, {"delayMs", 600000}});
                wait = std::make_unique<quillon::testing::ShortenedWait>("QUILLON_HTTP_REQUEST_WAIT_MS", 1500);
                break;
            case Meanwhile::ClosedInTheLastCheck:
            case Meanwhile::PageDeletedInTheLastCheck:
                holdPatientAsk();
                closeArmed = true;
                break;
            case Meanwhile::ClosedInTheFirstCheck:
                ADD_FAILURE() << "a dialog opened during the first check";
                break;
            }
        };
        clearServerLog();
        if (meanwhile == Meanwhile::ClosedInTheFirstCheck)
            holdPatientAsk();
        boxes.clear();
        const QString pdf = out.path() + QString("/report%1.pdf").arg(row);
        ReportInterface::setFileAsker([&](QWidget *, const QString &, const QString &, const QString &) {
            inTheDialog();
            return pdf;
        });
        qint64 closingMs = -1;
        int listsAtTheClose = 0;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (!closeArmed || !e || !delayed())
                return;
            closeArmed = false;
            if (meanwhile == Meanwhile::PageDeletedInTheLastCheck) {
                e->ReceiveDeletePage();  // the second page, shown
                hook("/test/release");
                return;
            }
            listsAtTheClose = received("/image/queryByPage2").size();
            QElapsedTimer closingTook;
            closingTook.start();
            e.reset();
            closingMs = closingTook.elapsed();
        });
        closer.start(20);
        PrintDialogs seen;
        QTimer dialogs;
        answerPrintDialogs(dialogs, seen, inTheDialog);
        const int jobs = cups.jobs().size();
        switch (road) {
        case Road::Print:
            e->ReceivePrint();
            break;
        case Road::Preview:
            e->ReceivePrintPreview();
            break;
        case Road::Pdf:
            e->ReceiveExport();
            break;
        }
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return closing ? !e : !e->isPrinting(); },
                                                std::chrono::seconds(90)));
        dialogs.stop();
        closer.stop();
        wait.reset();
        hook("/test/release");
        if (socket)
            socket->closeClient();
        if (closing) {
            EXPECT_LT(closingMs, quillon::testing::scaledMs(2000)) << "the closing waited for the check";
            // The held check's answer comes, and the worker goes on to the image list: for no one.
            EXPECT_TRUE(quillon::testing::waitUntil(
                [&] { return received("/image/queryByPage2").size() > listsAtTheClose; }, std::chrono::seconds(30)));
            QCoreApplication::processEvents();
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
            EXPECT_EQ(cups.jobs().size(), jobs) << "printed";
            EXPECT_FALSE(QFile::exists(pdf)) << "written";
            EXPECT_EQ(dialogAnswered, meanwhile == Meanwhile::ClosedInTheLastCheck);
            return;
        }
        ASSERT_TRUE(dialogAnswered);
        EXPECT_EQ(askedBeforeTheAnswer, 1) << "the patient asked once for both pictures before the dialog";
        // A request held by the server is in its log once it is answered (the slow row's at its release).
        EXPECT_TRUE(quillon::testing::waitUntil([&] { return received("/patient/query/id").size() >= 2; },
                                                std::chrono::seconds(30)));
        EXPECT_EQ(received("/patient/query/id").size(), 2) << "and once more after it";
        const bool whole = meanwhile == Meanwhile::SlowPastTheWait || meanwhile == Meanwhile::PageDeletedInTheLastCheck;
        if (!whole) {
            const QString said = road == Road::Pdf ? "Generate PDF|Pdf save failed,\n" : "Print Result|Printing failed,\n";
            EXPECT_EQ(boxes.join(" | ").toStdString(), (said + pictureGone).toStdString());
            EXPECT_EQ(cups.jobs().size(), jobs) << "printed";
            EXPECT_FALSE(QFile::exists(pdf)) << "written";
            EXPECT_TRUE(quillon::testing::waitUntil([&] { return cell->deletedShown(); }, std::chrono::seconds(30)))
                << "the cell says why it is empty";
            EXPECT_FALSE(e->thumbnails().contains(second));
            return;
        }
        QString job = pdf;
        const bool pageDeleted = meanwhile == Meanwhile::PageDeletedInTheLastCheck;
        const QString asked = pageDeleted ? "Tips|Are you sure you want to delete this page?" : QString();
        if (road == Road::Pdf) {
            EXPECT_EQ(boxes.join(" | ").toStdString(),
                      ((pageDeleted ? asked + " | " : QString()) + "Generate PDF|Pdf file saved successfully").toStdString());
        } else {
            EXPECT_EQ(boxes.join(" | ").toStdString(), asked.toStdString());
            ASSERT_TRUE(cups.waitForJobs(jobs + 1));
            job = cups.jobsDir() + "/" + cups.jobs().last();
        }
        ASSERT_TRUE(QFile::exists(job));
        EXPECT_EQ(pdfpages::info(job).pages, pageDeleted ? 1 : 2);
        EXPECT_TRUE(pdfpages::run("pdftotext", {"-raw", job, "-"}).contains("Lee"));
        EXPECT_EQ(pdfpages::run("pdfimages", {"-list", job}).split('\n', Qt::SkipEmptyParts).mid(2).size(),
                  pageDeleted ? 1 : 2)
            << "the pictures of the pages printed";
    };
    for (Road road : {Road::Print, Road::Preview, Road::Pdf})
        for (Meanwhile meanwhile : {Meanwhile::NoticeMissed, Meanwhile::NoticeHeldUnanswered, Meanwhile::SlowPastTheWait,
                                    Meanwhile::ClosedInTheFirstCheck, Meanwhile::ClosedInTheLastCheck,
                                    Meanwhile::PageDeletedInTheLastCheck}) {
            // The preview holds the editor: no page is deleted under it.
            if (road == Road::Preview && meanwhile == Meanwhile::PageDeletedInTheLastCheck)
                continue;
            run(road, meanwhile);
            hook("/test/release");
            hook("/test/clear");
        }
    ReportInterface::setFileAsker([this](QWidget *, const QString &, const QString &proposed, const QString &) {
        proposals << proposed;
        return pdfAnswer;
    });
}

// The editor closed while a dialog of its printing is open (the print dialog, the preview, the
// preview's print dialog): the dialog goes with it, nothing of it is used after, and a new editor
// prints again.
TEST_F(ReportEditorTest, TheEditorClosedUnderAPrintDialogTakesTheDialogWithIt)
{
    PrivateCups cups;
    ASSERT_TRUE(cups.start()) << "the private CUPS scheduler did not come up";
    currentPatient();
    const struct {
        const char *name;
        bool preview;
        bool previewsPrintDialog;  // closed under the print dialog the preview's Print opened
    } cases[] = {
        {"print dialog", false, false},
        {"preview", true, false},
        {"the preview's print dialog", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto e = editor();
        e->ReceiveInitReportInterface();
        QPointer<QWidget> open(e.get());
        bool pressed = false;
        QTimer dialogs;
        QObject::connect(&dialogs, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *preview = qobject_cast<QPrintPreviewDialog *>(modal)) {
                auto *pages = preview->findChild<QPrintPreviewWidget *>();
                if (!c.previewsPrintDialog) {
                    e.reset();
                } else if (!pressed && pages && pages->pageCount() > 0) {
                    for (QAction *action : preview->findChildren<QAction *>())
                        if (action->text() == "Print" && !pressed) {
                            pressed = true;
                            QTimer::singleShot(0, action, &QAction::trigger);
                        }
                }
            } else if (qobject_cast<ReportPrintDialog *>(modal)) {
                e.reset();
            }
        });
        dialogs.start(20);
        if (c.preview)
            e->ReceivePrintPreview();
        else
            e->ReceivePrint();
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return !open && !QApplication::activeModalWidget(); },
                                                std::chrono::seconds(30)));
        dialogs.stop();
    }
    boxes.clear();
    auto e = editor();
    e->ReceiveInitReportInterface();
    QTimer accept;
    QObject::connect(&accept, &QTimer::timeout, [] {
        if (auto *dialog = qobject_cast<ReportPrintDialog *>(QApplication::activeModalWidget()))
            dialog->accept();
    });
    accept.start(20);
    e->ReceivePrint();
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return !e->isPrinting(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(cups.waitForJobs(1));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
}

// Two workstations on one server: A deletes the picture that page 1 of B's report shows (page 2
// shows one that stays), or B deletes it itself (on its patient page, through a worker's copy of
// its client). With B's notice socket up, the cell says so at the notice and the picture leaves
// the thumbnail column; with it down, the save finds out from the server. Either way the save
// stores the report without that picture and says so, the cell keeps saying why it is empty, and
// the report opens again without a missing picture. Only a picture A deleted is said to be
// deleted on another workstation.
TEST_F(ReportEditorTest, APictureDeletedHereOrOnAnotherWorkstationIsSaidInItsCellAndLeftOutOfTheSave)
{
    const struct {
        const char *name;
        bool noticeHeard;
        bool here;
        const char *cellText;
        const char *note;
    } cases[] = {
        {"elsewhere, notice heard", true, false, "This picture was deleted on another workstation",
         "The report was saved without the picture of page 1: it was deleted on another workstation"},
        {"elsewhere, notice missed", false, false, "This picture was deleted on another workstation",
         "The report was saved without the picture of page 1: it was deleted on another workstation"},
        {"here, notice heard", true, true, "This picture was deleted",
         "The report was saved without the picture of page 1: it was deleted"},
        {"here, notice missed", false, true, "This picture was deleted",
         "The report was saved without the picture of page 1: it was deleted"},
    };
    const char *const names[] = {"Ann", "Bo", "Cy", "Di"};
    for (int i = 0; i < 4; ++i) {
        const auto &c = cases[i];
        const bool noticeHeard = c.noticeHeard;
        SCOPED_TRACE(c.name);
        Patient p = currentPatient("Lee", names[i]);
        const QString gone = p.images.front().id, kept = std::next(p.images.begin())->id;
        auto e = editor();
        e->ReceiveInitReportInterface();
        e->ReceivePrint(gone);
        e->ReceiveNewPage();
        e->pages().at(1)->ReceiveImageId(kept);
        ASSERT_EQ(e->pages().at(0)->imageId(), gone);
        ASSERT_TRUE(e->thumbnails().contains(gone));
        HVKQLabel *cell = e->pages().at(0)->imageCell();

        std::unique_ptr<WebsocketClient> socket;
        if (noticeHeard) {
            socket = std::make_unique<WebsocketClient>(12, service_.get());
            ASSERT_TRUE(quillon::testing::waitUntil([&] { return socket->connected; }, std::chrono::seconds(10)));
        }
        Patients cacheA;
        Service workstationA(&cacheA);
        workstationA.doctor.name = "Dr Other";
        ASSERT_EQ(c.here ? service_->forWorker().deleteImage(gone) : workstationA.deleteImage(gone), 1000);
        if (noticeHeard) {
            ASSERT_TRUE(quillon::testing::waitUntil([&] { return cell->deletedShown(); }, std::chrono::seconds(10)));
            EXPECT_EQ(cell->findChild<QLabel *>("label_image")->text().toStdString(), c.cellText);
            EXPECT_FALSE(cell->hasImage());
            EXPECT_FALSE(e->thumbnails().contains(gone));
            EXPECT_TRUE(e->thumbnails().contains(kept));
            socket->closeClient();
        } else {
            EXPECT_FALSE(cell->deletedShown());
        }
        EXPECT_FALSE(e->pages().at(1)->imageCell()->deletedShown());

        clearServerLog();
        boxes.clear();
        saveByDialog(*e);
        EXPECT_EQ(boxes, QStringList{QString("Save results|") + c.note});
        EXPECT_TRUE(cell->deletedShown()) << "the cell says why it is empty";
        EXPECT_EQ(cell->findChild<QLabel *>("label_image")->text().toStdString(), c.cellText);
        EXPECT_FALSE(e->thumbnails().contains(gone));
        // What reached the server: without the picture at once, or stored once more without it.
        const QList<QJsonObject> adds = received("/report/add"), updates = received("/report/update");
        ASSERT_EQ(adds.size(), 1);
        EXPECT_EQ(updates.size(), noticeHeard ? 0 : 1);
        const QJsonObject last = (updates.isEmpty() ? adds : updates).last()["body"].toObject();
        EXPECT_EQ(last["reportPages"].toArray()[0].toObject()["imageId"].toString(), "");
        EXPECT_EQ(last["reportPages"].toArray()[1].toObject()["imageId"].toString(), kept);
        Report stored;
        ASSERT_EQ(service_->queryReport(e->currentReportId(), stored), 1000);
        ASSERT_EQ(stored.pages.size(), 2);
        EXPECT_TRUE(stored.pages[0].imageId.isEmpty());
        EXPECT_EQ(stored.pages[1].imageId, kept);

        // The next save is a plain one; the stored report opens with no missing picture.
        boxes.clear();
        saveByDialog(*e);
        EXPECT_EQ(boxes, QStringList{"Save results|Report saved successfully"});
        BoxAnswerer notices;
        e->ReceiveOpenReportId(e->currentReportId());
        opened(*e);
        EXPECT_TRUE(notices.texts.isEmpty()) << notices.texts.join(" | ").toStdString();
        EXPECT_EQ(e->pages().at(1)->imageId(), kept);
    }
}

// Print and the preview's Print tell each time what the queue did with the report: why it was
// refused, that it waits in a stopped queue; a printout that went through shows no box.
TEST_F(ReportEditorTest, BothPrintRoadsTellWhatTheQueueDidWithTheReport)
{
    PrivateCups cups;
    ASSERT_TRUE(cups.start()) << "the private CUPS scheduler did not come up";
    currentPatient();
    auto e = editor();
    e->ReceiveInitReportInterface();
    // The print dialog is accepted; in the preview, Print is pressed once it shows its pages.
    QTimer answer;
    bool pressed = false;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<ReportPrintDialog *>(modal)) {
            dialog->accept();
        } else if (auto *preview = qobject_cast<QPrintPreviewDialog *>(modal); preview && !pressed) {
            auto *widget = preview->findChild<QPrintPreviewWidget *>();
            if (!widget || widget->pageCount() == 0)
                return;
            for (QAction *action : preview->findChildren<QAction *>()) {
                if (action->text() == "Print" && !pressed) {
                    pressed = true;
                    // Later: the print dialog it opens must find this timer free.
                    QTimer::singleShot(0, action, &QAction::trigger);
                }
            }
        }
    });
    answer.start(20);
    struct Road {
        QString name;
        std::function<void()> print;
    };
    const QVector<Road> roads = {{"print", [&] { ASSERT_TRUE(print(*e)); }},
                                 {"preview", [&] {
                                      e->ReceivePrintPreview();
                                      ASSERT_TRUE(quillon::testing::waitUntil([&] { return !e->isPrinting(); },
                                                                              std::chrono::seconds(60)));
                                  }}};
    struct State {
        QString tool;
        QStringList arguments;
        QString undo;
        QString box;  // a pattern of the one box shown; empty: none
    };
    const QVector<State> states = {
        {"cupsreject", {"-r", "Out of paper"}, "cupsaccept",
         "^Print Result\\|Printing failed, the printer \"quillon\" does not accept jobs \\(Out of paper\\)$"},
        {"cupsdisable", {}, "cupsenable",
         "^Print Result\\|The printer \"quillon\" is stopped: the report waits in its queue as job \\d+ "
         "and is printed once the printer is started again\\.$"},
        {"cupsaccept", {}, "cupsaccept", QString()},
    };
    int jobs = 0;
    for (const State &state : states) {
        ASSERT_TRUE(cups.onQueue(state.tool, state.arguments));
        for (const Road &road : roads) {
            SCOPED_TRACE((state.tool + " " + road.name).toStdString());
            boxes.clear();
            pressed = false;
            road.print();
            if (road.name == "preview") {
                EXPECT_TRUE(pressed);
            }
            if (state.box.isEmpty()) {
                EXPECT_EQ(boxes, QStringList());
                EXPECT_TRUE(cups.waitForJobs(++jobs));
            } else {
                ASSERT_EQ(boxes.size(), 1) << boxes.join('\n').toStdString();
                EXPECT_TRUE(QRegularExpression(state.box).match(boxes[0]).hasMatch()) << boxes[0].toStdString();
            }
        }
        ASSERT_TRUE(cups.onQueue(state.undo));
    }
    // The two held, started again, print too.
    EXPECT_TRUE(cups.waitForJobs(jobs + 2));
}

// The queue is removed while the print dialog is open, Print pressed then, on both roads: nothing
// is said to be printed, the word names the printer that went; the queue added again prints.
TEST_F(ReportEditorTest, AQueueRemovedWhileThePrintDialogIsOpenIsToldAsGone)
{
    PrivateCups cups;
    ASSERT_TRUE(cups.start()) << "the private CUPS scheduler did not come up";
    currentPatient();
    auto e = editor();
    e->ReceiveInitReportInterface();
    bool remove = true, pressed = false, removed = false;
    QTimer dialogs;
    QObject::connect(&dialogs, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<ReportPrintDialog *>(modal)) {
            if (remove && !removed) {
                removed = true;
                EXPECT_TRUE(cups.onQueue("lpadmin", {"-x"}));
            }
            dialog->accept();
        } else if (auto *preview = qobject_cast<QPrintPreviewDialog *>(modal); preview && !pressed) {
            auto *pages = preview->findChild<QPrintPreviewWidget *>();
            if (!pages || pages->pageCount() == 0)
                return;
            for (QAction *action : preview->findChildren<QAction *>())
                if (action->text() == "Print" && !pressed) {
                    pressed = true;
                    QTimer::singleShot(0, action, &QAction::trigger);
                }
        }
    });
    dialogs.start(20);
    answer = QMessageBox::No;
    int printed = 0;
    for (const bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "the preview's Print" : "the print icon");
        for (const bool gone : {true, false}) {
            boxes.clear();
            remove = gone;
            pressed = removed = false;
            if (preview) {
                e->ReceivePrintPreview();
                ASSERT_TRUE(quillon::testing::waitUntil([&] { return !e->isPrinting(); }, std::chrono::seconds(60)));
                EXPECT_TRUE(pressed);
            } else {
                ASSERT_TRUE(print(*e));
            }
            if (gone) {
                EXPECT_TRUE(removed);
                EXPECT_EQ(boxes, QStringList{"Print Result|Printing failed, the printer \"quillon\" is no longer there"})
                    << boxes.join(" | ").toStdString();
                // Added again for the next print.
                ASSERT_TRUE(cups.onQueue("lpadmin", {"-v", "capture:" + cups.jobsDir(), "-p"}));
                ASSERT_TRUE(cups.onQueue("cupsenable"));
                ASSERT_TRUE(cups.onQueue("cupsaccept"));
                ASSERT_TRUE(cups.onQueue("lpadmin", {"-d"}));
            } else {
                EXPECT_EQ(boxes, QStringList()) << boxes.join(" | ").toStdString();
                EXPECT_TRUE(cups.waitForJobs(++printed));
            }
        }
    }
    EXPECT_EQ(cups.jobs().size(), printed);
}

// The user's data folder (XDG_DATA_HOME, where held print jobs are recorded) is one of the test's
// own for as long as this lives.
class OwnDataHome
{
public:
    OwnDataHome() : before_(qgetenv("XDG_DATA_HOME")) { qputenv("XDG_DATA_HOME", folder_.path().toLocal8Bit()); }
    ~OwnDataHome()
    {
        if (before_.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", before_);
    }
    QString path() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
    QByteArray before_;
};

// The job handed to a scheduler that stops answering, before the hand-over or at each point of
// it: the hand-over ends within the bound, and what it says is what the scheduler, going on,
// finally does: not taken, and the job never prints; or taken, and it may print (and does). A
// killed scheduler is not running; a running one takes the job.
TEST_F(ReportEditorTest, AJobForAStoppedSchedulerEndsWithinTheBoundAsItSays)
{
    // The records of held jobs in a folder of this test's.
    const OwnDataHome data;
    PrivateCups cups;
    ASSERT_TRUE(cups.start()) << "the private CUPS scheduler did not come up";
    const qint64 scheduler = cups.schedulerPid();
    ASSERT_GT(scheduler, 0);
    const auto resume = qScopeGuard([scheduler] { ::kill(pid_t(scheduler), SIGCONT); });
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.drawText(100, 100, "job");
    }
    using PrintQueue::Stage;
    constexpr int kNever = -1;
    const struct {
        const char *name;
        int signal;  // 0: the scheduler runs
        int stopAt;  // the scheduler stopped at this point of the hand-over; kNever: before it
        int lateMs;  // every answer of the scheduler this late; 0: at once
        bool taken, silent, unreachable;
    } cases[] = {
        {"running", 0, kNever, 0, true, false, false},
        {"every answer 1 s late", 0, kNever, 1000, true, false, false},
        {"every answer past the bound", 0, kNever, Printing::kPrintSystemBoundMs + 1000, false, true, false},
        {"stopped", SIGSTOP, kNever, 0, false, true, false},
        {"stopped once the job was made", 0, int(Stage::Created), 0, false, true, false},
        {"stopped once its document was written", 0, int(Stage::Sent), 0, false, true, false},
        {"stopped once its document was taken", 0, int(Stage::Finished), 0, true, true, false},
        {"killed", SIGKILL, kNever, 0, false, false, true},
    };
    int printed = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int endedBefore = cups.ended().size();
        QTemporaryDir relayDir;
        std::unique_ptr<SlowCupsRelay> relay;
        if (c.lateMs) {
            relay = std::make_unique<SlowCupsRelay>(cups.socket(), relayDir.path() + "/slow.sock", c.lateMs);
            ASSERT_TRUE(relay->listening());
        }
        if (c.signal)
            ::kill(pid_t(scheduler), c.signal);
        int job = 0;
        bool stopped = false;
        const PrintQueue::StageHook hook = [&, c](Stage stage, int number) {
            job = number;
            if (int(stage) == c.stopAt) {
                stopped = true;
                ::kill(pid_t(scheduler), SIGSTOP);
            }
        };
        QElapsedTimer took;
        took.start();
        PrintQueue::Submission submission;
        QThread *worker = QThread::create(
            [&] { submission = PrintQueue::submit("quillon", "Report", pdf, {}, Printing::kPrintSystemBoundMs, hook); });
        worker->start();
        ASSERT_TRUE(worker->wait(unsigned(Printing::kPrintSystemBoundMs + quillon::testing::scaledMs(30000))))
            << "the hand-over did not end";
        delete worker;
        EXPECT_EQ(stopped, c.stopAt != kNever);
        EXPECT_LT(took.elapsed(), 2 * Printing::kPrintSystemBoundMs + quillon::testing::scaledMs(2000));
        EXPECT_EQ(submission.job > 0, c.taken) << submission.error.toStdString();
        EXPECT_EQ(submission.silent, c.silent);
        EXPECT_EQ(submission.unconfirmed, c.taken && c.silent);
        EXPECT_EQ(submission.unreachable, c.unreachable);
        if (c.signal == SIGSTOP || c.stopAt != kNever)
            ::kill(pid_t(scheduler), SIGCONT);
        if (c.taken) {
            EXPECT_EQ(submission.job, job ? job : submission.job);
            EXPECT_TRUE(cups.waitForJobs(++printed));
        } else if (job > 0) {
            // Not taken: the scheduler, going on, ends the job unprinted.
            EXPECT_TRUE(quillon::testing::waitUntil([&] { return cups.ended().contains(job); },
                                                    std::chrono::milliseconds(quillon::testing::scaledMs(30000))))
                << "job " << job << " did not end";
            EXPECT_EQ(cups.jobs().size(), printed) << cups.jobs().join(' ').toStdString();
        } else if (c.silent) {
            // A job the scheduler made once the program gave up on its number ends unprinted too.
            EXPECT_TRUE(quillon::testing::waitUntil(
                [&] { return cups.ended().size() > endedBefore && cups.waiting().isEmpty(); },
                std::chrono::milliseconds(quillon::testing::scaledMs(30000))))
                << "the job made late did not end";
        }
        // Nothing of the row is left in the queue, held or waiting.
        EXPECT_TRUE(quillon::testing::waitUntil([&] { return cups.waiting().isEmpty(); },
                                                std::chrono::milliseconds(quillon::testing::scaledMs(30000))))
            << cups.waiting().join('\n').toStdString();
        if (relay) {
            relay.reset();
            qputenv("CUPS_SERVER", cups.socket().toLocal8Bit());
        }
    }
    EXPECT_EQ(cups.jobs().size(), printed);
    EXPECT_EQ(printed, 3);
}

// The queue paused, made to refuse or removed while a job is held for its document: the job
// waits in the paused queue and is said so; a refusing or removed queue is named.
TEST_F(ReportEditorTest, AQueueChangedWhileItsJobIsHeldIsSaidAsItIs)
{
    PrivateCups cups;
    ASSERT_TRUE(cups.start()) << "the private CUPS scheduler did not come up";
    const QByteArray pdf = "%PDF-1.4\n" + QByteArray(100 * 1024, ' ') + "\n%%EOF\n";
    using PrintQueue::Stage;
    const struct {
        const char *name;
        QString tool;
        QStringList arguments;
        bool taken, stopped, missing;
    } cases[] = {
        {"paused", "cupsdisable", {}, true, true, false},
        {"refusing", "cupsreject", {}, true, false, false},
        {"removed", "lpadmin", {"-x"}, false, false, true},
    };
    int printed = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PrintQueue::Submission submission;
        QThread *worker = QThread::create([&] {
            submission = PrintQueue::submit("quillon", "Report", pdf, {}, Printing::kPrintSystemBoundMs,
                                            [&](Stage stage, int) {
                                                if (stage == Stage::Created) {
                                                    EXPECT_TRUE(cups.onQueue(c.tool, c.arguments));
                                                }
                                            });
        });
        worker->start();
        ASSERT_TRUE(worker->wait(unsigned(quillon::testing::scaledMs(60000))));
        delete worker;
        EXPECT_EQ(submission.job > 0, c.taken) << submission.error.toStdString();
        EXPECT_EQ(submission.stopped, c.stopped);
        EXPECT_EQ(submission.missing, c.missing) << submission.error.toStdString();
        EXPECT_FALSE(submission.silent);
        EXPECT_TRUE(cups.onQueue("cupsenable") || !c.taken);
        EXPECT_TRUE(cups.onQueue("cupsaccept") || !c.taken);
        // A job taken prints once the queue goes on; nothing is left waiting.
        if (c.taken) {
            EXPECT_TRUE(cups.waitForJobs(++printed));
        }
        EXPECT_TRUE(quillon::testing::waitUntil([&] { return cups.waiting().isEmpty(); },
                                                std::chrono::milliseconds(quillon::testing::scaledMs(30000))))
            << cups.waiting().join('\n').toStdString();
    }
    EXPECT_EQ(cups.jobs().size(), printed);
}

// The start's look at a scheduler slow to answer (each answer a second late) ends within its
// bound, the main loop going meanwhile; the records not looked at stay for the next start.
TEST_F(ReportEditorTest, TheStartsLookAtASlowSchedulerEndsWithinItsBound)
{
    PrivateCups cups;
    ASSERT_TRUE(cups.start()) << "the private CUPS scheduler did not come up";
    const OwnDataHome data;
    QTemporaryDir relayDir;
    SlowCupsRelay relay(cups.socket(), relayDir.path() + "/slow.sock", 1000);
    ASSERT_TRUE(relay.listening());
    // Records of ended programs whose jobs were asked for long ago and never made.
    const QString records = data.path() + "/quillon/held-print-jobs";
    ASSERT_TRUE(QDir().mkpath(records));
    constexpr int kRecords = 20;
    for (int i = 0; i < kRecords; ++i) {
        const QByteArray token = "q" + QByteArray::number(0xabc000 + i, 16).rightJustified(16, '0');
        QFile file(QStringLiteral("%1/%2-1999999999-%3").arg(records, QSysInfo::machineHostName(), QString(token)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(relayDir.path().toLocal8Bit() + "/slow.sock\nquillon\nReport [" + token + "]\n0\n" +
                   QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId());
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
    }
    QObject context;
    bool ended = false;
    QElapsedTimer took;
    took.start();
    QThread *worker = QThread::create([] { PrintQueue::cancelLeftHeldJobs(Printing::kPrintSystemBoundMs); });
    QObject::connect(worker, &QThread::finished, &context, [&] { ended = true; });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
    // The main loop turns while the look waits.
    int turns = 0;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] { ++turns; });
    turn.start(100);
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return ended; },
                                            std::chrono::milliseconds(quillon::testing::scaledMs(60000))));
    const qint64 elapsed = took.elapsed();
    EXPECT_LT(elapsed, 2 * Printing::kPrintSystemBoundMs + quillon::testing::scaledMs(2000));
    EXPECT_GT(turns, 0);
    const int left = QDir(records).entryList(QDir::Files).size();
    EXPECT_GT(left, 0) << "every record was looked at in " << elapsed << " ms";
    EXPECT_LT(left, kRecords) << "no record was settled";
}

// A program killed between asking for a job and its release leaves it held, also one whose number
// it never read; the next start cancels it, and keeps what another scheduler holds.
TEST_F(ReportEditorTest, AJobHeldByAProgramKilledMidwayIsCancelledByTheNextStart)
{
    PrivateCups cups;
    ASSERT_TRUE(cups.start()) << "the private CUPS scheduler did not come up";
    using PrintQueue::Stage;
    // The records in a folder of this test's, for it and its probe.
    const OwnDataHome data;
    const QString records = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                            "/quillon/held-print-jobs";
    ASSERT_TRUE(records.startsWith(data.path()));
    // Another program of this user holds a job named as the program names its own.
    ASSERT_TRUE(cups.addQueue("other"));
    QTemporaryDir outside;
    const QByteArray othersName = "x [q0123456789abcdef]";
    int others = 0;
    {
        QFile document(outside.path() + "/others.pdf");
        ASSERT_TRUE(document.open(QIODevice::WriteOnly));
        document.write("%PDF-1.4\n%%EOF\n");
        document.close();
        QProcess lp;
        lp.start("lp", {"-h", cups.socket(), "-d", "other", "-H", "indefinite", "-t", QString::fromUtf8(othersName),
                        document.fileName()});
        ASSERT_TRUE(lp.waitForFinished(30000));
        // "request id is other-7 (1 file(s))"
        others = QString::fromLocal8Bit(lp.readAllStandardOutput()).section(' ', 3, 3).section('-', -1).toInt();
        ASSERT_GT(others, 0);
    }
    const auto othersHeld = [&] {
        QProcess lpstat;
        lpstat.start("lpstat", {"-h", cups.socket(), "-o", "other"});
        lpstat.waitForFinished(30000);
        return lpstat.readAllStandardOutput().startsWith("other-" + QByteArray::number(others) + " ");
    };
    int ended = 0;
    for (const Stage stage : {Stage::Asked, Stage::Created, Stage::Sent, Stage::Finished}) {
        SCOPED_TRACE(int(stage));
        QProcess probe;
        probe.start(PRINT_PROBE, {QString::number(int(stage))});
        ASSERT_TRUE(probe.waitForFinished(quillon::testing::scaledMs(60000)));
        ASSERT_EQ(probe.exitStatus(), QProcess::CrashExit) << probe.readAllStandardError().toStdString();
        // Asked and not answered, the job may be made after the program ended.
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return cups.waiting().size() == 1; },
                                                std::chrono::milliseconds(quillon::testing::scaledMs(30000))))
            << "the killed program's job is not held";
        const QString host = QSysInfo::machineHostName();
        const QStringList left = QDir(records).entryList(QDir::Files);
        ASSERT_EQ(left.size(), 1);
        ASSERT_TRUE(left[0].startsWith(host + "-")) << left[0].toStdString();
        // The same record of another workstation sharing the home folder is its own to judge.
        const QString elsewhere = "elsewhere" + left[0].mid(host.size());
        ASSERT_TRUE(QFile::rename(records + "/" + left[0], records + "/" + elsewhere));
        EXPECT_EQ(PrintQueue::cancelLeftHeldJobs(Printing::kPrintSystemBoundMs), 0);
        EXPECT_EQ(cups.waiting().size(), 1);
        ASSERT_TRUE(QFile::rename(records + "/" + elsewhere, records + "/" + left[0]));
        // Each line of the record that tells whose it is: another workstation of the same name
        // (a cloned installation) keeps it; its program's number taken by a running program keeps
        // it in this boot, not after a reboot.
        QFile recordFile(records + "/" + left[0]);
        ASSERT_TRUE(recordFile.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = recordFile.readAll().split('\n');
        recordFile.close();
        ASSERT_EQ(lines.size(), 6);
        QFile::remove(records + "/" + left[0]);
        // Records edited or planted by someone else, naming the job or another program's held job
        // of this user under a name made to look like the program's: nothing is cancelled, nothing
        // outside the folder read or removed.
        const QString dead = QStringLiteral("%1-1999999999-%2").arg(host, left[0].section('-', -1));
        const QByteArray othersNumber = QByteArray::number(others);
        const struct {
            const char *whose;
            QString name;
            QVector<QPair<int, QByteArray>> lines;
            bool linked = false;  // the record a link to a file elsewhere
        } kept[] = {
            {"a cloned workstation", left[0], {{4, "another-machine"}}},
            {"a running program (1)", QStringLiteral("%1-1-%2").arg(host, left[0].section('-', -1)), {}},
            {"a link to a record elsewhere", dead, {}, true},
            {"another job's number", dead, {{1, "other"}, {3, othersNumber}}},
            {"another job's number on the recorded queue", dead, {{3, othersNumber}}},
            {"another job's name", dead, {{1, "other"}, {2, othersName}, {3, "0"}}},
            {"a name without the file's token", QStringLiteral("%1-1999999999-qfedcba9876543210").arg(host),
             {{1, "other"}, {2, othersName}, {3, "0"}}},
            {"a token of another form", QStringLiteral("%1-1999999999-x").arg(host), {{1, "other"}, {2, "x [x]"}, {3, othersNumber}}},
            {"a huge record", dead, {{5, QByteArray(1 << 20, 'x')}}},
            {"a queue with quotes and a scheduler's address", dead,
             {{1, "quillon\" 'x' ipp://127.0.0.2:631/printers/quillon"}}},
        };
        for (const auto &k : kept) {
            SCOPED_TRACE(k.whose);
            QList<QByteArray> changed = lines;
            for (const auto &line : k.lines)
                changed[line.first] = line.second;
            const QString written = k.linked ? outside.path() + "/record" : records + "/" + k.name;
            {
                QFile file(written);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(changed.join('\n'));
            }
            if (k.linked) {
                ASSERT_TRUE(QFile::link(written, records + "/" + k.name));
            }
            EXPECT_EQ(PrintQueue::cancelLeftHeldJobs(Printing::kPrintSystemBoundMs), 0);
            EXPECT_EQ(cups.waiting().size(), 1);
            EXPECT_TRUE(othersHeld());
            EXPECT_TRUE(QFileInfo::exists(written) || !k.linked);
            QFile::remove(records + "/" + k.name);
            QFile::remove(written);
        }
        {
            // The running program's record of an earlier boot: that program ended.
            QList<QByteArray> changed = lines;
            changed[5] = "an-earlier-boot";
            QFile file(records + "/" + QStringLiteral("%1-1-%2").arg(host, left[0].section('-', -1)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(changed.join('\n'));
        }
        // A record of another scheduler is not this one's to cancel.
        const QString other = QStringLiteral("%1/%2-1999999999-7").arg(records, host);
        {
            QFile file(other);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("/elsewhere/cups.sock\nquillon");
        }
        // The next start's look, on its worker: the queue of the cancelled job is told.
        QObject context;
        QStringList told;
        bool answered = false;
        Printing::cancelLeftJobs(&context, [&](const QStringList &queues) {
            told = queues;
            answered = true;
        });
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return answered; },
                                                std::chrono::milliseconds(quillon::testing::scaledMs(30000))));
        EXPECT_EQ(told, QStringList{"quillon"});
        EXPECT_TRUE(cups.waiting().isEmpty()) << cups.waiting().join('\n').toStdString();
        EXPECT_EQ(cups.ended().size(), ++ended) << "each killed program's job ends, once";
        EXPECT_EQ(QDir(records).entryList(QDir::Files), QStringList{QFileInfo(other).fileName()});
        QFile::remove(other);
        // Once settled, nothing is asked again.
        EXPECT_EQ(PrintQueue::cancelLeftHeldJobs(Printing::kPrintSystemBoundMs), 0);
    }
    EXPECT_TRUE(othersHeld()) << "another program's job was cancelled";
    EXPECT_TRUE(cups.jobs().isEmpty()) << cups.jobs().join(' ').toStdString();
}
