/*
 * Checks the record types and the error texts with small hand-made values. The table tests run one
 * object or one lookup per row and print the row's code on failure. The image tests follow the
 * list of states together with the current and applied slots, which change as states are added,
 * picked or updated. The matrix tests compare data pointers to tell a deep copy from shared
 * pixels. The patient tests cover images and reports that are found by id.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "Records/Clinic.h"
#include "Records/Doctor.h"
#include "Records/ErrorText.h"
#include "Records/Image.h"
#include "Records/Patient.h"

TEST(DoctorTest, DeletePermissionFollowsUserType)
{
    // Only 1 and -1 carry the permission. Their neighbours 0, 2 and -2 are listed so that a range
    // check or a sign test would fail.
    const struct { int type; bool allowed; } cases[] = {
        {1, true}, {-1, true}, {0, false}, {2, false}, {-2, false}, {7, false}};
    for (const auto &c : cases) {
        Doctor d;
        d.userType = c.type;
        EXPECT_EQ(d.HasDeletePermission(), c.allowed) << c.type;
        EXPECT_EQ(d.IsAdministrator(), c.allowed) << c.type;
    }
}

TEST(ErrorTextTest, ServerCodes)
{
    // 0 and 900 share one text. 1000 lies close to the known 1002 but still falls through to the
    // unknown text.
    const struct { int code; const char *text; } cases[] = {
        {0, "Failed to connect to the server"},
        {900, "Failed to connect to the server"},
        {700, "Server error"},
        {800, "Response timeout"},
        {1002, "Input error, please check the input"},
        {1000, "unknown error"},
        {-1, "unknown error"},
    };
    ErrorText et;
    for (const auto &c : cases)
        EXPECT_EQ(et.ServerErrorText(c.code), QString(c.text)) << c.code;
}

TEST(ErrorTextTest, PacsCodes)
{
    // -1 to -9 have a text behind the number. Any other code listed, such as 3, 0 or -10, gives
    // just the number and a colon.
    const struct { int code; const char *text; } cases[] = {
        {-1, "-1:The underlying network failed to initialize"},
        {-2, "-2:Failed to create connection"},
        {-3, "-3:ASC_setTransportLayerType error"},
        {-4, "-4:ASC_addPresentationContext error"},
        {-5, "-5:Association Rejected:"},
        {-6, "-6:Association Request Failed:"},
        {-7, "-7:No acceptable Presentation Contexts"},
        {-8, "-8:No presentation context"},
        {-9, "-9:Worklist query failed"},
        {3, "3:"},
        {0, "0:"},
        {-10, "-10:"},
    };
    ErrorText et;
    for (const auto &c : cases)
        EXPECT_EQ(et.PacsErrorText(c.code), QString(c.text)) << c.code;
}

TEST(ClinicTest, DefaultsAndLogoText)
{
    Clinic c;
    EXPECT_EQ(c.id, 2);
    EXPECT_TRUE(c.logo.isNull());
    // QString compares null and empty as equal, so either result passes.
    EXPECT_EQ(c.logoBase64(), QString());
    c.logo = QImage(4, 4, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before it is encoded.
    c.logo.fill(Qt::red);
    // The logo is decoded again instead of comparing the text, so the test does not depend on how
    // the PNG was compressed.
    const QByteArray png = QByteArray::fromBase64(c.logoBase64().toLatin1());
    QImage back;
    ASSERT_TRUE(back.loadFromData(png, "PNG"));
    EXPECT_EQ(back.pixelColor(1, 1), QColor(Qt::red));
}

namespace {
// The default contrast of 50 lets a test tell an untouched state from one it has overwritten.
SImageStatus state(const QString &id, int contrast = 50)
{
    SImageStatus s;
    s.id = id;
    s.contrast = contrast;
    return s;
}
}  // namespace

TEST(ImageTest, Defaults)
{
    Image img;
    EXPECT_EQ(img.nLuminance, -1);
    EXPECT_FLOAT_EQ(img.measurementFactor, 0.02f);
    EXPECT_EQ(img.StatusCount(), 0);
    EXPECT_EQ(img.value40, -1);
    EXPECT_EQ(img.value28, 12);
    EXPECT_EQ(img.GetCurrentStatus().nend, 255);
    EXPECT_EQ(img.GetCurrentStatus().autoContrast, 2);
    EXPECT_EQ(img.GetCurrentStatus().autoSharpen, 1);
}

// The server's decimal ids in the order it made them ("End Status" first); other ids as texts.
TEST(ImageTest, AddStatusSortsInTheServersOrderAndSetsSlotsFromTwoOn)
{
    Image img;
    img.AddStatus(state("9", 10));
    // One state: slots untouched.
    EXPECT_EQ(img.GetCurrentStatus().id, QString());
    EXPECT_EQ(img.GetAppliedStatus().id, QString());
    img.AddStatus(state("10", 20));
    img.AddStatus(state("100", 40));
    // Sorted as the number 11, so it lands between 10 and 100. Compared as text, "011" would come
    // before "10".
    img.AddStatus(state("011", 50));
    ASSERT_EQ(img.StatusCount(), 4);
    EXPECT_EQ(img.statuses[0].id, "9");
    EXPECT_EQ(img.statuses[1].id, "10");
    EXPECT_EQ(img.statuses[2].id, "011");
    EXPECT_EQ(img.statuses[3].id, "100");
    // The second state filled both slots from the first entry of the list, and the later additions
    // left them there.
    EXPECT_EQ(img.GetCurrentStatus().id, "9");
    EXPECT_EQ(img.GetAppliedStatus().contrast, 10);
    // A decimal id comes before the texts, and the texts sort alphabetically: b, 10, a becomes 10,
    // a, b.
    Image texts;
    for (const char *id : {"b", "10", "a"})
        texts.AddStatus(state(id));
    EXPECT_EQ(texts.statuses[0].id, "10");
    EXPECT_EQ(texts.statuses[1].id, "a");
    EXPECT_EQ(texts.statuses[2].id, "b");
}

TEST(ImageTest, StatusAtInsideAndPastTheEnd)
{
    Image img;
    img.AddStatus(state("a"));
    img.AddStatus(state("b", 70));
    // Reading a state by index also makes it the current one, which the next check relies on.
    EXPECT_EQ(img.StatusAt(1).contrast, 70);
    EXPECT_EQ(img.GetCurrentStatus().id, "b");
    // The index equals the count, one past the last. The result is a stand-alone state with the id
    // "NULL", and the current state stays b.
    const SImageStatus none = img.StatusAt(img.StatusCount());
    EXPECT_EQ(none.id, "NULL");
    EXPECT_EQ(img.GetCurrentStatus().id, "b");
    EXPECT_EQ(img.StatusAt(-1).id, "NULL");
}

TEST(ImageTest, RemoveStatusNeverRemovesFirst)
{
    Image img;
    img.AddStatus(state("1"));
    img.AddStatus(state("2"));
    img.AddStatus(state("3"));
    // The first state is protected by its position, so its id is refused although it is held.
    EXPECT_FALSE(img.RemoveStatus("1"));
    EXPECT_EQ(img.StatusCount(), 3);
    EXPECT_TRUE(img.RemoveStatus("3"));
    EXPECT_FALSE(img.RemoveStatus("3"));
    EXPECT_FALSE(img.RemoveStatus("nope"));
    ASSERT_EQ(img.StatusCount(), 2);
    EXPECT_EQ(img.statuses[1].id, "2");
}

TEST(ImageTest, RemoveStatusSkipsAFirstStateWithTheSameId)
{
    Image img;
    // Equal ids keep the order in which they were added. The removal passes over the first entry
    // and takes the second, leaving contrast 1.
    img.AddStatus(state("5", 1));
    img.AddStatus(state("5", 2));
    EXPECT_TRUE(img.RemoveStatus("5"));
    ASSERT_EQ(img.StatusCount(), 1);
    EXPECT_EQ(img.statuses[0].contrast, 1);
}

TEST(ImageTest, UpdataStatusKeepId)
{
    // With an empty list only the current slot takes the values. Nothing was replaced, so the flag
    // stays false although the call succeeds.
    Image empty;
    SImageStatus s = state("x", 60);
    EXPECT_TRUE(empty.UpdataStatus(&s, true));
    EXPECT_EQ(empty.StatusCount(), 0);
    EXPECT_EQ(empty.GetCurrentStatus().contrast, 60);
    EXPECT_FALSE(empty.IsStatusReplaced());

    Image img;
    img.AddStatus(state("1"));
    img.AddStatus(state("2"));  // current = "1"
    SImageStatus n = state("new", 80);
    // With true, the current id is written back into the caller's object, so "new" becomes "1" and
    // the stored state 1 takes contrast 80.
    img.UpdataStatus(&n, true);
    EXPECT_EQ(n.id, "1");
    EXPECT_EQ(img.statuses[0].contrast, 80);
    EXPECT_EQ(img.statuses[0].id, "1");
    EXPECT_TRUE(img.IsStatusReplaced());

    SImageStatus k = state("zz", 90);
    // With false, the slot takes the new id "zz", and the list keeps the contrast of 80 from the
    // step before.
    img.UpdataStatus(&k, false);
    EXPECT_EQ(img.GetCurrentStatus().id, "zz");
    EXPECT_EQ(img.statuses[0].contrast, 80);
}

TEST(ImageTest, UpdataStatusByValueOverwritesEveryMatch)
{
    Image img;
    img.AddStatus(state("1"));
    img.AddStatus(state("2"));
    img.AddStatus(state("2"));
    // Matches by id, so both states with id 2 change and state 1 keeps its default of 50.
    img.UpdataStatus(state("2", 11));
    EXPECT_EQ(img.statuses[0].contrast, 50);
    EXPECT_EQ(img.statuses[1].contrast, 11);
    EXPECT_EQ(img.statuses[2].contrast, 11);
}

TEST(ImageTest, IsStatusNewComparesStatesAfterTheFirst)
{
    Image img;
    img.AddStatus(state("1", 10));
    img.AddStatus(state("2", 20));
    // Contrast 10 equals only the first state, which is not compared, so it counts as new.
    // Contrast 20 equals the second. The id "x" matches neither, so the id plays no part.
    EXPECT_TRUE(img.IsStatusNew(state("x", 10)));
    EXPECT_FALSE(img.IsStatusNew(state("x", 20)));
}

TEST(ImageTest, OriginalMatturnsGreyAndCopies)
{
    Image img;
    // 2 rows by 3 columns, which QSize gives as width 3, height 2.
    cv::Mat colour(2, 3, CV_8UC3, cv::Scalar(10, 20, 30));
    img.SetOriginalMat(colour);
    EXPECT_EQ(img.GetOriginalMat().channels(), 1);
    EXPECT_EQ(img.GetOriginalSize(), QSize(3, 2));
    // Blacking out the source afterwards proves that the image holds its own pixels: a shared
    // buffer would read 0 now.
    colour.setTo(cv::Scalar(0, 0, 0));
    EXPECT_NE(img.GetOriginalMat().at<uchar>(0, 0), 0);
    EXPECT_NE(img.GetWorkingCopy().data, img.GetOriginalMat().data);

    cv::Mat rgba(2, 2, CV_8UC4, cv::Scalar(1, 1, 1, 255));
    img.SetOriginalMat(rgba);
    EXPECT_EQ(img.GetOriginalMat().channels(), 1);
}

TEST(ImageTest, SmallAndZoomCopiesAndSharing)
{
    Image img;
    cv::Mat m(4, 4, CV_8UC1, cv::Scalar(5));
    img.SetSmallMat(m);
    img.SetZoomMat(m);
    // Different data pointers mean the setters made deep copies. AssignSmallMat below takes the
    // matrix header only, so there the pointers are equal.
    EXPECT_NE(img.GetSmallMat().data, m.data);
    EXPECT_NE(img.GetZoomMat().data, m.data);
    img.AssignSmallMat(m);
    EXPECT_EQ(img.GetSmallMat().data, m.data);
    Image copy = img;
    EXPECT_EQ(copy.GetSmallMat().data, m.data);  // copies share pixels
}

TEST(PatientTest, InsertAppendRefuseHeldIds)
{
    Patient p;
    Image a, b, c;
    a.id = "a";
    b.id = "b";
    c.id = "c";
    EXPECT_TRUE(p.AppendImage(a));
    // Insert puts the image in front and append at the end: a, then b a, then b a c. The two
    // refused calls must leave this order alone.
    EXPECT_TRUE(p.InsertImage(b));
    EXPECT_TRUE(p.AppendImage(c));
    EXPECT_FALSE(p.InsertImage(a));
    EXPECT_FALSE(p.AppendImage(c));
    QStringList order;
    for (const Image &i : p.images)
        order << i.id;
    EXPECT_EQ(order, QStringList({"b", "a", "c"}));
}

TEST(PatientTest, GetUpdateRemoveImage)
{
    Patient p;
    Image a;
    a.id = "a";
    a.source = "Kovo";
    p.AppendImage(a);
    Image out;
    // A marker that shows a failed lookup does not write to the output.
    out.source = "unchanged";
    EXPECT_FALSE(p.GetImage("zz", out));
    EXPECT_EQ(out.source, "unchanged");
    EXPECT_TRUE(p.GetImage("a", &out));
    EXPECT_EQ(out.source, "Kovo");
    a.source = "Ostra";
    EXPECT_TRUE(p.UpdateImage(&a));
    // Its id is not held, so the update must report false and not add it.
    Image missing;
    missing.id = "m";
    EXPECT_FALSE(p.UpdateImage(&missing));
    p.GetImage("a", out);
    EXPECT_EQ(out.source, "Ostra");
    EXPECT_FALSE(p.RemoveImage("zz"));
    EXPECT_TRUE(p.RemoveImage("a"));
    EXPECT_TRUE(p.images.empty());
}

TEST(PatientTest, Reports)
{
    Patient p;
    Report r;
    r.id = "r1";
    r.name = "first";
    // The page checks that a report is stored and returned with its pages, not just its own
    // fields.
    Page page;
    page.imageId = "7";
    r.addPage(page);
    EXPECT_TRUE(p.AddReport(r));
    EXPECT_FALSE(p.AddReport(r));
    Report out;
    EXPECT_TRUE(p.GetReport("r1", out));
    EXPECT_EQ(out.name, "first");
    ASSERT_EQ(out.pages.size(), 1);
    EXPECT_EQ(out.pages[0].imageId, "7");
    EXPECT_FALSE(p.GetReport("r2", out));
    EXPECT_FALSE(p.RemoveReport("r2"));
    EXPECT_TRUE(p.RemoveReport("r1"));
    EXPECT_TRUE(p.reports.empty());
}
