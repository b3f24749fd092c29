// One report page bound to a patient of the data-server stand-in.
#include <QDate>
#include <gmock/gmock.h>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTimer>
#include <opencv2/imgcodecs.hpp>

#include "ReportFixture.h"
#include "Report/HVKQLabel.h"
#include "Report/IconQLabel.h"
#include "Report/Attribute.h"
#include "Landing/ShellMessage.h"

#include <QComboBox>
#include <QPushButton>

namespace {
// Looks through all descendants of the page by object name. findChild gives null for an unknown
// name, and the tests dereference the result at once, so renaming a label in the page crashes them
// here instead of failing a check.
IconQLabel *item(ReportPage &page, const char *name)
{
    return page.findChild<IconQLabel *>(name);
}
}  // namespace

// GoogleTest constructs a new fixture object for each TEST_F, so a test that needs a patient,
// clinic, language or setting stores it itself before it binds a page.
class ReportPageTest : public ReportFixture {};

TEST_F(ReportPageTest, HeaderSettingBlanksPatientLinesButPrintDataKeepsThem)
{
    storeClinic(1);
    // The second argument lists the header parts to show. "0_2" leaves out 1, which blanks the
    // patient lines, and keeps 2, the logo; the "0_1" used further down does the reverse.
    setReportSetting("1", "0_2", "0_1_2_3");
    Patient p = storePatient("Lee", "Ann", "1");
    cache(p);
    // The page stamps the minute it is bound in; the clock may pass a minute meanwhile.
    const QString before = QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm");
    auto page = boundPage(p);
    const QString after = QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm");

    EXPECT_EQ(item(*page, "label_patInformation")->text(), "");
    EXPECT_THAT(item(*page, "label_datetime")->text().toStdString(),
                ::testing::AnyOf(before.toStdString(), after.toStdString()));
    EXPECT_FALSE(item(*page, "label_logo")->pixmap(Qt::ReturnByValue).isNull());
    const QStringList data = page->printData();
    // Must stop the test on a wrong size, since the checks below index up to 15 without a bounds
    // check.
    ASSERT_EQ(data.size(), 16);
    EXPECT_EQ(data[0], "1");
    // The flag for a part and its text are separate entries: 0 here says the patient lines are
    // hidden, while the next entry still carries them in full. Entries 8 and 9, and 14 and 15,
    // pair up the same way.
    EXPECT_EQ(data[1], "0");
    EXPECT_EQ(data[2], "Chart No:C-1001\nName:Ann Lee\nSex:F\nAge:42");
    EXPECT_EQ(data[3], "1");
    EXPECT_EQ(data[8], "1");
    EXPECT_EQ(data[9], "Clinic Name: Smile Dental");
    EXPECT_EQ(data[11], "Attending doctor: Dr Brown");
    EXPECT_EQ(data[13], "Address: 12 High Street");
    EXPECT_EQ(data[15], "Contact Detail: 555-0100");
}

// On screen a line wider than its label is cut with an ellipsis; paper gets it whole.
TEST_F(ReportPageTest, LongLinesAreCutOnScreenOnlyAndComeBackWhenShownAgain)
{
    const QString name = "Smile Dental and Orthodontic Practice of the Northern Quarter";
    Clinic clinic;
    clinic.clinicName = name;
    ASSERT_EQ(service_->updateClinic(clinic), 1000);
    service_->clinic = Clinic();
    setReportSetting("1", "0_1_2", "0_1_2_3_4");
    Patient p = storePatient("Featherstonehaugh Worthington", "Maximilian Alexander", "1");
    cache(p);
    ReportPage page(doctor_);
    page.setObjectName("reportPage1");
    // Size, show and event processing come before binding because a line is cut by the width of
    // its label, which is settled only once the layout has run.
    page.resize(428, 603);
    page.show();
    QApplication::processEvents();
    page.ReceiveInitReportPage(service_.get(), &patients_, p.guid, "reportPage1");
    loaded(page);

    IconQLabel *label = item(page, "label_Name");
    EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
    EXPECT_EQ(label->toolTip(), "Clinic Name: " + name);
    EXPECT_EQ(page.printData()[9], "Clinic Name: " + name);
    // On paper the cut lines are whole, to be wrapped within their cells.
    const PaperPage paper = page.paperPage();
    // The first paper text that holds the line decides, by its rewrap flag. A line found nowhere
    // gives false, so the checks below demand both that the line is there uncut and that it may
    // wrap.
    const auto whole = [&paper](const QString &line) {
        for (const PaperText &text : paper.texts)
            if (text.paragraphs.contains(line))
                return text.rewrap;
        return false;
    };
    EXPECT_TRUE(whole("Clinic Name: " + name));
    EXPECT_TRUE(whole("Name:Maximilian Alexander Featherstonehaugh Worthington"));
    const QString cut = label->text();
    // Hiding and showing must cut the full text again and end at the same place. The earlier cut
    // is the reference, because where it falls depends on the font.
    label->setShown(false);
    label->setShown(true);
    EXPECT_EQ(label->text(), cut);
}

TEST_F(ReportPageTest, FooterSettingDecidesTheTextCell)
{
    Patient p = storePatient("Lee", "Ann", "1");
    cache(p);
    struct Case {
        QString footer;
        bool textCell;
        QString phoneShown;
    };
    // 4 in the footer list switches the text cell on. The last case drops 1 to 3 and keeps 4: the
    // phone flag turns to 0 while the cell stays, so the cell does not depend on the other footer
    // parts.
    for (const Case &c : {Case{"0_1_2_3", false, "1"}, Case{"0_1_2_3_4", true, "1"}, Case{"0_4", true, "0"}}) {
        setReportSetting("1", "0_1_2", c.footer);
        auto page = boundPage(p);
        // isVisible() is true only when the widget and its parents are shown, so without this the
        // cases that expect a text cell would fail.
        page->show();
        EXPECT_EQ(page->hasTextCell(), c.textCell) << c.footer.toStdString();
        EXPECT_EQ(page->findChild<QWidget *>("widget_text")->isVisible(), c.textCell) << c.footer.toStdString();
        EXPECT_EQ(page->printData()[14], c.phoneShown) << c.footer.toStdString();
    }
}

TEST_F(ReportPageTest, UnboundPageReportsItsItemsAsShown)
{
    ReportPage page(doctor_);
    const QStringList data = page.printData();
    // These entries are show flags, such as 0 for the logo, 1 for the patient lines and 14 for the
    // phone. With no setting applied through binding, they all read as shown.
    for (int i : {0, 1, 3, 8, 10, 12, 14})
        EXPECT_EQ(data[i], "1") << i;
    // Entry 5 is the path of the picture file to print, empty while the cell holds no image.
    EXPECT_EQ(data[5], "");
}

// An imported file has no exposure values: its line names no kV, mA or dose.
TEST_F(ReportPageTest, ImageWithoutExposureValuesShowsNoneOfTheirUnits)
{
    storeClinic();
    setReportSetting("1", "0_1_2", "0_1_2_3_4");
    setEdition("1");
    Patient p = storePatient("Lee", "Ann", "1");
    Image image;
    image.source = "File Import";
    image.patientType = "Adult";
    image.imageTime = "2024-05-07 10:00:00";
    std::vector<SImageStatus> states;
    // The image goes in by pointer and the test sets no id itself, so the patient gets the image
    // only after this call, when its id can be used below.
    ASSERT_EQ(service_->addImage(p.guid, &image, cv::Mat(120, 160, CV_8UC1, cv::Scalar(90)),
                                 cv::Mat(30, 40, CV_8UC1, cv::Scalar(90)), &states),
              1000);
    p.AppendImage(image);
    cache(p);
    auto page = boundPage(p);
    // Qt signals are public functions, so the test can emit this one for the cell and drive the
    // page as a drop would, without building a drag event.
    emit page->imageCell()->SendImageId(image.id);
    // Only the date part of the image time is shown: "2024-05-07 10:00:00" gives "2024-05-07".
    EXPECT_EQ(page->imageCell()->imageText(), "File Import  2024-05-07");
    EXPECT_EQ(page->printData()[6], "File Import  2024-05-07");
}

TEST_F(ReportPageTest, DroppedImageFillsTheCellAndReportsOneChange)
{
    storeClinic();
    setReportSetting("1", "0_1_2", "0_1_2_3_4");
    setEdition("1");
    Patient p = storePatient("Lee", "Ann", "1");
    const Image image = storeImage(p);
    cache(p);
    auto page = boundPage(p);
    // Created after binding, so that anything emitted while the page is set up is not counted.
    QSignalSpy modified(page.get(), &ReportPage::SendReportModify);

    // What the cell sends for a drop of this program's thumbnail, twice.
    emit page->imageCell()->SendImageId(image.id);
    emit page->imageCell()->SendImageId(image.id);
    loaded(*page);
    // The second drop carries the id already in the cell, so it must not count as another change
    // to the report.
    EXPECT_EQ(modified.count(), 1);
    EXPECT_TRUE(page->imageCell()->hasImage());
    EXPECT_EQ(page->imageCell()->imageText(), "70[kV]  2[mA]  0.00mGy*cm^2  Sensor  2024-05-06");

    const QStringList data = page->printData();
    EXPECT_EQ(data[5], root_.path() + "/TempFile/" + image.id + ".png");
    // imread reports failure by an empty Mat instead of an exception, so a missing file shows up
    // below as a size of 0 by 0.
    const cv::Mat written = cv::imread(data[5].toStdString(), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(written.cols, 160);
    EXPECT_EQ(written.rows, 120);
    EXPECT_EQ(data[6], "70[kV]  2[mA]  0.00mGy*cm^2  Sensor  2024-05-06");

    // Delete empties the image id, so nothing is written for printing.
    page->imageCell()->deleteClicked();
    EXPECT_EQ(page->imageId(), "");
    EXPECT_EQ(page->printData()[5], "");
}

// Only the patient's own images go into the cell; one that leaves the patient later is dropped
// by the next refresh.
TEST_F(ReportPageTest, OnlyThePatientsImagesAreTakenAndAVanishedOneIsDroppedOnRefresh)
{
    setReportSetting("1", "0_1_2", "0_1_2_3");
    Patient other = storePatient("Roe", "Bo", "0");
    const Image foreign = storeImage(other);
    Patient p = storePatient("Lee", "Ann", "1");
    const Image own = storeImage(p);
    cache(p);
    auto page = boundPage(p);
    QSignalSpy modified(page.get(), &ReportPage::SendReportModify);
    // Three ids to refuse: a real image of another patient, an id that belongs to nobody, and an
    // empty one. None may fill the cell or mark the report as modified.
    for (const QString &id : {foreign.id, QString("999999"), QString()}) {
        page->ReceiveImageId(id);
        loaded(*page);
        EXPECT_EQ(page->imageId(), "") << id.toStdString();
        EXPECT_FALSE(page->imageCell()->hasImage()) << id.toStdString();
    }
    EXPECT_EQ(modified.count(), 0);
    page->ReceiveImageId(own.id);
    loaded(*page);
    // A refused id must leave the accepted image in place, not clear the cell, and must not raise
    // a second change.
    page->ReceiveImageId("999999");
    loaded(*page);
    EXPECT_EQ(page->imageId(), own.id);
    EXPECT_TRUE(page->imageCell()->hasImage());
    EXPECT_EQ(modified.count(), 1);

    // The image is deleted elsewhere.
    p.images.clear();
    cache(p);
    // Has to exist before the refresh, since it collects the titles and texts of the boxes raised
    // during that call.
    BoxAnswerer boxes;
    page->ReceiveRefreshReportPages();
    loaded(*page);
    ASSERT_EQ(boxes.texts.size(), 1) << boxes.texts.join(" | ").toStdString();
    EXPECT_EQ(boxes.titles[0], "Tips");  // the program's box shows "Error" as "Tips"
    EXPECT_EQ(boxes.texts[0], "Saved picture does not exist");
    EXPECT_EQ(page->imageId(), "");
    EXPECT_FALSE(page->imageCell()->hasImage());
}

TEST_F(ReportPageTest, CommentLimitsByLanguage)
{
    struct Case {
        QString language;
        QString text;
        bool accepted;
    };
    // Thirteen one-letter lines with twelve breaks are only 25 characters, far below either
    // character limit, so the number of lines alone decides these cases.
    const QString thirteen = QStringList(QVector<QString>(13, "x").toList()).join("\n");
    const QString twelve = QStringList(QVector<QString>(12, "x").toList()).join("\n");
    // Each limit is tested on both sides: 12 lines, 1000 characters for CH, 2000 for EN. The limit
    // of 12 counts typed lines, not wrapped ones: 2000 letters without a break make 33 print lines
    // at 62 each and are still accepted.
    const Case cases[] = {
        {"EN", twelve, true},           {"EN", thirteen, false},
        {"CH", QString(1000, 'a'), true}, {"CH", QString(1001, 'a'), false},
        {"EN", QString(2000, 'a'), true}, {"EN", QString(2001, 'a'), false},
    };
    for (const Case &c : cases) {
        setLanguage(c.language);
        ReportPage page(doctor_);
        page.resize(428, 603);
        auto *comment = page.findChild<QPlainTextEdit *>("plainTextEdit_comment");
        // A refused text must bring back the previous content, neither emptied nor shortened, so
        // there has to be some content to come back to.
        comment->setPlainText("before");
        comment->setPlainText(c.text);
        EXPECT_EQ(comment->toPlainText(), c.accepted ? c.text : QString("before"))
            << c.language.toStdString() << " " << c.text.size();
    }
}

TEST_F(ReportPageTest, CommentIsCutIntoPrintLines)
{
    struct Case {
        QString language;
        QString text;
        QString lines;
    };
    const QString seventy = QString(70, 'e');
    const QString forty = QString(40, 'c');
    // Empty lines are dropped and each remaining line ends in a newline, so an empty comment gives
    // an empty string. EN cuts at 62 characters (70 = 62 + 8) and CH at 31 (40 = 31 + 9). The CH
    // case uses a Latin letter, so the language sets the width, not the characters.
    const Case cases[] = {
        {"EN", "abc\n\ndef", "abc\ndef\n"},
        {"EN", seventy, QString(62, 'e') + "\n" + QString(8, 'e') + "\n"},
        {"CH", forty, QString(31, 'c') + "\n" + QString(9, 'c') + "\n"},
        {"EN", "", ""},
    };
    for (const Case &c : cases) {
        setLanguage(c.language);
        ReportPage page(doctor_);
        page.findChild<QPlainTextEdit *>("plainTextEdit_comment")->setPlainText(c.text);
        EXPECT_EQ(page.printData()[7], c.lines) << c.text.toStdString();
    }
}

TEST_F(ReportPageTest, RestoredPageShowsItsValues)
{
    setReportSetting("1", "0_1_2", "0_1_2_3_4");
    Patient p = storePatient("Lee", "Ann", "1");
    const Image image = storeImage(p);
    cache(p);
    // The 2 makes this page "reportPage2", the only name whose saved record it may take over.
    auto page = boundPage(p, 2);
    // The texts, line types and colours all differ from one another, so two values swapped in the
    // long argument list below would be noticed.
    Page saved;
    saved.time = "2025-01-02 03:04";
    saved.imageId = image.id;
    saved.imageText = "saved line";
    saved.imageBLType = 4;
    saved.imageBLColor = QColor(1, 2, 3);
    saved.imageBGColor = QColor(4, 5, 6);
    saved.text = "restored comment";
    saved.fontSize = "14";
    saved.textAlign = "Right";
    saved.textColor = QColor(7, 8, 9);
    saved.textBLType = 5;
    saved.textBLColor = QColor(10, 11, 12);
    saved.textBGColor = QColor(13, 14, 15);
    page->ReceiveInitReportPageFromServer("reportPage1", saved);  // another page's record
    EXPECT_EQ(page->findChild<QPlainTextEdit *>("plainTextEdit_comment")->toPlainText(), "");
    page->ReceiveInitReportPageFromServer("reportPage2", saved);

    QString time, id, text, line, size, align;
    cv::Mat picture;
    // Start at a value other than the expected 4 and 5, so a parameter left unfilled fails its
    // check.
    int imageType = 0, textType = 0;
    QColor imageLine, imageBack, textColor, textLine, textBack;
    page->ReceiveGetReportData("reportPage2", time, picture, id, line, imageType, imageLine, imageBack, text, size,
                               align, textColor, textType, textLine, textBack);
    EXPECT_EQ(time, "2025-01-02 03:04");
    EXPECT_EQ(id, image.id);
    EXPECT_EQ(line, "saved line");
    EXPECT_EQ(imageType, 4);
    EXPECT_EQ(imageLine, QColor(1, 2, 3));
    EXPECT_EQ(imageBack, QColor(4, 5, 6));
    EXPECT_EQ(text, "restored comment");
    EXPECT_EQ(size, "14");
    EXPECT_EQ(align, "Right");
    EXPECT_EQ(textColor, QColor(7, 8, 9));
    EXPECT_EQ(textType, 5);
    EXPECT_EQ(textLine, QColor(10, 11, 12));
    EXPECT_EQ(textBack, QColor(13, 14, 15));
    EXPECT_TRUE(page->imageCell()->hasImage());
}

TEST_F(ReportPageTest, RestoredPageWithAMissingImageWarns)
{
    Patient p = storePatient("Lee", "Ann", "1");
    cache(p);
    auto page = boundPage(p);
    Page saved;
    // The patient has no images, so this id cannot be found.
    saved.imageId = "gone";
    saved.imageText = "old line";
    saved.imageBLType = 2;
    saved.text = "kept";
    BoxAnswerer boxes;
    page->ReceiveInitReportPageFromServer("reportPage1", saved);
    ASSERT_EQ(boxes.texts.size(), 1);
    // Lower case here, unlike the "Tips" of the refresh test, although the text of the box is the
    // same.
    EXPECT_EQ(boxes.titles[0], "tips");
    EXPECT_EQ(boxes.texts[0], "Saved picture does not exist");
    EXPECT_EQ(page->imageId(), "");
    // The caption goes with the lost picture, while the frame type and the comment are still
    // restored from the same record.
    EXPECT_EQ(page->imageCell()->imageText(), "");
    int type = 0;
    QColor line, back;
    page->imageCellStyle(type, line, back);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(page->findChild<QPlainTextEdit *>("plainTextEdit_comment")->toPlainText(), "kept");
}

TEST(ReportPageTexts, NameOrderSexAndSourceNames)
{
    struct Name {
        QString language, expected;
    };
    // CH puts the family name first without a space; other values, the empty language included,
    // give the given name, a space and the family name.
    for (const Name &n : {Name{"CH", "LiWei"}, Name{"EN", "Wei Li"}, Name{"", "Wei Li"}})
        EXPECT_EQ(ReportPage::patientName("Li", "Wei", n.language), n.expected) << n.language.toStdString();
    struct Sex {
        QString sex, expected;
    };
    // Only "0" gives M; an empty or unknown code falls to F.
    for (const Sex &s : {Sex{"0", "M"}, Sex{"1", "F"}, Sex{"", "F"}, Sex{"2", "F"}})
        EXPECT_EQ(ReportPage::sexText(s.sex), s.expected) << s.sex.toStdString();
    struct Source {
        QString source, edition, expected;
    };
    // The name depends on source and edition together: a source renamed in edition 2 may keep its
    // name in 3, or the other way round. A source without a rule, such as "Other", comes back
    // unchanged.
    const Source sources[] = {
        {"Sensor", "3", "tevo DS"}, {"Sensor", "2", "Moxen Sensor"}, {"Sensor", "0", "Sensor"},
        {"Kovo", "2", "Moxen Scanner"}, {"Kovo", "3", "Kovo"},       {"Ostra", "3", "tevo PS"},
        {"Ostra", "2", "Ostra"},        {"KPSensor", "2", "Sensor"}, {"TWAIN", "3", "TWAIN"},
        {"File Import", "1", "File Import"}, {"Other", "3", "Other"},
    };
    for (const Source &s : sources)
        EXPECT_EQ(ReportPage::sourceName(s.source, s.edition), s.expected)
            << s.source.toStdString() << "/" << s.edition.toStdString();
}

TEST_F(ReportPageTest, PatientLinesFollowTheLanguage)
{
    setLanguage("CH");
    Patient p = storePatient("Li", "Wei", "0");
    cache(p);
    auto page = boundPage(p);
    // The language changes only the order and spacing of the name; the captions stay English.
    EXPECT_EQ(page->printData()[2], "Chart No:C-1001\nName:LiWei\nSex:M\nAge:42");
}

TEST_F(ReportPageTest, TextPropertyDialogStartsFromTheCellAndRedrawsIt)
{
    ReportPage page(doctor_);
    page.AttributeClicked();
    Attribute *dialog = page.attributeDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QComboBox *>("comboBox_textsize")->currentText(), "11");
    EXPECT_EQ(dialog->findChild<QComboBox *>("comboBox_boxLineType")->currentIndex(), 1);
    dialog->findChild<QComboBox *>("comboBox_boxLineType")->setCurrentIndex(0);  // "No Line"
    // On a list that is not editable, setCurrentText selects a matching entry and ignores a text
    // it does not have, so the size must be one the list offers.
    dialog->findChild<QComboBox *>("comboBox_textsize")->setCurrentText("16");
    dialog->findChild<QPushButton *>("pushButton_ok")->click();

    QString size, align;
    QColor color, line, back;
    // Starts at -1 because the expected type is 0, which an untouched zero would match by
    // accident.
    int type = -1;
    page.textCellStyle(size, align, color, type, line, back);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(size, "16");
    EXPECT_EQ(align, "Left");  // the hidden list sends back what it received
    auto *comment = page.findChild<QPlainTextEdit *>("plainTextEdit_comment");
    EXPECT_TRUE(comment->styleSheet().startsWith("QPlainTextEdit#plainTextEdit_comment{border:2px solid rgb(0,255,0);"))
        << comment->styleSheet().toStdString();  // no line, drawn 2 px wider while selected
    // 16 to the default 11: the comment's text larger than the report font by that much.
    const double report = page.findChild<QLabel *>("label_Name")->font().pixelSize();
    // 16/11 is about 1.45. pixelSize() is a whole number, so the ratio can only come near: over a
    // 13 px font the exact size would be 18.9 px, and 19 px gives 1.46.
    EXPECT_NEAR(comment->font().pixelSize() / report, 16.0 / 11, 0.1);

    // Cancel of a new dialog changes nothing.
    page.AttributeClicked();
    page.attributeDialog()->findChild<QComboBox *>("comboBox_textsize")->setCurrentText("72");
    page.attributeDialog()->findChild<QPushButton *>("pushButton_cancel")->click();
    page.textCellStyle(size, align, color, type, line, back);
    EXPECT_EQ(size, "16");
}

TEST_F(ReportPageTest, HiddenPictureLogoIsBlankedAndComesBack)
{
    storeClinic(1);
    Patient p = storePatient("Lee", "Ann", "1");
    cache(p);
    setReportSetting("1", "0_1", "0_1_2_3");
    auto page = boundPage(p);
    EXPECT_TRUE(item(*page, "label_logo")->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(page->printData()[0], "0");
    setReportSetting("1", "0_1_2", "0_1_2_3");
    // The page is already bound, so the new setting reaches it through this refresh, which must
    // also bring the blanked logo picture back.
    page->ReceiveRefreshReportPages();
    loaded(*page);
    EXPECT_FALSE(item(*page, "label_logo")->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(page->printData()[0], "1");
}

// A message box over the page leaves the typed findings drawn.
TEST_F(ReportPageTest, FindingsStayDrawnWhileAMessageBoxIsOpen)
{
    setReportSetting("1", "0_1_2", "0_1_2_3_4");
    Patient p = storePatient("Lee", "Ann", "1");
    cache(p);
    auto page = boundPage(p);
    auto *comment = page->findChild<QPlainTextEdit *>("plainTextEdit_comment");
    comment->setFocus();
    comment->setPlainText("Caries on tooth 16\nRecall in six months");
    QApplication::processEvents();
    // Counts the dark pixels of the text area alone, without the frame. grab() renders the widget
    // itself, so a box lying over it does not lower the count; only text that is no longer drawn
    // does.
    const auto darkPixels = [comment] {
        const QImage shot = comment->viewport()->grab().toImage();
        int dark = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                dark += qGray(shot.pixel(x, y)) < 100;
        return dark;
    };
    const int before = darkPixels();
    // The comparison at the end means something only if the findings were drawn to begin with.
    ASSERT_GT(before, 50);
    // Stays at -1 if no box ever comes up, and the last check then fails.
    int during = -1;
    QTimer watch;
    // The message box runs its own event loop and holds up the test, so the measuring is done by a
    // timer that fires inside that loop. It also closes the box; otherwise the call below would
    // not return.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            during = darkPixels();
            box->close();
        }
    });
    watch.start(20);
    ShellMessage::information(page.get(), "Tips", "A notice over the page");
    // Allows a loss of up to a tenth for small drawing differences: from 500 dark pixels, more
    // than 450 must remain.
    EXPECT_GT(during, before * 9 / 10);
}
