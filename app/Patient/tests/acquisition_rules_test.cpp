// Decisions of the acquisition page that need no widget.
#include "Patient/AcquisitionRules.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "Records/Patient.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace AcquisitionRules;

// Keeps the rows' order, which matters because a row's position is what roadOfRow takes. The
// translated flag is dropped here and checked on its own below.
static QStringList texts(const QString &edition)
{
    QStringList out;
    for (const DeviceRow &r : deviceRows(edition))
        out << r.text;
    return out;
}

TEST(AcquisitionRules, RowsAndRoadsPerEdition)
{
    EXPECT_EQ(texts("0"), QStringList({"Kovo", "Sensor", "File Import", "Ostra"}));
    EXPECT_EQ(texts("1"), QStringList({"Kovo", "BREVIN-ECO", "File Import"}));
    EXPECT_EQ(texts("2"), QStringList({"Moxen Scanner", "Moxen Sensor", "File Import"}));
    EXPECT_EQ(texts("3"), QStringList({"tevo DS", "File Import", "tevo PS"}));
    EXPECT_EQ(texts("4"), QStringList({"Kovo", "Sensor", "File Import"}));
    // Only "Sensor" and "File Import" go through the catalogue.
    for (const char *e : {"0", "1", "2", "3", "4"})
        for (const DeviceRow &r : deviceRows(e))
            EXPECT_EQ(r.translated, r.text == "Sensor" || r.text == "File Import") << r.text.toStdString();

    // The road is a fixed name that does not depend on the text shown: "tevo DS" runs on the
    // Sensor road and "tevo PS" on the Ostra road. Row 3 lies past this edition's list and has no
    // road, while edition "4" answers Ostra for row 3 although it lists three rows.
    EXPECT_EQ(roadOfRow("3", 0), "Sensor");
    EXPECT_EQ(roadOfRow("3", 1), "File Import");
    EXPECT_EQ(roadOfRow("3", 2), "Ostra");
    EXPECT_EQ(roadOfRow("3", 3), "");
    EXPECT_EQ(roadOfRow("1", 1), "Sensor");
    EXPECT_EQ(roadOfRow("4", 3), "Ostra");
}

// A stored row outside the range is brought back into it: in edition "0", 9 becomes 3 and -4
// becomes 0. Edition "2" turns a stored 3 into row 0, whereas "1" and "4" keep it and reach Ostra.
// Each resulting row is passed to roadOfRow, so the two functions are checked as a pair.
TEST(AcquisitionRules, StoredDefaultRow)
{
    const struct
    {
        const char *edition;
        int stored;
        int row;
        const char *road;
    } cases[] = {{"0", 3, 3, "Ostra"}, {"1", 3, 3, "Ostra"}, {"4", 3, 3, "Ostra"}, {"2", 3, 0, "Kovo"},
                 {"3", 3, 3, ""},      {"0", 9, 3, "Ostra"}, {"0", -4, 0, "Kovo"}, {"2", 2, 2, "File Import"}};
    for (const auto &c : cases) {
        const int row = defaultRow(c.edition, c.stored);
        EXPECT_EQ(row, c.row) << c.edition << " " << c.stored;
        EXPECT_EQ(roadOfRow(c.edition, row), c.road) << c.edition << " " << c.stored;
    }
}

// The selected road's own state decides the text, and the other arguments are there to show that
// they do not interfere. On the Sensor road it is the sensor's name that counts: empty gives Open,
// "sensor" gives Close and "KPSensor" gives Exposure. File Import reads Import even with a sensor
// connected, and a collecting Kovo has an empty text.
TEST(AcquisitionRules, CollectButtonTexts)
{
    const struct
    {
        const char *road, *kovo, *sensor, *ostra, *text;
    } cases[] = {{"Kovo", "Ready", "", "Ready", "Open"},        {"Kovo", "Stop", "", "Ready", "Close"},
                 {"Kovo", "Collecting", "", "Ready", ""},       {"Sensor", "Ready", "sensor", "Ready", "Close"},
                 {"Sensor", "Ready", "KPSensor", "Ready", "Exposure"}, {"Sensor", "Stop", "", "Stop", "Open"},
                 {"File Import", "Stop", "sensor", "Stop", "Import"}, {"Ostra", "Ready", "", "Ready", "Open"},
                 {"Ostra", "Ready", "", "Collecting", "Close"},  {"Ostra", "Ready", "", "Stop", "Close"}};
    for (const auto &c : cases)
        EXPECT_EQ(collectButtonText(c.road, c.kovo, c.sensor, c.ostra), c.text) << c.road << " " << c.sensor;
}

TEST(AcquisitionRules, LockOutRestartsWithEveryIgnoredPress)
{
    CollectLockout lock;
    EXPECT_TRUE(lock.press(1000));
    EXPECT_FALSE(lock.press(1300));
    EXPECT_FALSE(lock.press(1600)); // within 700 ms of the ignored press
    // 699 ms after the press at 1600, so still refused. Counted from the accepted press at 1000 it
    // would be 1299 ms and would pass, which is how this line tells the two rules apart. The press
    // at 3000 comes 701 ms after this one and is taken.
    EXPECT_FALSE(lock.press(2299));
    EXPECT_TRUE(lock.press(3000));
}

// The location is a text of tooth names joined by underscores. Toggling appends a missing tooth at
// the end and removes a present one together with its separator, so "u3_d14" without u3 is "d14"
// and not "_d14".
TEST(AcquisitionRules, ToothToggleAndRegions)
{
    QString loc;
    loc = toggleTooth(loc, "u3");
    loc = toggleTooth(loc, "d14");
    EXPECT_EQ(loc, "u3_d14");
    EXPECT_EQ(toothRegions(loc), QStringList({"1", "6"}));
    loc = toggleTooth(loc, "u3");
    EXPECT_EQ(loc, "d14");
    EXPECT_EQ(toggleTooth("u3_d14", "d14"), "u3");
    EXPECT_EQ(toggleTooth("u3", "u5"), "u3_u5");
    EXPECT_EQ(toothRegions("u4_u5"), QStringList({"1"}));
    // Six valid teeth give five regions, since a region is listed once however many of its teeth
    // are chosen. The unknown x3, the out-of-range u17 and the empty part after the last
    // underscore add no region and do no harm.
    EXPECT_EQ(toothRegions("u6_u11_u12_d5_d6_d16_x3_u17_"), QStringList({"2", "3", "4", "5", "6"}));
    EXPECT_EQ(toothRegions(""), QStringList());
}

// The numbering is the third entry of the settings list, matched with its exact case. Anything
// else falls back to Palmer, including a list too short to have a third entry.
TEST(AcquisitionRules, ToothNumberingFromSettings)
{
    EXPECT_EQ(toothNumbering({"", "", "FDI"}), "FDI");
    EXPECT_EQ(toothNumbering({"", "", "UNS"}), "UNS");
    EXPECT_EQ(toothNumbering({"", "", "Palmer"}), "Palmer");
    EXPECT_EQ(toothNumbering({"", "", "fdi"}), "Palmer");
    EXPECT_EQ(toothNumbering({"", ""}), "Palmer");
}

// The first two letters of the serial choose the tag, and the space at its end belongs to it. An
// unknown prefix gives an empty text.
TEST(AcquisitionRules, TarnModelTagAndLocalIds)
{
    EXPECT_EQ(tarnModelTag("PE123"), "H1 ");
    EXPECT_EQ(tarnModelTag("PF123"), "H2 ");
    EXPECT_EQ(tarnModelTag("PP123"), "H15 ");
    EXPECT_EQ(tarnModelTag("QF123"), "");
    const QString a = newLocalImageId(), b = newLocalImageId();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, b);
}

// Dates with separators keep their digits unpadded. In a plain run of digits the year takes four,
// then a two-digit month is tried first: "1980112" is month 11, day 2, but in "1980131" 13 is no
// month, so it reads as month 1, day 31. Five digits are too few and come back unchanged. The day
// is not checked against the calendar, and a ninth digit is dropped, as "198012345" shows.
TEST(AcquisitionRules, WorklistBirthdaysAndSex)
{
    const struct
    {
        const char *in, *out;
    } cases[] = {{"1980-01-02", "1980-01-02"}, {"1980/1/2", "1980-1-2"},   {"19800102", "1980-01-02"},
                 {"198012345", "1980-12-34"},  {"1980112", "1980-11-2"},   {"1980131", "1980-1-31"},
                 {"198012", "1980-1-2"},       {"19801", "19801"},         {"1980年1月2日", "1980-1-2"},
                 {"1980年12月3号", "1980-12-3"}, {"198001月02日", "1980-01-02"}, {"", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(worklistBirthday(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(worklistSex("F"), "1");
    EXPECT_EQ(worklistSex(QString::fromUtf8("女")), "1");
    // The match is exact, so a lower-case letter counts as not female and gives "0".
    EXPECT_EQ(worklistSex("f"), "0");
    EXPECT_EQ(worklistSex("M"), "0");
}

// A worklist entry's patient is the record's by its patient ID where the record keeps one, else by
// the name, family and given name apart or as shown.
TEST(AcquisitionRules, SentPatientTextNamesThePatientAndTheIdTheCopyWentUnder)
{
    // The given name comes first in "EN", while "CH" puts the family name first with no space. A
    // name still holding the caret is split when the surname is empty. The brackets appear only
    // when there is both a name and an id.
    const struct {
        const char *surname, *name, *id, *language, *text;
    } cases[] = {
        {"", "Wolf^Ada", "WL71", "EN", "Ada Wolf (WL71)"},  // a copy made for a worklist entry
        {"Lind", "Ann", "17", "EN", "Ann Lind (17)"},        // a stored record
        {"", "", "17", "EN", "17"},
        {"Lind", "Ann", "", "EN", "Ann Lind"},
        {"", "\xE7\x8E\x8B^\xE5\xB0\x8F\xE6\x98\x8E", "P8", "CH", "\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E (P8)"},
    };
    for (const auto &c : cases) {
        Patient patient;
        patient.surname = QString::fromUtf8(c.surname);
        patient.name = QString::fromUtf8(c.name);
        patient.guid = c.id;
        EXPECT_EQ(sentPatientText(patient, c.language).toStdString(), c.text) << c.name;
    }
}

TEST(AcquisitionRules, WorklistEntryNamesItsPatient)
{
    // The birth dates come last and have defaults, so rows that are not about them can leave them
    // out.
    struct Case {
        const char *entryName, *entryId, *language, *surname, *name, *recordId;
        bool same;
        const char *entryBirth = "", *recordBirth = "";
    };
    // Where the record keeps a patient ID, it decides alone: WL71 matches despite another name,
    // and WL70 fails despite the same one. Otherwise the names are compared without regard to
    // case, and two differing birth dates rule the match out. The dates are compared by meaning,
    // so "19900607" equals "1990-06-07".
    const Case cases[] = {
        // A namesake: the same name, another birth date.
        {"Lind^Ann", "WL71", "EN", "Lind", "Ann", "", false, "19500304", "1990-06-07"},
        {"Lind^Ann", "WL71", "EN", "Lind", "Ann", "", true, "19900607", "1990-06-07"},
        {"Lind^Ann", "WL71", "EN", "Lind", "Ann", "", true, "", "1990-06-07"},  // a date on one side only
        {"Lind^Ann", "WL71", "EN", "Lind", "Ann", "", true, "19900607", ""},
        {"Lind^Ann", "P031", "EN", "Lind", "Ann", "", true},
        {"LIND^ann", "", "EN", "Lind", "Ann", "", true},
        {"Wolf^Ada", "WL71", "EN", "Lind", "Ann", "", false},
        {"Lind^Ann", "WL71", "EN", "Lind", "Ann", "WL70", false},  // another record of that name
        {"Wolf^Ada", "WL71", "EN", "Lind", "Ann", "WL71", true},   // the server's own key
        {"Lind^Ann", "", "EN", "Lind", "Eva", "", false},
        {"Lind^Ann", "", "EN", "", "Ann Lind", "", true},          // the whole name in one field
        {"\xE7\x8E\x8B^\xE5\xB0\x8F\xE6\x98\x8E", "P8", "CH", "\xE7\x8E\x8B", "\xE5\xB0\x8F\xE6\x98\x8E", "", true},
        {"\xE7\x8E\x8B^\xE5\xB0\x8F\xE6\x98\x8E", "P8", "CH", "\xE6\x9D\x8E", "\xE9\x9B\xB7", "", false},
    };
    for (const Case &c : cases) {
        DICOMData entry;
        // The DICOM term for UTF-8, needed for the Chinese names below to be decoded from their
        // bytes.
        entry.specificCharacterSet = "ISO_IR 192";
        entry.patientName = c.entryName;
        entry.patientID = c.entryId;
        Patient patient;
        patient.surname = QString::fromUtf8(c.surname);
        patient.name = QString::fromUtf8(c.name);
        patient.patientId = c.recordId;
        entry.patientBirthDate = c.entryBirth;
        patient.birthday = c.recordBirth;
        EXPECT_EQ(worklistNamesPatient(entry, patient, c.language), c.same)
            << c.entryName << " / " << c.surname << " " << c.name << " / " << c.entryBirth << " " << c.recordBirth;
    }
    DICOMData wolf;
    wolf.patientName = "Wolf^Ada";
    wolf.patientID = "WL71";
    EXPECT_EQ(worklistPatientText(wolf, "EN"), "Ada Wolf (WL71)");
    wolf.patientID.clear();
    EXPECT_EQ(worklistPatientText(wolf, "EN"), "Ada Wolf");
}

TEST(ImportBounds, EverySensorImagePassesAndTheOddAreRefused)
{
    using P = PatientInterfaceAcquisition;
    // The upper bound is on the area, not on a side: 8000 x 8000 is 64,000,000 pixels and fits,
    // one more column makes 64,008,000 and does not, yet a panel 8704 high passes. At the lower
    // end a side needs 16 pixels. An extreme ratio is reported ahead of that: 4 x 6000 is too
    // narrow, while 15 x 200 is merely too small.
    const struct {
        QSize size;
        P::ImportCheck check;
    } cases[] = {
        {{1500, 2000}, P::ImportFits},      // intra-oral sensor
        {{3072, 8704}, P::ImportFits},      // the largest panel image
        {{8000, 8000}, P::ImportFits},      // exactly the bound
        {{8001, 8000}, P::ImportTooLarge},
        {{20000, 20000}, P::ImportTooLarge},
        {{1, 1}, P::ImportTooSmall},
        {{15, 200}, P::ImportTooSmall},
        {{16, 16}, P::ImportFits},
        {{4, 6000}, P::ImportTooNarrow},
        {{1, 100000}, P::ImportTooNarrow},
    };
    for (const auto &c : cases)
        EXPECT_EQ(P::importCheck(c.size), c.check) << c.size.width() << " x " << c.size.height();
}
