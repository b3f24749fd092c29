/*
 * Builds the import item, the synchronise panel, the busy ring and a small placeholder widget, and
 * checks their texts, dates, signals and pixels. Inner controls are reached through findChild by
 * object name, so renaming one in a form breaks these tests. The fixture gives each test a
 * temporary data root and a cache of three patients, then clears the root again. Tests write the
 * language or enhancement setting first and build or refill the widget afterwards, because the
 * expected text or picture depends on that setting.
 */
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "Global/Global.h"
#include "HVKWidget/FileImport.h"
#include "HVKWidget/Synchronize.h"
#include "Mask/FailConnection.h"
#include "Mask/Mask.h"
#include "Records/Patients.h"
#include "Setting/SettingStore.h"
#include "brixImage.h"
#include "processing/ArrivalProcessing.h"

namespace {

// The upper bound of randu is exclusive, so 16-bit pixels run from 100 to 59999 and 8-bit ones
// from 100 to 249. Each call draws new pixels, so a test that compares pictures must keep one and
// reuse it.
cv::Mat picture(int type = CV_16UC1)
{
    cv::Mat m(60, 80, type);
    cv::randu(m, 100, CV_MAT_DEPTH(type) == CV_16U ? 60000 : 250);
    return m;
}

class ImportAndSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        Global::setDataRoot(root_.path());
        QDir(root_.path()).mkpath("Config");
        for (const auto &p : {std::make_pair("g1", "Bo"), std::make_pair("g2", "Cy"), std::make_pair("g3", "Di")}) {
            Patient patient;
            patient.guid = p.first;
            patient.name = p.second;
            patient.surname = "Li";
            cache_.AddPatient(patient);
        }
    }
    // Runs before the fixture's members are destroyed, so the data root is reset while the
    // temporary directory still exists.
    void TearDown() override { Global::setDataRoot(QString()); }
    // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test goes
    // on.
    void setLanguage(const char *code) { ASSERT_TRUE(SettingStore().UpdateLanguageSetting(code)); }
    std::unique_ptr<Synchronize> panel(const QString &time, const QString &current, int flag = 1,
                                       const QString &t1 = "Ann", const QString &t2 = "", const QString &t3 = "F")
    {
        return std::make_unique<Synchronize>(picture(), time, &guids_, &cache_, current, t1, t2, t3, flag, "Sensor");
    }

    QTemporaryDir root_;
    Patients cache_;
    // "gone" stands in the middle so that list positions and rows differ: "g2" is at position 2
    // here but in row 1 of the combo box.
    QStringList guids_{"g1", "gone", "g2", "g3"};
};

}  // namespace

TEST_F(ImportAndSync, FileImportTimeFormatByLanguage)
{
    const struct {
        const char *language, *format;
        QLocale::Language calendar;
    } cases[] = {{"CH", "yyyy-MM-dd hh:mm:ss", QLocale::Chinese},
                 {"EN", "dd/MM/yyyy", QLocale::English},
                 {"PTY", "dd/MM/yyyy", QLocale::Portuguese},
                 {"FR", "dd/MM/yyyy", QLocale::French}};
    for (const auto &c : cases) {
        setLanguage(c.language);
        // Today is read when the item is made; midnight may pass meanwhile.
        const QDate before = QDate::currentDate();
        FileImport item(picture());
        const QDate after = QDate::currentDate();
        auto *edit = item.findChild<QDateTimeEdit *>("dateEdit_Acq");
        EXPECT_EQ(edit->displayFormat(), c.format) << c.language;
        EXPECT_EQ(edit->calendarWidget()->locale().language(), c.calendar) << c.language;
        EXPECT_TRUE(edit->maximumDate() == before || edit->maximumDate() == after) << c.language;
        edit->setDateTime(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
        // The format decides how much survives: "CH" gives 2026-03-04 05:06:07, the others give
        // 04/03/2026 without the time.
        EXPECT_EQ(item.getShootTime(), QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)).toString(c.format));
        // Three days past the maximum is out of range, so the edit must fall back to the maximum
        // itself.
        edit->setDate(edit->maximumDate().addDays(3));
        EXPECT_EQ(edit->date(), edit->maximumDate());
    }
    setLanguage("EN");
    FileImport item(picture(CV_8UC1));
    // dd/MM/yyyy is 2 + 1 + 2 + 1 + 4 = 10 characters. This item also holds an 8-bit picture,
    // which must still give a cover pixmap.
    EXPECT_EQ(item.getShootTime().size(), 10);
    EXPECT_FALSE(item.findChild<QLabel *>("label_cover")->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(item.findChild<QLabel *>("label_acqTime")->text(), "Shooting time:");
}

TEST_F(ImportAndSync, FileImportReportsClicks)
{
    FileImport item(picture());
    // The signal carries the object name, so it has to be set before the first click.
    item.setObjectName("import3");
    QSignalSpy clicked(&item, &FileImport::SendClicked);
    item.show();
    QTest::mouseClick(&item, Qt::LeftButton, {}, QPoint(300, 120));
    // The second way to the same signal: entry 0 comes from the mouse, entry 1 from this direct
    // call.
    item.emitClicked();
    ASSERT_EQ(clicked.count(), 2);
    EXPECT_EQ(clicked.at(0).at(0).toString(), "import3");
    EXPECT_EQ(clicked.at(1).at(0).toString(), "import3");
}

TEST(BusyRing, AngleRunsRoundWithoutReaching360)
{
    Mask ring;
    EXPECT_EQ(ring.angle(), 0);
    QList<int> seen;
    // Entry i holds the angle after i + 1 steps, so entry 358 is 359 and entry 359 is back at 0.
    // The 361st step starts the second round.
    for (int i = 0; i < 361; ++i) {
        ring.updaterRotation();
        seen << ring.angle();
    }
    EXPECT_EQ(seen.first(), 1);
    EXPECT_EQ(seen.at(358), 359);
    EXPECT_EQ(seen.at(359), 0);
    EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), 359);
    ring.resize(200, 200);
    const QImage shot = ring.grab().toImage();
    // The ring's outer edge lies 20 pixels from (100, 100); its centre is empty.
    EXPECT_NE(shot.pixelColor(100, 100), shot.pixelColor(100 - 18, 100));

    FailConnection placeholder;
    EXPECT_EQ(placeholder.findChild<QLabel *>("label")->text(), "TextLabel");
    EXPECT_EQ(placeholder.size(), QSize(475, 86));
}

TEST_F(ImportAndSync, PatientDataLine)
{
    EXPECT_EQ(panel("t", "g1")->findChild<QLabel *>("label_patientInfo")->text(), "Ann - unknown,F");
    // With flag 0 both parts read "unknown", although "Ann" and "F" are passed in.
    EXPECT_EQ(panel("t", "g1", 0)->findChild<QLabel *>("label_patientInfo")->text(), "unknown - unknown");
    // An empty last text drops the comma as well.
    EXPECT_EQ(panel("t", "g1", 1, "", "Z", "")->findChild<QLabel *>("label_patientInfo")->text(), "unknown - Z");
}

TEST_F(ImportAndSync, PatientChoiceFollowsTheGuidList)
{
    setLanguage("EN");
    auto p = panel("t", "g2");
    auto *combo = p->findChild<QComboBox *>("comboBox_patientName");
    // "gone" is not in the cache and gets no row.
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), "Bo Li");
    EXPECT_EQ(combo->itemText(1), "Cy Li");
    EXPECT_EQ(p->getPatientIndex(), 1);

    auto third = panel("t", "g3");
    EXPECT_EQ(third->getPatientIndex(), 2);
    // A patient not listed is not replaced by the first one.
    auto unlisted = panel("t", "nobody");
    EXPECT_EQ(unlisted->getPatientIndex(), -1);
    EXPECT_EQ(unlisted->findChild<QComboBox *>("comboBox_patientName")->currentText(), "");

    setLanguage("CH");
    const QStringList none;
    // The language changed after the panel was built; refilling the same combo box picks it up,
    // turning "Bo Li" into "LiBo".
    p->setPatient(&guids_, &cache_, "g1");
    EXPECT_EQ(combo->itemText(0), "LiBo");
    EXPECT_EQ(p->getPatientIndex(), 0);
    // With an empty list nothing is chosen, even though "g1" is still in the cache.
    p->setPatient(&none, &cache_, "g1");
    EXPECT_EQ(p->getPatientIndex(), -1);
    combo->setCurrentIndex(-1);
}

TEST_F(ImportAndSync, ShootTimeRecordedOrChosen)
{
    auto recorded = panel("2026-11-30 10:11:12", "g1");
    // The panel is not shown, so isVisible would be false either way; isHidden tells whether the
    // edit itself was hidden.
    EXPECT_TRUE(recorded->findChild<QDateTimeEdit *>("dateEdit_Acq")->isHidden());
    EXPECT_EQ(recorded->getShootTime(), "2026-11-30 10:11:12");

    setLanguage("EN");
    auto chosen = panel("", "g1");
    auto *edit = chosen->findChild<QDateTimeEdit *>("dateEdit_Acq");
    EXPECT_FALSE(edit->isHidden());
    edit->setDateTime(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    // Day and month are both below 13 but differ, so swapping them would show.
    EXPECT_EQ(chosen->getShootTime(), "02/01/2026");
    setLanguage("CH");
    auto chinese = panel("", "g1");
    chinese->findChild<QDateTimeEdit *>("dateEdit_Acq")->setDateTime(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    EXPECT_EQ(chinese->getShootTime(), "2026-01-02 03:04:05");
}

TEST_F(ImportAndSync, KovoPictureIsPreparedLikeAnArrivedOne)
{
    // Must equal the 3 given to prepareKovoImage below, or the two pictures are prepared
    // differently.
    ASSERT_TRUE(SettingStore().UpdateEnhanceSetting(3));
    auto p = panel("t", "g1");
    const cv::Mat in = picture();
    int level = 0;
    // Works on a clone, so the same pixels are left for both initImage calls.
    const cv::Mat expected = prepareKovoImage(in.clone(), 3, level);
    const cv::Mat got = p->initImage(in, "Kovo");
    // NORM_INF is the largest single pixel difference; 0 means identical pictures.
    EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(p->initImage(in, "Sensor"), in, cv::NORM_INF), 0);
    cv::Mat rgba(10, 10, CV_8UC4, cv::Scalar(1, 2, 3, 4));
    EXPECT_EQ(p->initImage(rgba, "Ostra").channels(), 1);

    QSignalSpy clicked(p.get(), &Synchronize::SendClicked);
    p->setObjectName("synchronize2");
    p->show();
    QTest::mouseClick(p.get(), Qt::LeftButton, {}, QPoint(10, 5));
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toString(), "synchronize2");
}
