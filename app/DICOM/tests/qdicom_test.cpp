/*
 * Checks how QDICOM fills a DICOMData record from patient, image and settings, writes DICOM files
 * from bitmaps and reads them back. Settings go into INI files before the QDICOM object that is to
 * see them is made, and the edition number among them changes several rules. There are two readers
 * under one name: the one given a cv::Mat is the own reader, which must leave the image alone on
 * failure, and the one given an output path goes through the bridge and writes a bitmap. Input for
 * the own reader is partly built byte by byte, so that a test can spoil a single detail.
 */
#include "DicomAppFixture.h"

#include <DicomTestSupport.h>

#include <QDate>
#include <QDateTime>
#include <cstring>
#include <dlfcn.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "DICOM/QDICOM.h"
#include "SQLService/Service.h"

using dicomtest::Bytes;

namespace {

// The first row of members is input and the second the expected record. The cases are filled by
// position, so the order of members here and of values there must change together.
struct EditionCase {
    const char *language, *edition, *surname, *name, *sex, *source;
    const char *patientName, *patientSex, *manufacturer, *model, *description;
};

}  // namespace

class QDICOMTest : public DataRootTest
{
};

TEST_F(QDICOMTest, NamesSexAndEditions)
{
    // Editions 0, 2 and 4 each have a fixed manufacturer and model, and the unknown edition 7
    // gives the same as 0. In edition 3 the image source chooses the model and the description is
    // fixed. Sex "0" becomes M, while "1" and an empty value become F.
    const EditionCase cases[] = {
        {"CH", "0", "S", "N", "0", "Kovo", "S^N", "M", "TESSALY", "Quillon", "Kovo"},
        {"CH", "0", "\u738B", "\u5C0F\u660E", "0", "Kovo", "\u738B^\u5C0F\u660E", "M", "TESSALY", "Quillon", "Kovo"},
        {"CH", "0", "", "\u738B\u5C0F\u660E", "0", "Kovo", "\u738B\u5C0F\u660E", "M", "TESSALY", "Quillon", "Kovo"},
        {"EN", "0", "S", "N", "1", "Kovo", "S^N", "F", "TESSALY", "Quillon", "Kovo"},
        {"EN", "2", "", "N", "", "Kovo", "N", "F", "Sorel", "Moxen", "Kovo"},
        {"EN", "2", "", "Ann  Marie Lind", "", "Kovo", "Lind^Ann Marie", "F", "Sorel", "Moxen", "Kovo"},
        {"EN", "2", "", "Lind^Ann", "", "Kovo", "Lind^Ann", "F", "Sorel", "Moxen", "Kovo"},
        {"EN", "2", "Lind^x", "Ann=y", "", "Kovo", "Lind x^Ann y", "F", "Sorel", "Moxen", "Kovo"},
        {"EN", "4", "S", "N", "0", "Kovo", "S^N", "M", "Plorex", "Plorex", "Kovo"},
        {"EN", "3", "S", "N", "0", "Ostra", "S^N", "M", "Kelvar", "tevo PS", "Radiografia Intraoral"},
        {"EN", "3", "S", "N", "0", " Tarn H1", "S^N", "M", "Kelvar", "tevo DS1", "Radiografia Intraoral"},
        {"EN", "3", "S", "N", "0", " Tarn H2", "S^N", "M", "Kelvar", "tevo DS2", "Radiografia Intraoral"},
        {"EN", "3", "S", "N", "0", "TWAIN", "S^N", "M", "Kelvar", "Arquivo Importado", "Radiografia Intraoral"},
        {"EN", "7", "S", "N", "0", "Kovo", "S^N", "M", "TESSALY", "Quillon", "Kovo"},
    };
    for (const EditionCase &c : cases) {
        // Both settings are rewritten on each turn, so no case depends on what the one before it
        // left behind.
        ini("HVKSetting.ini", "BaseSetting", "Language", c.language);
        ini("HVKOEM.ini", "Logo", "logo", c.edition);
        QDICOM d;
        // With no surname, the last word of the name becomes the family name: "Ann  Marie Lind"
        // gives "Lind^Ann Marie", with the double blank reduced to one. A name without blanks
        // stays whole, and one that already has a caret is kept. Given both parts, a caret or
        // equals sign inside them turns into a blank, so "Lind^x" and "Ann=y" give "Lind x^Ann y".
        d.m_pat.surname = QString::fromUtf8(c.surname);
        d.m_pat.name = QString::fromUtf8(c.name);
        d.m_pat.sex = c.sex;
        d.m_image.source = c.source;
        DICOMData data;
        d.initDICOMData(data);
        const std::string where = std::string(c.edition) + "/" + c.source + "/" + c.language;
        EXPECT_EQ(data.modality, "IO") << where;
        EXPECT_EQ(data.patientName, c.patientName) << where;
        EXPECT_EQ(data.patientSex, c.patientSex) << where;
        EXPECT_EQ(data.manufacturer, c.manufacturer) << where;
        EXPECT_EQ(data.manufacturerModelName, c.model) << where;
        EXPECT_EQ(data.studyDescription, c.description) << where;
    }
}

TEST_F(QDICOMTest, DatesTimesAndImageMembers)
{
    ini("HVKBrixSetting.ini", "Version", "version", "V2.3.4");
    ini("HVKBrixSetting.ini", "Version", "time", "2026-01-01 00:00:00");
    ini("HVKCurrentUser.ini", "CurrentUser", "Guid", "7");
    ini("HVKCurrentUser.ini", "CurrentUser", "DoctorName", "Dr Who");
    ini("HVKCurrentUser.ini", "CurrentUser", "Position", "Dentist");

    QDICOM d;
    d.m_pat.guid = "42";
    d.m_pat.idCard = "ID-9";
    d.m_pat.birthday = "1990-05-12";
    d.m_pat.accessionNumber = "ACC1";
    d.m_pat.doctor = "Dr Patient";
    d.m_pat.age = "36";
    d.m_image.id = "1234";
    d.m_image.imageTime = "2021-03-04 05:06:07";
    d.m_image.measurementFactor = 0.02f;
    d.m_image.annotation = "note";

    // The date is read before and after the call, because midnight may pass in between; either one
    // is then accepted.
    const QString before = QDate::currentDate().toString("yyyyMMdd");
    DICOMData data;
    // Filled beforehand to show that initDICOMData keeps a member it has no value for, such as one
    // that came from a worklist.
    data.scheduledProcedureStepStartDate = "kept";
    d.initDICOMData(data);
    const QString after = QDate::currentDate().toString("yyyyMMdd");

    // The patient ID is the guid here, although an ID card number is set as well; edition 3
    // chooses the other one.
    EXPECT_EQ(data.patientID, "42");
    EXPECT_EQ(data.patientBirthDate, "19900512");
    EXPECT_EQ(data.accessionNumber, "ACC1");
    EXPECT_TRUE(data.studyDate == before.toStdString() || data.studyDate == after.toStdString());
    EXPECT_EQ(data.seriesDate, data.studyDate);
    // The clock time cannot be predicted, so only its six digits are checked, and that the series
    // time is the same string.
    ASSERT_EQ(data.studyTime.size(), 6u);
    EXPECT_EQ(data.seriesTime, data.studyTime);
    EXPECT_EQ(data.scheduledProcedureStepStartDate, "kept");
    EXPECT_EQ(data.acquisitionDate, "20210304");
    EXPECT_EQ(data.acquisitionTime, "050607");
    EXPECT_EQ(data.instanceNumber, "1234");
    // The factor is a float and must be written in short form: 0.02f printed with double precision
    // would read 0.0199999996. The value appears twice, once per direction, with a backslash
    // between.
    EXPECT_EQ(data.pixelSpacing, "0.02\\0.02");
    EXPECT_EQ(data.softwareVersions, "V2.3.4");
    // The logged-in user's name follows the last-word rule, so "Dr Who" becomes "Who^Dr". The
    // patient's doctor is passed on unsplit to the two physician members.
    EXPECT_EQ(data.doctor, "Who^Dr");
    EXPECT_EQ(data.referringPhysicianName, "Dr Patient");
    EXPECT_EQ(data.performingPhysicianName, "Dr Patient");
    // Members of the one edition stay untouched elsewhere.
    EXPECT_EQ(data.acquisitionDateTime, "");
    EXPECT_EQ(data.patientAge, "");
    EXPECT_EQ(data.imageComments, "");

    // An image time in another format gives empty date and time members, not a partly read value.
    // A fresh record is used so that nothing from the first call remains in it.
    d.m_image.imageTime = "04.03.2021 05:06";
    DICOMData other;
    d.initDICOMData(other);
    EXPECT_EQ(other.acquisitionDate, "");
    EXPECT_EQ(other.acquisitionTime, "");
}

TEST_F(QDICOMTest, EditionThreeRulesAndRepeatedCalls)
{
    ini("HVKOEM.ini", "Logo", "logo", "3");
    // With slashes and the year last, the day comes first: 12/05/1990 is 12 May and gives
    // 19900512, not 19901205. A value that is no full date, such as 05/1990, passes through
    // unchanged.
    struct Birth {
        const char *in, *out;
    } births[] = {{"12/05/1990", "19900512"}, {"1990/05/12", "19900512"}, {"1990-05-12", "19900512"}, {"05/1990", "05/1990"}};
    for (const Birth &b : births) {
        QDICOM d;
        d.m_pat.birthday = b.in;
        d.m_pat.idCard = "ID-9";
        d.m_pat.guid = "42";
        d.m_pat.age = "36";
        d.m_image.annotation = "note";
        d.m_image.imageTime = "2021-03-04 05:06:07";
        DICOMData data;
        d.initDICOMData(data);
        EXPECT_EQ(data.patientBirthDate, b.out) << b.in;
        // In this edition the ID card number takes the place of the guid 42 as patient ID.
        EXPECT_EQ(data.patientID, "ID-9");
        EXPECT_EQ(data.patientAge, "36");
        EXPECT_EQ(data.imageComments, "note");
        EXPECT_EQ(data.acquisitionDateTime, "20210304050607");
        EXPECT_EQ(data.acquisitionDate, "20210304");

        // A call that reformatted the members of d in place, for instance by stripping the dashes,
        // would find a different text the second time and fail here.
        DICOMData again;
        d.initDICOMData(again);
        EXPECT_EQ(again.acquisitionDate, "20210304") << "a second call reads the same image time";
        EXPECT_EQ(again.patientBirthDate, b.out);
    }
}

TEST_F(QDICOMTest, EditionThreeTakesTheClinicFromTheDataServer)
{
    startServer();
    ini("HVKOEM.ini", "Logo", "logo", "3");
    Service service(nullptr);
    Clinic clinic;
    clinic.clinicName = "Smile Clinic";
    clinic.address = "Main Street 1";
    ASSERT_EQ(service.updateClinic(clinic), 1000);

    QDICOM d;
    DICOMData data;
    d.initDICOMData(data);
    EXPECT_EQ(data.institutionName, "Smile Clinic");
    EXPECT_EQ(data.institutionAddress, "Main Street 1");

    // Without the server only the clinic's data is lost: the institution is empty, while the
    // manufacturer still follows from the edition. A new QDICOM is used below, so no clinic
    // remembered by d can fill the gap.
    server->stop();
    DICOMData without;
    QDICOM().initDICOMData(without);
    EXPECT_EQ(without.institutionName, "");
    EXPECT_EQ(without.manufacturer, "Kelvar");
}

// Reads the attributes back from the written file, not from the record, so the path through
// generateDICOM is covered. The server has to run through the whole loop, as the clinic is
// expected in each of the three editions.
TEST_F(QDICOMTest, TheCopyNamesTheClinicAsInstitutionInEveryEdition)
{
    startServer();
    ini("HVKCurrentUser.ini", "CurrentUser", "Guid", "7");
    ini("HVKCurrentUser.ini", "CurrentUser", "DoctorName", "dr.logged");
    ini("HVKCurrentUser.ini", "CurrentUser", "Position", "Doctor");
    Service service(nullptr);
    Clinic clinic;
    clinic.clinicName = "Harbour Dental";
    ASSERT_EQ(service.updateClinic(clinic), 1000);
    const Bytes grey{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 255};
    dicomtest::writeFile(spath("g.bmp"), dicomtest::bmp8(4, 3, grey));
    for (const char *edition : {"0", "2", "3"}) {
        ini("HVKOEM.ini", "Logo", "logo", edition);
        QDICOM d;
        ASSERT_TRUE(d.generateDICOM(spath("g.bmp"), spath("g.dcm")));
        EXPECT_EQ(dicomtest::attribute(spath("g.dcm"), 0x0008, 0x0080), "Harbour Dental") << edition;
        EXPECT_EQ(dicomtest::attribute(spath("g.dcm"), 0x0008, 0x0060), "IO") << edition;
        // A user name of a single word has nothing to split and is written as it stands.
        EXPECT_EQ(dicomtest::attribute(spath("g.dcm"), 0x0008, 0x1070), "dr.logged") << edition;
    }
    // No clinic known: the attribute is there, empty.
    server->stop();
    ini("HVKOEM.ini", "Logo", "logo", "0");
    ASSERT_TRUE(QDICOM().generateDICOM(spath("g.bmp"), spath("none.dcm")));
    EXPECT_EQ(dicomtest::attribute(spath("none.dcm"), 0x0008, 0x0080), "");
}

TEST_F(QDICOMTest, TeethOfTheToothLocationGoToTheRecord)
{
    // For adults u3 is 16, u8 is 11 and its neighbour u9 is 21, so the quadrant changes between 8
    // and 9; d14 is 36. For children u2 is 55 and d15 is 75, while u1 has no milk tooth and gives
    // nothing. The output keeps the order of the input, and the last case shows that a repeated
    // tooth and an unknown part are dropped.
    const struct {
        const char *location, *type, *teeth;
    } cases[] = {
        {"u3_d14", "Adult", "16 36"}, {"d14_u3", "Adult", "36 16"}, {"u8_u9", "Adult", "11 21"},
        {"u2_d15", "Child", "55 75"}, {"u1", "Child", ""},          {"", "Adult", ""},
        {"u3__x_u3", "Adult", "16"},
    };
    for (const auto &c : cases) {
        QDICOM d;
        d.m_image.toothLocation = c.location;
        d.m_image.patientType = c.type;
        DICOMData data;
        d.initDICOMData(data);
        EXPECT_EQ(data.teeth, c.teeth) << c.location << " " << c.type;
    }
}

TEST_F(QDICOMTest, PersonNamesAreShownAndSplitByTheirComponents)
{
    // Run together in Chinese only where family and given name are both Han characters.
    const struct {
        // The field shown is the text for display, while family and given are the two parts for
        // separate input fields. With "Lind^Ann^M^Dr^Jr" the display uses all five components, but
        // the split joins the middle name to the given name and leaves out prefix and suffix.
        const char *name, *language, *shown, *family, *given;
    } cases[] = {
        {"Lind^Ann", "EN", "Ann Lind", "Lind", "Ann"},
        {"Lind^Ann", "CH", "Lind Ann", "Lind", "Ann"},
        {"M\u00FCller-Wei\u00DF^Zo\u00E9", "CH", "M\u00FCller-Wei\u00DF Zo\u00E9", "M\u00FCller-Wei\u00DF", "Zo\u00E9"},
        {"\u738B^\u5C0F\u660E", "CH", "\u738B\u5C0F\u660E", "\u738B", "\u5C0F\u660E"},
        {"\u738B^\u5C0F\u660E\u6D4B\u8BD5", "EN", "\u5C0F\u660E\u6D4B\u8BD5 \u738B", "\u738B", "\u5C0F\u660E\u6D4B\u8BD5"},
        {"\u738B^Anna", "CH", "\u738B Anna", "\u738B", "Anna"},
        {"Lind^Ann^M^Dr^Jr", "EN", "Dr Ann M Lind Jr", "Lind", "Ann M"},
        {"Lind^Ann^M^Dr^Jr", "CH", "Dr Lind Ann M Jr", "Lind", "Ann M"},
        {"Wang^Xiaoming=\u738B^\u5C0F\u660E", "CH", "\u738B\u5C0F\u660E", "\u738B", "\u5C0F\u660E"},
        {"Wang^Xiaoming=\u738B^\u5C0F\u660E", "EN", "Xiaoming Wang", "Wang", "Xiaoming"},
        {"=\u738B^\u5C0F\u660E", "EN", "\u5C0F\u660E \u738B", "\u738B", "\u5C0F\u660E"},
        {"Lind", "EN", "Lind", "", "Lind"},
        {"\u738B\u5C0F\u660E", "CH", "\u738B\u5C0F\u660E", "", "\u738B\u5C0F\u660E"},
        {"", "EN", "", "", ""},
    };
    // An equals sign separates the alphabetic from the ideographic form: Chinese takes the second,
    // English the first, or the other one if its own is empty. A name without a caret goes whole
    // into the given name and leaves the family name empty.
    for (const auto &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(QDICOM::shownPersonName(name, c.language), QString::fromUtf8(c.shown)) << c.name << " " << c.language;
        QString family, given;
        QDICOM::splitPersonName(name, c.language, &family, &given);
        EXPECT_EQ(family, QString::fromUtf8(c.family)) << c.name << " " << c.language;
        EXPECT_EQ(given, QString::fromUtf8(c.given)) << c.name << " " << c.language;
    }
}

// ---- own reader -----------------------------------------------------------------------------

namespace {

// Writes the low byte first, so 4000, which is 0x0FA0, goes out as A0 0F. Bits above the sixteenth
// are dropped.
void put16(Bytes &b, int v)
{
    b.push_back(std::uint8_t(v & 0xFF));
    b.push_back(std::uint8_t((v >> 8) & 0xFF));
}
void put32(Bytes &b, std::uint32_t v)
{
    put16(b, int(v & 0xFFFF));
    put16(b, int(v >> 16));
}
// One explicit-VR little-endian element.
void element(Bytes &b, int group, int elem, const char *vr, const Bytes &value)
{
    // The tag is written as two 16-bit numbers, group first, each with its own byte order. Writing
    // it as one 32-bit number would swap the two halves.
    put16(b, group);
    put16(b, elem);
    b.push_back(std::uint8_t(vr[0]));
    b.push_back(std::uint8_t(vr[1]));
    // These types have two reserved bytes and a 32-bit length, the others a 16-bit length straight
    // after the type. With the wrong form a reader would take part of the length for data and lose
    // its place in the file.
    if (!std::strcmp(vr, "OB") || !std::strcmp(vr, "OW") || !std::strcmp(vr, "SQ")) {
        put16(b, 0);
        put32(b, std::uint32_t(value.size()));
    } else {
        // Only 16 bits are available here, so a value in this form must stay below 65536 bytes. No
        // padding is added either: a caller who wants an even length supplies it, like the blank
        // at the end of "MONOCHROME2 ".
        put16(b, int(value.size()));
    }
    b.insert(b.end(), value.begin(), value.end());
}
Bytes us(int v)
{
    Bytes b;
    put16(b, v);
    return b;
}
Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Describes a readable file of 2 x 2 samples with 12 bits stored in 16. A test changes just the
// members it is about and hands the result to file().
struct Grey16 {
    int rows = 2, columns = 2, bitsStored = 12;
    std::string photometric = "MONOCHROME2 ";
    std::vector<int> raw{4000, 0, 2048, 4095};
    // An empty string means that the element is not written at all, which makes the reader use its
    // own default.
    std::string windowCentre, windowWidth, slope;
    int longElementBefore = 0;  // length of an unknown element before the pixel attributes
    bool pixelData = true;
    std::size_t cutPixels = 0;   // bytes cut from the end of the file
};

// Writes the elements in ascending tag order after 128 zero bytes and the letters DICM. The
// optional long element has group 9 to keep that order while still standing before the image
// attributes.
Bytes file(const Grey16 &g)
{
    Bytes b;
    b.reserve(1024);
    b.resize(128, 0);
    for (char c : std::string("DICM"))
        b.push_back(std::uint8_t(c));
    // The UID has 19 characters, so a zero byte brings it to an even length. It must be added to a
    // std::string, as a plain literal would end at that byte.
    element(b, 0x0002, 0x0010, "UI", text(std::string("1.2.840.10008.1.2.1") + '\0'));
    if (g.longElementBefore)
        element(b, 0x0009, 0x0010, "OB", Bytes(std::size_t(g.longElementBefore), 0x20));
    element(b, 0x0028, 0x0002, "US", us(1));
    element(b, 0x0028, 0x0004, "CS", text(g.photometric));
    element(b, 0x0028, 0x0010, "US", us(g.rows));
    element(b, 0x0028, 0x0011, "US", us(g.columns));
    element(b, 0x0028, 0x0100, "US", us(16));
    element(b, 0x0028, 0x0101, "US", us(g.bitsStored));
    element(b, 0x0028, 0x0103, "US", us(0));
    if (!g.windowCentre.empty())
        element(b, 0x0028, 0x1050, "DS", text(g.windowCentre));
    if (!g.windowWidth.empty())
        element(b, 0x0028, 0x1051, "DS", text(g.windowWidth));
    if (!g.slope.empty())
        element(b, 0x0028, 0x1053, "DS", text(g.slope));
    if (g.pixelData) {
        Bytes pixels;
        for (int v : g.raw)
            put16(pixels, v);
        element(b, 0x7FE0, 0x0010, "OW", pixels);
    }
    // The cut comes after the length has been written, so the pixel element still announces its
    // full 8 bytes; with a cut of 3 only 5 are there. The cut must not exceed the file size, since
    // the unsigned subtraction would wrap around.
    b.resize(b.size() - g.cutPixels);
    return b;
}

// A single pixel of value 77 that no test file contains as a whole image, so a reader that writes
// to its target is noticed by size or by value.
cv::Mat marker() { return cv::Mat(1, 1, CV_8UC1, cv::Scalar(77)); }

// The size is compared first, and the && then keeps at() from reading an empty or differently
// sized image.
bool unchanged(const cv::Mat &m) { return m.rows == 1 && m.cols == 1 && m.at<unsigned char>(0, 0) == 77; }

}  // namespace

TEST_F(QDICOMTest, OwnReaderDefaultsForTwelveBitGrey)
{
    // This file has neither window nor slope, so the values below come from the reader's defaults.
    dicomtest::writeFile(spath("g.dcm"), file(Grey16()));
    cv::Mat image = marker();
    QDICOM().readDICOM(spath("g.dcm"), image);
    ASSERT_EQ(image.type(), CV_8UC1);
    ASSERT_EQ(image.rows, 2);
    ASSERT_EQ(image.cols, 2);
    // width 4096, centre 2048: scale 0.0625, offset 0; slope 0.06, intercept 0
    EXPECT_EQ(image.at<unsigned char>(0, 0), 15);  // 4000 * 0.06 = 240 -> 15
    EXPECT_EQ(image.at<unsigned char>(0, 1), 0);
    // The fraction is cut off after each of the two steps: 2048 * 0.06 = 122.88 becomes 122, and
    // 122 * 0.0625 = 7.625 becomes 7.
    EXPECT_EQ(image.at<unsigned char>(1, 0), 7);   // 2048 * 0.06 = 122 -> 7
    EXPECT_EQ(image.at<unsigned char>(1, 1), 15);  // 4095 * 0.06 = 245 -> 15

    // With slope 1 the sample 4000 keeps its size and the window of 4096 divides it by 16, giving
    // 250. MONOCHROME1 shows low values bright, so the result is turned round to 5, and the sample
    // 0 becomes 255. Window values may come as a list, hence the backslash in both strings.
    Grey16 g;
    g.photometric = "MONOCHROME1 ";
    g.slope = "1";
    g.windowCentre = "2048\\2048";
    g.windowWidth = "4096\\4096";
    dicomtest::writeFile(spath("inv.dcm"), file(g));
    QDICOM().readDICOM(spath("inv.dcm"), image);
    EXPECT_EQ(image.at<unsigned char>(0, 0), 255 - 250);  // 4000 / 16
    EXPECT_EQ(image.at<unsigned char>(0, 1), 255);
}

TEST_F(QDICOMTest, OwnReaderFailuresLeaveTheImage)
{
    Bytes notDicm = file(Grey16());
    // Index 128 holds the D, so this spoils the second letter of DICM and leaves the rest of the
    // file intact.
    notDicm[129] = 'X';
    Grey16 noPixels;
    noPixels.pixelData = false;
    Grey16 truncated;
    truncated.cutPixels = 3;
    Grey16 longFirst;  // the scan ends at the long element; rows, columns and pixels are never read
    longFirst.longElementBefore = 2000;
    const std::pair<const char *, Bytes> cases[] = {
        {"not DICM", notDicm},
        {"short file", Bytes(100, 0)},
        {"no pixel data", file(noPixels)},
        {"truncated pixels", file(truncated)},
        {"long element first", file(longFirst)},
    };
    // Each case gets a new marker, so an image changed by one case cannot disturb the check of the
    // next.
    for (const auto &c : cases) {
        dicomtest::writeFile(spath("f.dcm"), c.second);
        cv::Mat image = marker();
        QDICOM().readDICOM(spath("f.dcm"), image);
        EXPECT_TRUE(unchanged(image)) << c.first;
    }
    // A path with no file behind it must leave the image alone just like a damaged file.
    cv::Mat image = marker();
    QDICOM().readDICOM(spath("missing.dcm"), image);
    EXPECT_TRUE(unchanged(image));
}

TEST_F(QDICOMTest, OwnReaderOnBridgeFiles)
{
    const Bytes grey{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 255};  // 4 x 3, top-down
    dicomtest::writeFile(spath("g.bmp"), dicomtest::bmp8(4, 3, grey));
    QDICOM d;
    d.m_image.id = "5";
    ASSERT_TRUE(d.generateDICOM(spath("g.bmp"), spath("g.dcm")));
    cv::Mat image;
    d.readDICOM(spath("g.dcm"), image);
    ASSERT_EQ(image.type(), CV_8UC1);
    ASSERT_EQ(image.rows, 3);
    ASSERT_EQ(image.cols, 4);
    // The samples are already 8 bits wide and must come back unscaled and in the same top-down
    // order. Reading total() bytes in one run relies on the rows lying next to each other in
    // memory.
    EXPECT_EQ(Bytes(image.data, image.data + image.total()), grey);

    // OpenCV keeps colour as blue, green, red. The first pixel, pure red, is therefore read as (0,
    // 0, 255), and the last one, 9 8 7, as (7, 8, 9).
    const Bytes rgb{255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 8, 7};  // 2 x 2
    dicomtest::writeFile(spath("c.bmp"), dicomtest::bmp24(2, 2, rgb));
    ASSERT_TRUE(d.generateDICOM(spath("c.bmp"), spath("c.dcm")));
    cv::Mat colour;
    d.readDICOM(spath("c.dcm"), colour);
    ASSERT_EQ(colour.type(), CV_8UC3);
    EXPECT_EQ(colour.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(colour.at<cv::Vec3b>(1, 1), cv::Vec3b(7, 8, 9));

    // The same file cut inside its pixel data.
    Bytes cut = dicomtest::readFile(spath("g.dcm"));
    // The length in the pixel element still announces 12 bytes, so the reader has to compare it
    // with what the file really holds.
    cut.resize(cut.size() - 5);
    dicomtest::writeFile(spath("cut.dcm"), cut);
    cv::Mat kept = marker();
    d.readDICOM(spath("cut.dcm"), kept);
    EXPECT_TRUE(unchanged(kept));

    // The bridge's reader through the wrapper.
    DICOMData back;
    // No accession number was set on d when the file was written, so the reader has none to offer
    // and must keep the text already in the record. The instance number, by contrast, comes back
    // as the image id 5.
    back.accessionNumber = "stays";
    ASSERT_TRUE(d.readDICOM(spath("g.dcm"), spath("back.bmp"), &back));
    EXPECT_EQ(back.instanceNumber, "5");
    EXPECT_EQ(back.accessionNumber, "stays");
}

// Compressed files: the own reader never takes the compressed bytes for samples and leaves the
// image as it was; the bridge's reader, tried first on import, decodes RLE and JPEG. JPEG-LS it
// decodes only when DCMTK's own CharLS is the one the process resolves: OpenCV brings the
// system's, of another interface, and which comes first depends on the load order.
TEST_F(QDICOMTest, OwnReaderRefusesCompressedPixelDataTheBridgeDecodes)
{
    // Looks the name up in the load order of the process, and dladdr then tells which library the
    // found address belongs to. If the symbol is not found, ownCharls is false and JPEG-LS is
    // expected to stay undecoded.
    void *readHeader = dlsym(RTLD_DEFAULT, "JpegLsReadHeader");
    Dl_info where {};
    const bool ownCharls = readHeader && dladdr(readHeader, &where) && where.dli_fname
                           && std::strstr(where.dli_fname, "dcmtkcharls");
    dicomtest::writeFile(spath("g.bmp"), dicomtest::bmp8(4, 3, Bytes{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 255}));
    QDICOM d;
    ASSERT_TRUE(d.generateDICOM(spath("g.bmp"), spath("plain8.dcm")));
    ASSERT_TRUE(dicomtest::writeSixteenBitDicom(spath("plain16.dcm"), 32, 24));
    for (const char *plain : {"plain8.dcm", "plain16.dcm"}) {
        DICOMData plainData;
        // The uncompressed file goes through the same bridge reader first, so its bitmap is the
        // reference for the packed variants. Differences that the conversion to a bitmap causes by
        // itself then cancel out.
        ASSERT_TRUE(d.readDICOM(spath(plain), spath("plain.bmp"), &plainData)) << plain;
        // Without this flag imread would turn the picture into 8-bit colour and could hide a
        // difference in depth or channels.
        const cv::Mat plainPicture = cv::imread(spath("plain.bmp"), cv::IMREAD_UNCHANGED);
        for (const dicomtest::Compression &c : dicomtest::kCompressions) {
            const std::string what = std::string(plain) + " " + c.name;
            ASSERT_TRUE(dicomtest::compress(c, spath(plain), spath("packed.dcm"))) << what;
            cv::Mat image = marker();
            d.readDICOM(spath("packed.dcm"), image);
            EXPECT_TRUE(unchanged(image)) << what;
            DICOMData data;
            const bool jpegLs = std::string(c.tool) == "dcmcjpls";
            const bool decoded = d.readDICOM(spath("packed.dcm"), spath("packed.bmp"), &data);
            // For the other methods the right side is true, so decoding must work. For JPEG-LS it
            // equals ownCharls, so a refusal is demanded when another library's symbol comes
            // first.
            EXPECT_EQ(decoded, !jpegLs || ownCharls) << what;
            // A lossy method may change pixels, so only lossless ones are compared. The check of
            // decoded also matters because packed.bmp may still hold the picture of the previous
            // turn.
            if (decoded && c.lossless) {
                const cv::Mat picture = cv::imread(spath("packed.bmp"), cv::IMREAD_UNCHANGED);
                // norm() throws on pictures of different size, so the size is settled first.
                // NORM_INF is the largest single difference, and 0 means that each pixel is equal.
                ASSERT_EQ(picture.size(), plainPicture.size()) << what;
                EXPECT_EQ(cv::norm(picture, plainPicture, cv::NORM_INF), 0) << what;
            }
        }
        // The counter-check: the own reader does read the uncompressed file, so the refusals above
        // are due to the compression and not to the picture itself.
        cv::Mat image = marker();
        d.readDICOM(spath(plain), image);
        EXPECT_FALSE(unchanged(image)) << plain;
    }
}
