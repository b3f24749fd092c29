// The hand-over message parser and the location lists read from files the tests write.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Global/Global.h"
#include "Patient/PatientQuery.h"
#include "Patient/UIChinaCity.h"

// Checks two text readers against tables of expected results. The first test feeds hand-over
// messages to PatientList::parseHandOver and compares the flag it returns and the fields it fills.
// The others go through the Locations fixture, which points the global data root at a temporary
// folder, writes LocList.xml files there and asks UIChinaCity for provinces, cities and areas. A
// list file has to be written before the UIChinaCity that is to read it is built.
TEST(HandOver, FieldsByTypeAndCount)
{
    struct Case {
        QString message;
        bool ok;
        QString lastName, firstName, patientId, sex, birthday;
    };
    // Type 1 starts with the names, type 2 with the patient ID. An eight-digit birthday comes out
    // dashed for type 1 (19800102 gives 1980-01-02), while type 2 keeps it as sent. Type 1 leaves
    // the sex at "0" even with F; type 2 gives "0" for M and "1" for F or a lower-case m. Type 1
    // accepts 00010101 and 1980 but leaves the birthday empty, whereas 19801332 fails the whole
    // message.
    const QList<Case> cases{
        {"1@Doe.John", true, "Doe", "John", "", "0", ""},
        {"1@Doe.John.19800102", true, "Doe", "John", "", "0", "1980-01-02"},
        {"1@Doe.John.00010101", true, "Doe", "John", "", "0", ""},
        {"1@Doe.John.1980", true, "Doe", "John", "", "0", ""},
        {"1@Doe.John.19800102.F", true, "Doe", "John", "", "0", "1980-01-02"},
        {"2@P1.Doe", true, "Doe", "", "P1", "0", ""},
        {"2@P1.Doe.John", true, "Doe", "John", "P1", "0", ""},
        {"2@P1.Doe.1980-01-02.M", true, "Doe", "", "P1", "0", "1980-01-02"},
        {"2@P1.Doe.19800102.F", true, "Doe", "", "P1", "1", "19800102"},
        {"2@P1.Doe.John.1980/01/02.M", true, "Doe", "John", "P1", "0", "1980/01/02"},
        {"2@P1.Doe.John.19800102.m.extra", true, "Doe", "John", "P1", "1", "19800102"},
        {"2@P1..", true, "", "", "P1", "0", ""},
        // Malformed: no "@" after the type, a birthday that is no date.
        {"1#Doe.John", false, "", "", "", "0", ""},
        {"21P1.Doe", false, "", "", "", "0", ""},
        {"1@Doe.John.abcdefgh", false, "", "", "", "0", ""},
        {"1@Doe.John.19801332", false, "", "", "", "0", ""},
        {"1@Doe.John.198001021", false, "", "", "", "0", ""},
        {"2@P1.Doe.abcd-ef-gh.M", false, "", "", "", "0", ""},
        {"2@P1.Doe.John.1980-02-30.M", false, "", "", "", "0", ""},
        {"2@P1.Doe.John.x.m.extra", false, "", "", "", "0", ""},
        {"3@x", false, "", "", "", "0", ""},
        {"3@a.b", false, "", "", "", "0", ""},
        {"1@Doe", false, "", "", "", "0", ""},
        {"2@", false, "", "", "", "0", ""},
        {"1", false, "", "", "", "0", ""},
        {"", false, "", "", "", "0", ""},
    };
    for (const Case &c : cases) {
        // Built anew for each message, so no field can carry over from the one before.
        StartUp::PatientQuery f;
        EXPECT_EQ(PatientList::parseHandOver(c.message, f), c.ok) << c.message.toStdString();
        // Compared for refused messages too: they must leave the texts empty and the sex at "0",
        // even where the names before a bad birthday were readable.
        EXPECT_EQ(QStringList({f.lastName, f.firstName, f.patientId, f.sex, f.birthday, f.accessionNumber}),
                  QStringList({c.lastName, c.firstName, c.patientId, c.sex, c.birthday, ""}))
            << c.message.toStdString();
    }
}

class Locations : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        Global::setDataRoot(root_.path());
    }
    // Runs before root_ is destroyed, so the global root stops naming the folder before that is
    // removed.
    void TearDown() override { Global::setDataRoot(QString()); }
    // A second call for the same language replaces the file, as WriteOnly truncates it. A failed
    // assertion here ends only this helper, not the test that called it.
    void write(const QString &language, const QByteArray &xml)
    {
        const QString dir = root_.path() + "/data/" + language;
        QDir().mkpath(dir);
        QFile f(dir + "/LocList.xml");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(xml);
    }
    QTemporaryDir root_;
};

// Zeta stands before Alpha to show the sorting; Town and Mid each occur twice, and Burg has no
// regions.
const QByteArray kLocations = R"(<?xml version="1.0" encoding="UTF-8"?>
<Location>
  <Country Name="Other"><State Name="Elsewhere"/></Country>
  <Country Name="Land">
    <State Name="Zeta"><City Name="Z1"><Region Name="z-a"/></City></State>
    <State Name="Alpha">
      <City Name="Town"><Region Name="north"/><Region Name="south"/></City>
      <City Name="Town"><Region Name="later"/></City>
      <City Name="Burg"/>
    </State>
    <State Name="Mid"><City Name="Old"/></State>
    <State Name="Mid"><City Name="New2"/><City Name="New1"/></State>
  </Country>
</Location>)";

TEST_F(Locations, ProvincesSortedCitiesAndAreasInFileOrder)
{
    write("en", kLocations);
    UIChinaCity land("Land", "EN");
    EXPECT_EQ(land.GetProvinces(), QStringList({"Alpha", "Mid", "Zeta"}));
    // Both Town entries are listed, though GetAreas answers from the first alone.
    EXPECT_EQ(land.GetCities("Alpha"), QStringList({"Town", "Town", "Burg"}));
    EXPECT_EQ(land.GetCities("Mid"), QStringList({"New2", "New1"})) << "a repeated province keeps the later one";
    EXPECT_EQ(land.GetAreas("Alpha", "Town"), QStringList({"north", "south"})) << "the first city of the name";
    EXPECT_EQ(land.GetAreas("Alpha", "Burg"), QStringList());
    EXPECT_EQ(land.GetAreas("Nowhere", "Town"), QStringList());
    EXPECT_EQ(land.GetCities("Nowhere"), QStringList());
}

TEST_F(Locations, NothingLoadedCases)
{
    write("en", kLocations);
    write("ch", kLocations);
    // With a valid list in the fr folder, the empty result for FR can't come from a missing file.
    write("fr", kLocations);
    EXPECT_TRUE(UIChinaCity("Land", "FR").GetProvinces().isEmpty()) << "no file for FR";
    EXPECT_TRUE(UIChinaCity("Missing", "EN").GetProvinces().isEmpty());
    EXPECT_TRUE(UIChinaCity("land", "EN").GetProvinces().isEmpty()) << "country names are case-sensitive";
    // Land has four State elements, but the two named Mid count as one province.
    EXPECT_EQ(UIChinaCity("Land", "CH").GetProvinces().size(), 3);
    write("en", "<Places><Country Name=\"Land\"><State Name=\"A\"/></Country></Places>");
    EXPECT_TRUE(UIChinaCity("Land", "EN").GetProvinces().isEmpty()) << "wrong document element";
    write("en", "<Location><Country Name=\"Land\">");
    EXPECT_TRUE(UIChinaCity("Land", "EN").GetProvinces().isEmpty()) << "malformed";
}
