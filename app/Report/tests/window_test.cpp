// The report editor in the main window after login: a stored image dragged from the thumbnail
// column into the page, the report saved, exported as PDF and opened again.
#include <QProcess>
#include <QPushButton>

#include "HVKWidget/patientpreview.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "Records/Patients.h"
#include "Report/HVKQLabel.h"
#include "Report/OpenReport.h"
#include "Report/ReportInterface.h"
#include "Report/ReportPage.h"
#include "Report/ReportTool.h"
#include "Report/SaveReport.h"
#include <quillon/testing/TestSupport.h>
#include "ShellFixture.h"

// Drives the editor through the main window's own buttons and checks each stage against a source
// outside the editor: the server's record after saving, the text pulled from the PDF after
// exporting. The stages build on one another, since the stored report's image text is what the PDF
// is compared with, and its id is what the reopened report must carry. Saving, exporting and
// opening finish after the click, so each is waited for before its result is read.
class ReportWindow : public ShellFixture {
protected:
    void TearDown() override
    {
        // The asker is static and the test's lambda refers to a local of the test body, so it is
        // taken out here, which also runs when an ASSERT ends the test early.
        ReportInterface::setFileAsker(nullptr);
        ShellFixture::TearDown();
    }
    static QString pdfText(const QString &path)
    {
        QProcess tool;
        // The "-" sends the text to standard output; if the tool cannot start, the result is empty
        // and the text checks fail.
        tool.start("pdftotext", {"-layout", path, "-"});
        tool.waitForFinished(60000);
        return QString::fromUtf8(tool.readAllStandardOutput());
    }
};

TEST_F(ReportWindow, StoredImageDraggedIntoThePageIsSavedExportedAndReopened)
{
    SettingStore store;
    store.GetHttpCommunicationSetting();
    store.UpdateHttpCommunicationSetting("1");
    addDoctor("User", "pw", 1);
    startMain();
    login("User", "pw");
    ASSERT_TRUE(main_->initialised());

    Patient patient;
    patient.surname = "Lee";
    patient.name = "Ann";
    patient.sex = "1";
    // The guid is read only after this call; the test sets none itself.
    ASSERT_EQ(client_.addPatient(patient), 1000);
    Image image;
    image.source = "Sensor";
    image.patientType = "Adult";
    image.toothLocation = "u1";
    image.voltage = "70";
    image.current = "2";
    image.exposureTime = "0.25";
    image.dose = "0.00";
    image.imageTime = "2024-05-06 10:20:30";
    // Rows come first: 120 high and 160 wide, with the thumbnail a quarter of that on each side.
    cv::Mat original(120, 160, CV_8UC1, cv::Scalar(120));
    cv::Mat small(30, 40, CV_8UC1, cv::Scalar(120));
    std::vector<SImageStatus> states;
    ASSERT_EQ(client_.addImage(patient.guid, &image, original, small, &states), 1000);
    image.SetSmallMat(small);
    image.smallImageLoaded = true;
    patient.AppendImage(image);
    main_->patients()->AddPatient(patient);
    // The tool bar refuses a new report while no patient is current.
    main_->patients()->SetCurrentPatientGuid(patient.guid);

    child<QPushButton>(main_, "pushButton_report")->click();
    ReportInterface *editor = main_->reportInterface();
    ReportTool *tool = main_->reportTool();
    ASSERT_TRUE(editor->isVisible());
    ASSERT_TRUE(editor->thumbnails().contains(image.id));
    ASSERT_EQ(editor->pages().size(), 1);

    // What the page's image cell sends for a drop of the thumbnail (the drag itself runs on the
    // minimal platform, in the drag tests).
    emit editor->pages().first()->imageCell()->SendImageId(image.id);
    EXPECT_EQ(editor->pages().first()->imageId(), image.id);
    EXPECT_TRUE(editor->isModified());

    child<QPushButton>(tool, "pushButton_saveReport")->click();
    ASSERT_NE(editor->saveDialog(), nullptr);
    ASSERT_TRUE(editor->saveDialog()->isVisible());
    child<QPushButton>(editor->saveDialog(), "pushButton_save")->click();
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return !editor->isSaving(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(boxes_.contains("Save results|Report saved successfully")) << boxes_.join("\n").toStdString();
    const QString id = editor->currentReportId();
    ASSERT_FALSE(id.isEmpty());
    // Read back through the client, so the check does not rest on what the editor holds in memory.
    Report stored;
    ASSERT_EQ(client_.queryReport(id, stored), 1000);
    ASSERT_EQ(stored.pages.size(), 1);
    EXPECT_EQ(stored.pages[0].imageId, image.id);
    const QString information = stored.pages[0].imageText;
    ASSERT_FALSE(information.isEmpty());

    const QString pdf = root_.path() + "/report.pdf";
    // Answers the file question with a fixed path; pdf is captured by reference and must outlive
    // the export.
    ReportInterface::setFileAsker([&](QWidget *, const QString &, const QString &, const QString &) { return pdf; });
    child<QPushButton>(tool, "pushButton_pdf")->click();
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return !editor->isPrinting(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(boxes_.contains("Generate PDF|Pdf file saved successfully"));
    // The layout option pads with spaces; simplified() reduces each run to one, so "Ann    Lee"
    // still matches.
    const QString text = pdfText(pdf).simplified();
    EXPECT_TRUE(text.contains("Ann Lee")) << text.toStdString();
    // Each part must first be in the stored text, so a failure on the PDF means it was lost in the
    // export; current "2", for example, appears as "2[mA]".
    for (const QString &part : {QString("2[mA]"), QString("0.00mGy*cm^2"), QString("Sensor")}) {
        ASSERT_TRUE(information.contains(part)) << information.toStdString();
        EXPECT_TRUE(text.contains(part)) << part.toStdString() << "\n" << text.toStdString();
    }

    answer_ = QMessageBox::Yes;
    child<QPushButton>(tool, "pushButton_newReport")->click();
    // The page has to be empty here, or the image found after reopening could be a leftover.
    EXPECT_TRUE(editor->pages().first()->imageId().isEmpty());
    child<QPushButton>(tool, "pushButton_openReport")->click();
    ASSERT_NE(editor->openDialog(), nullptr);
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return !editor->openDialog()->loading(); }, std::chrono::seconds(30)));
    // One report was saved, so one cover is expected; open is pressed without choosing a cover
    // first.
    ASSERT_EQ(editor->openDialog()->covers().size(), 1);
    child<QPushButton>(editor->openDialog(), "pushButton_open")->click();
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return !editor->isOpening(); }, std::chrono::seconds(30)));
    ASSERT_EQ(editor->pages().size(), 1);
    EXPECT_EQ(editor->pages().first()->imageId(), image.id);
    EXPECT_EQ(editor->currentReportId(), id);
    // Dropping the image marked the editor modified, but loading the same image from a stored
    // report must not.
    EXPECT_FALSE(editor->isModified());
}
