/*
 * Checks the records that hold an image's processing state and working pixels: their defaults,
 * what a copy shares with its source, and how two flags pass to and from JSON through Service.
 * SImageStatus copies are independent, while ImageData copies share pixel memory until one is
 * given a new cv::Mat. The JSON test points the global data root at a temporary folder.
 */
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTemporaryDir>

#include "Diagnose/ImageData.h"
#include "Diagnose/SImageStatus.h"
#include "Global/Global.h"
#include "SQLService/Service.h"

TEST(ProcessingState, DefaultsAndCopies)
{
    SImageStatus s;
    EXPECT_EQ(s.nbegin, 0);
    EXPECT_EQ(s.nend, 255);
    EXPECT_EQ(s.autoContrast, 2);
    EXPECT_EQ(s.autoSharpen, 1);
    EXPECT_EQ(s.hd, 0);
    EXPECT_EQ(s.prehandle, 0);
    EXPECT_TRUE(s.measures.isEmpty());
    EXPECT_TRUE(s.id.isEmpty());
    EXPECT_FALSE(s.savedOnServer);

    s.measures.append({"1", "L", "255_255_0", "12.5", "mm", "0", "1_2+3_4+"});
    SImageStatus copy = s;
    // Writing through the copy must detach both the outer list and the inner row, or the original
    // would change too.
    copy.measures[0][1] = "A";
    EXPECT_EQ(s.measures[0][1], "L");
}

TEST(ProcessingState, StoredFlagsAreFalseOnlyForFalseInAnyCase)
{
    QTemporaryDir root;  // the client's settings
    // Set before Service is built, so that the settings come from the temporary folder.
    Global::setDataRoot(root.path());
    Service service(nullptr);
    // Text and real JSON booleans are both accepted, and an empty string counts as true.
    const struct {
        QJsonValue value;
        bool expected;
    } cases[] = {{"False", false}, {"false", false}, {"FALSE", false}, {false, false},
                 {"True", true},   {"true", true},   {true, true},     {"", true}};
    for (const auto &c : cases) {
        SImageStatus s;
        ASSERT_TRUE(service.statusFromJson(QJsonObject{{"reverse", c.value}, {"applyColormap", c.value}}, &s));
        EXPECT_EQ(s.reverse, c.expected) << c.value.toVariant().toString().toStdString();
        EXPECT_EQ(s.applyColormap, c.expected) << c.value.toVariant().toString().toStdString();
    }
    // Writing stays "True" / "False".
    SImageStatus s;
    s.reverse = true;
    const QJsonObject o = service.statusToJsonObject(s, "p", "i", "updateby", true);
    EXPECT_EQ(o.value("reverse").toString(), "True");
    EXPECT_EQ(o.value("applyColormap").toString(), "False");
    // The root is global to the process and the folder goes away with this test, so later tests
    // must not inherit it.
    Global::setDataRoot(QString());
}

TEST(WorkingRecord, CopiesSharePixelsUntilGivenANewImage)
{
    ImageData a;
    EXPECT_EQ(a.displayScale, 1.0f);
    EXPECT_EQ(a.historyPos, 0);
    a.processed = cv::Mat(4, 4, CV_8UC1, cv::Scalar(1));
    ImageData b = a;
    b.processed.at<uchar>(0, 0) = 9;  // in place: both see it
    EXPECT_EQ(a.processed.at<uchar>(0, 0), 9);
    b.processed = cv::Mat(2, 2, CV_8UC1, cv::Scalar(5));  // a new image: a keeps its own
    EXPECT_EQ(a.processed.rows, 4);
    EXPECT_EQ(a.processed.at<uchar>(1, 1), 1);
}
