// The image cell, the header/footer label, the text cell and the two property dialogs.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <opencv2/core.hpp>

#include "Report/Attribute.h"
#include "Report/AttributeImage.h"
#include "Report/HVKQLabel.h"
#include "Report/HVKQScrollArea.h"
#include "Report/HVKTextEdit.h"
#include "Report/IconQLabel.h"
#include "Report/QLabelResize.h"

namespace {
// Size and type are compared before the pixels because cv::norm of two matrices demands that both
// agree and throws otherwise. NORM_INF is the largest absolute difference over all channels, so 0
// means equal pixel for pixel.
bool same(const cv::Mat &a, const cv::Mat &b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}
}  // namespace

TEST(IconQLabel, HiddenItemKeepsItsText)
{
    IconQLabel label;
    EXPECT_EQ(label.isShown(), 1);  // shown until the page's settings say otherwise
    label.setContent("Address: 12 High Street");
    // Hiding empties the drawn text() only. content() has to keep the string, since setShown(true)
    // is given no text and takes it from there.
    label.setShown(false);
    EXPECT_EQ(label.isShown(), 0);
    EXPECT_EQ(label.text(), "");
    EXPECT_EQ(label.content(), "Address: 12 High Street");
    label.setShown(true);
    EXPECT_EQ(label.text(), "Address: 12 High Street");
}

// The same 603 x 340 cell is asked for each location. With "1" the information line shows and the
// picture may shrink to 307; the other locations hide the line and the picture's minimum rises by
// 23 to 330.
TEST(HVKQLabel, InformationLineSetsThePictureHeight)
{
    struct Case {
        QString location;
        int minimum;
    };
    for (const Case &c : {Case{"1", 307}, Case{"2", 330}, Case{"", 330}}) {
        HVKQLabel cell;
        cell.resize(603, 340);
        cell.ReceiveImageTextLocation(c.location);
        auto *picture = cell.findChild<QLabelResize *>("label_image");
        auto *line = cell.findChild<QLabel *>("label_text");
        EXPECT_EQ(picture->minimumHeight(), c.minimum) << c.location.toStdString();
        // The cell is never shown, so isVisible() would be false for the line in every case.
        // isHidden() tells whether the line itself was hidden, whatever the state of its parent.
        EXPECT_EQ(!line->isHidden(), c.location == "1") << c.location.toStdString();
    }
}

TEST(HVKQLabel, InvertTwiceRestoresAGreyPictureAndLeavesColourAlone)
{
    HVKQLabel cell;
    cv::Mat grey(20, 30, CV_8UC1);
    cv::randu(grey, 0, 255);
    // cv::Mat copies share their pixels, so the cell gets a clone; an inversion in place would
    // otherwise change the reference the result is compared with.
    cell.setImage(grey.clone());
    cell.ReversedPhaseClicked();
    // Row 3, column 4. An 8-bit grey value v becomes 255 - v, for instance 100 becomes 155, and a
    // second inversion gives v back.
    EXPECT_EQ(cell.image().at<uchar>(3, 4), 255 - grey.at<uchar>(3, 4));
    cell.ReversedPhaseClicked();
    EXPECT_TRUE(same(cell.image(), grey));

    cv::Mat colour(10, 10, CV_8UC3, cv::Scalar(10, 20, 30));
    cell.setImage(colour.clone());
    // Three channels count as colour here: even a single Invert leaves the picture as it was, in
    // values and in type.
    cell.ReversedPhaseClicked();
    EXPECT_TRUE(same(cell.image(), colour));
}

// For a four-channel picture Invert switches between the stored picture and a three-channel one
// made from it. The stored one is state that outlives the call, so a new picture has to replace
// it.
TEST(HVKQLabel, NewPictureClearsTheInvertedState)
{
    HVKQLabel cell;
    // The channel order is blue, green, red, alpha, so this is opaque red and the next picture
    // opaque blue.
    cell.setImage(cv::Mat(8, 8, CV_8UC4, cv::Scalar(0, 0, 255, 255)));  // red
    cell.ReversedPhaseClicked();  // keeps the red picture for the next Invert
    const cv::Mat blue(8, 8, CV_8UC4, cv::Scalar(255, 0, 0, 255));
    cell.setImage(blue);
    // This is the first Invert of the blue picture. If setImage had kept the inverted state, this
    // click would count as the second one and bring the red picture back.
    cell.ReversedPhaseClicked();
    ASSERT_EQ(cell.image().channels(), 3);
    EXPECT_EQ(cell.image().at<cv::Vec3b>(0, 0), cv::Vec3b(255, 0, 0));  // the blue one, never the old red
    cell.ReversedPhaseClicked();
    // The second Invert returns the stored picture itself: same() also compares the type, so all
    // four channels must be back.
    EXPECT_TRUE(same(cell.image(), blue));
}

TEST(HVKQLabel, DeleteEmptiesTheCellAndInvertThenDoesNothing)
{
    HVKQLabel cell;
    QSignalSpy deleted(&cell, &HVKQLabel::SendDeleteClicked);
    cell.setImage(cv::Mat(8, 8, CV_8UC1, cv::Scalar(9)));
    cell.setImageText("70[kV]", "70[kV]");
    // Delete has to clear the picture and its information text together and announce itself once;
    // the picture label then shows the prompt for dragging one in.
    cell.deleteClicked();
    EXPECT_EQ(deleted.count(), 1);
    EXPECT_FALSE(cell.hasImage());
    EXPECT_EQ(cell.imageText(), "");
    EXPECT_EQ(cell.findChild<QLabelResize *>("label_image")->text(), "Drag in the picture from the left");
    // After a delete there is nothing to invert. The click must neither fail on the empty matrix
    // nor bring the deleted picture back from a kept copy.
    cell.ReversedPhaseClicked();
    EXPECT_TRUE(cell.image().empty());
    EXPECT_FALSE(cell.hasImage());
}

// Types 0 to 3 are solid lines as wide as their number, 4 is dotted and 5 dashed, both 2 wide.
// Numbers outside that list, here 7 and -1, fall back to a solid line of width 1.
TEST(HVKQLabel, BorderSpecFollowsTheLineType)
{
    struct Case {
        int type;
        int width;
        QString style;
    };
    const Case cases[] = {{0, 0, "solid"}, {1, 1, "solid"}, {2, 2, "solid"},  {3, 3, "solid"},
                          {4, 2, "dotted"}, {5, 2, "dashed"}, {7, 1, "solid"}, {-1, 1, "solid"}};
    for (const Case &c : cases) {
        HVKQLabel cell;
        cell.setCellStyle(c.type, Qt::red, Qt::blue);
        // No case expects -5, so a borderSpec that left the width unset would fail in each row.
        int width = -5;
        QColor line, background;
        QString style;
        cell.borderSpec(width, line, background, style);
        EXPECT_EQ(width, c.width) << c.type;
        EXPECT_EQ(style, c.style) << c.type;
        EXPECT_EQ(line, QColor(Qt::red));
        EXPECT_EQ(background, QColor(Qt::blue));
    }
}

// 300 characters are accepted whole, one more is not. Without the limit the insertion would leave
// 301 characters and the cursor at 101; the refusal must also not throw the cursor to the start or
// end.
TEST(HVKTextEdit, TypingPastTheLimitKeepsTextAndCursor)
{
    HVKTextEdit edit;
    const QString text(300, QChar('a'));
    edit.setPlainText(text);
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(100);
    // textCursor() hands out a copy, so the move to 100 takes effect in the editor only once the
    // cursor is set back.
    edit.setTextCursor(cursor);
    edit.insertPlainText("b");
    EXPECT_EQ(edit.toPlainText(), text);
    EXPECT_EQ(edit.textCursor().position(), 100);
}

TEST(Attribute, RoundTripsItsValuesAndHidesTheAlignment)
{
    Attribute dialog;
    QSignalSpy sent(&dialog, &Attribute::SendAttributeData);
    dialog.ReceiveInitAttribute("14", "Right", QColor(1, 2, 3), 4, QColor(4, 5, 6), QColor(7, 8, 9));
    // The dialog is shown before the alignment box is checked, because a child of an unshown
    // dialog is never visible and the check would prove nothing.
    dialog.show();
    EXPECT_FALSE(dialog.findChild<QComboBox *>("comboBox_textAlign")->isVisible());
    EXPECT_EQ(dialog.windowTitle(), "");
    EXPECT_EQ(dialog.findChild<QLabel *>("label")->text(), "Text Box Proterty");
    // OK sends the six values in the order ReceiveInitAttribute took them and closes the dialog.
    // The alignment goes along although its box is hidden, so "Right" must come back unchanged.
    dialog.findChild<QPushButton *>("pushButton_ok")->click();
    ASSERT_EQ(sent.count(), 1);
    const QList<QVariant> v = sent.at(0);
    EXPECT_EQ(v.at(0).toString(), "14");
    EXPECT_EQ(v.at(1).toString(), "Right");
    EXPECT_EQ(v.at(2).value<QColor>(), QColor(1, 2, 3));
    EXPECT_EQ(v.at(3).toInt(), 4);
    EXPECT_EQ(v.at(4).value<QColor>(), QColor(4, 5, 6));
    EXPECT_EQ(v.at(5).value<QColor>(), QColor(7, 8, 9));
    EXPECT_FALSE(dialog.isVisible());
}

TEST(Attribute, UnknownSizeKeepsTheListAndCancelSendsNothing)
{
    Attribute dialog;
    QSignalSpy sent(&dialog, &Attribute::SendAttributeData);
    dialog.ReceiveInitAttribute("11", "Left", Qt::black, 1, Qt::green, Qt::white);
    // The second call brings nothing the dialog can use: the size is not in the list, the colours
    // are invalid and the line type is 0. The values of the first call must therefore stand: "11",
    // black and line type 1.
    dialog.ReceiveInitAttribute("13", "", QColor(), 0, QColor(), QColor());  // no item "13"; line type 0 ignored
    dialog.findChild<QPushButton *>("pushButton_cancel")->click();
    EXPECT_EQ(sent.count(), 0);
    // click() also works on a dialog that is not shown, so OK after Cancel reads out what the
    // dialog still holds.
    dialog.findChild<QPushButton *>("pushButton_ok")->click();
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.at(0).at(0).toString(), "11");
    EXPECT_EQ(sent.at(0).at(3).toInt(), 1);
    EXPECT_EQ(sent.at(0).at(2).value<QColor>(), QColor(Qt::black));
}

TEST(AttributeImage, RoundTripsItsValuesAndCancelSendsNothing)
{
    AttributeImage dialog;
    QSignalSpy sent(&dialog, &AttributeImage::SendAttributeData);
    dialog.ReceiveInitAttribute(5, QColor(10, 20, 30), QColor(40, 50, 60));
    EXPECT_EQ(dialog.findChild<QLabel *>("label")->text(), "Text Box Property");
    dialog.findChild<QPushButton *>("pushButton_cancel")->click();
    dialog.findChild<QPushButton *>("pushButton_close")->click();
    EXPECT_EQ(sent.count(), 0);
    // The index in the list is the line type itself: choosing index 0 replaces the initial type 5
    // by 0, while both colours are sent as they came.
    dialog.findChild<QComboBox *>("comboBox_boxLineType")->setCurrentIndex(0);  // "No Line"
    dialog.findChild<QPushButton *>("pushButton_ok")->click();
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.at(0).at(0).toInt(), 0);
    EXPECT_EQ(sent.at(0).at(1).value<QColor>(), QColor(10, 20, 30));
    EXPECT_EQ(sent.at(0).at(2).value<QColor>(), QColor(40, 50, 60));
}

TEST(HVKQLabel, PropertyDialogAnswerRedrawsTheCell)
{
    HVKQLabel cell;
    QSignalSpy changed(&cell, &HVKQLabel::SendAttributeData);
    cell.propertyClicked();
    // The dialog can be fetched right after propertyClicked(), so that call must return with the
    // dialog open and not wait for its answer.
    AttributeImage *dialog = cell.propertyDialog();
    ASSERT_NE(dialog, nullptr);
    // A new cell starts with line type 1. The answer 4 then has to reach the cell itself, which
    // cellStyle() reads back, and be announced once.
    EXPECT_EQ(dialog->findChild<QComboBox *>("comboBox_boxLineType")->currentIndex(), 1);
    dialog->findChild<QComboBox *>("comboBox_boxLineType")->setCurrentIndex(4);
    dialog->findChild<QPushButton *>("pushButton_ok")->click();
    EXPECT_EQ(changed.count(), 1);
    int type = 0;
    QColor line, background;
    cell.cellStyle(type, line, background);
    EXPECT_EQ(type, 4);
}

TEST(HVKQScrollArea, BothAreasAnnounceEveryResize)
{
    HVKQScrollArea area;
    HVKQWidget_ScrollArea widget;
    EXPECT_EQ(area.objectName(), "HVKQScrollArea");
    EXPECT_EQ(widget.objectName(), "HVKQWidget_ScrollArea");
    QSignalSpy areaResized(&area, &HVKQScrollArea::SendHVKQScrollArea_resizeEvent);
    QSignalSpy widgetResized(&widget, &HVKQWidget_ScrollArea::Send_HVKQWidget_ScrollArea_resizeEvent);
    area.show();
    widget.show();
    QApplication::processEvents();
    // Showing the widgets brings resize events of its own, so the signals are counted from here
    // on. Each of the two widths differs from the one before, as setting an unchanged size sends
    // no event.
    const int areaBefore = areaResized.count(), widgetBefore = widgetResized.count();
    for (int w : {500, 600}) {
        area.resize(w, 300);
        widget.resize(w, 300);
        QApplication::processEvents();
    }
    EXPECT_EQ(areaResized.count() - areaBefore, 2);
    EXPECT_EQ(widgetResized.count() - widgetBefore, 2);
}
