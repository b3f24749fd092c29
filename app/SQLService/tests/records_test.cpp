// Patients, staff, reports and full-mouth series against the data-server stand-in.
#include "EndpointFixture.h"

#include <QPixmap>
#include <QThread>

#include "FullMouthData.h"
#include "Records/Patients.h"
#include "Report/ReportRecord.h"

class RecordEndpointTest : public EndpointFixture {};

TEST_F(RecordEndpointTest, PatientsWithPortraitRoundTrip)
{
    Patient p;
    p.surname = "Okafor";
    p.name = "Ada";
    p.sex = "1";
    p.birthday = "1990-04-01";
    p.caseIllness = "none";
    p.headPortrait = picture(24, 32, QColor(200, 100, 50));
    p.SetHeadPortraitChanged(true);
    ASSERT_EQ(service_->addPatient(p), 1000);
    EXPECT_FALSE(p.guid.isEmpty());
    EXPECT_FALSE(p.IsHeadPortraitChanged());

    Patient read;
    read.guid = p.guid;
    ASSERT_EQ(service_->queryPatientById(read), 1000);
    EXPECT_EQ(read.surname, "Okafor");
    EXPECT_EQ(read.birthday, "1990-04-01");
    EXPECT_EQ(read.caseIllness, "none");
    ASSERT_TRUE(read.headPortraitUrl.startsWith(service_->baseUrl + "/"));
    ASSERT_TRUE(service_->loadHeadPortrait(&read));
    EXPECT_EQ(read.headPortrait.size(), QSize(24, 32));

    // A failed update keeps the new portrait for the next one; a confirmed one clears the flag.
    const QString firstUrl = read.headPortraitUrl;
    p.headPortrait = picture(10, 10, Qt::blue);
    p.SetHeadPortraitChanged(true);
    p.annotation = "allergic";
    EXPECT_NE(service_->patientToJson(p).indexOf("headPortrait"), -1);
    fault({{"kind", "code"}, {"code", 700}, {"times", 1}});
    EXPECT_EQ(service_->updatePatient(p), 700);
    EXPECT_TRUE(p.IsHeadPortraitChanged());
    ASSERT_EQ(service_->updatePatient(p), 1000);
    EXPECT_FALSE(p.IsHeadPortraitChanged());
    EXPECT_EQ(service_->patientToJson(p).indexOf("headPortrait"), -1);
    ASSERT_EQ(service_->queryPatientById(read), 1000);
    EXPECT_EQ(read.annotation, "allergic");
    EXPECT_NE(read.headPortraitUrl, firstUrl);
    ASSERT_TRUE(service_->loadHeadPortrait(&read));
    EXPECT_EQ(read.headPortrait.size(), QSize(10, 10));
    // A failed download keeps the portrait.
    read.headPortraitUrl = service_->baseUrl + "/files/portrait/none.jpg";
    EXPECT_TRUE(service_->loadHeadPortrait(&read));
    EXPECT_EQ(read.headPortrait.size(), QSize(10, 10));

    const QString logDate = read.logDate;
    QThread::sleep(1);
    ASSERT_EQ(service_->updatePatientLogDate(p), 1000);
    ASSERT_EQ(service_->queryPatientById(read), 1000);
    EXPECT_GT(read.logDate, logDate);

    ASSERT_EQ(service_->deletePatient(p.guid), 1000);
    EXPECT_NE(service_->queryPatientById(read), 1000);
}

TEST_F(RecordEndpointTest, PatientPagesSortPageAndMergeIntoTheCache)
{
    const QString carl = storePatient("Carl", "C", "40");
    const QString abel = storePatient("Abel", "A", "20");
    const QString bea = storePatient("Bea", "B", "30");

    Patients cache;
    std::vector<QString> order;
    auto page = [&](const QString &sortName, const QString &sortType, int pageNow, int pageSize) {
        return service_->queryPatientPage(cache, order, "dr.lee", "", sortName, sortType, "0", "", "", "", "", "",
                                          pageNow, pageSize);
    };
    ASSERT_EQ(page("name", "ASC", 1, 2), 1000);
    EXPECT_EQ(order, (std::vector<QString>{abel, bea}));
    EXPECT_TRUE(cache.HasNextPage());
    ASSERT_EQ(page("name", "ASC", 2, 2), 1000);
    EXPECT_EQ(order, (std::vector<QString>{abel, bea, carl}));
    EXPECT_FALSE(cache.HasNextPage());
    EXPECT_EQ(cache.Count(), 3);

    // A cached patient gets only name, surname, sex and birthday refreshed, and is listed again.
    Patient held;
    ASSERT_TRUE(cache.GetPatient(abel, &held));
    held.annotation = "kept";
    held.surname = "stale";
    ASSERT_TRUE(cache.UpdatePatient(held));
    order.clear();
    ASSERT_EQ(page("age", "DESC", 1, 50), 1000);
    EXPECT_EQ(order, (std::vector<QString>{carl, bea, abel}));
    ASSERT_TRUE(cache.GetPatient(abel, &held));
    EXPECT_EQ(held.surname, "Abel");
    EXPECT_EQ(held.annotation, "kept");

    // Content search and a filter.
    order.clear();
    ASSERT_EQ(service_->queryPatientPage(cache, order, "dr.lee", "Bea", "logDate", "DESC", "0", "", "", "", "", "",
                                         1, 50),
              1000);
    EXPECT_EQ(order, (std::vector<QString>{bea}));
    order.clear();
    ASSERT_EQ(service_->queryPatientPage(cache, order, "dr.lee", "", "logDate", "DESC", "0", "", "", "25", "35", "",
                                         1, 50),
              1000);
    EXPECT_EQ(order, (std::vector<QString>{bea}));
}

TEST_F(RecordEndpointTest, TheCommandLineQueryFindsOrCreatesTheHandedOverPatient)
{
    Patient known;
    known.surname = "Lopez";
    known.name = "Ana";
    known.birthday = "1980-02-03";
    ASSERT_EQ(service_->addPatient(known), 1000);

    Patients cache;
    std::vector<QString> order;
    ASSERT_EQ(service_->queryPatientCmdline(cache, order, "dr.lee", "Ana", "Lopez", "", "1", "", "1980-02-03"), 1000);
    EXPECT_EQ(order, std::vector<QString>{known.guid});

    // Over-long names are cut to 30 characters and the patient number to 50.
    const QString last = QString(31, 'L'), first = QString(35, 'F'), number = QString(52, '7');
    order.clear();
    ASSERT_EQ(service_->queryPatientCmdline(cache, order, "dr.lee", first, last, number, "0", "ACC-1", ""), 1000);
    ASSERT_EQ(order.size(), 1u);
    Patient created;
    ASSERT_TRUE(cache.GetPatient(order[0], &created));
    EXPECT_EQ(created.surname, QString(30, 'L'));
    EXPECT_EQ(created.name, QString(30, 'F'));
    EXPECT_EQ(created.patientId, QString(50, '7'));
    EXPECT_EQ(created.accessionNumber, "ACC-1");
    // Asked again by the number, the same patient comes back.
    std::vector<QString> again;
    ASSERT_EQ(service_->queryPatientCmdline(cache, again, "dr.lee", "", "", number, "0", "", ""), 1000);
    EXPECT_EQ(again, order);
}

TEST_F(RecordEndpointTest, StaffAddUpdateWithATakenNameListAndDelete)
{
    Doctor d;
    d.name = "mchen";
    d.jobNumber = "J-7";
    d.position = "Nurse";
    d.password = "s3cret pass";
    d.userType = 2;
    ASSERT_EQ(service_->addDoctor(d), 1000);
    EXPECT_FALSE(d.id.isEmpty());

    Doctor again = d;
    again.id.clear();
    EXPECT_EQ(service_->addDoctor(again), 1002);
    EXPECT_TRUE(again.id.isEmpty());

    Doctor other;
    other.name = "jdoe";
    other.position = "  Doctor ";
    ASSERT_EQ(service_->addDoctor(other), 1000);
    other.name = "mchen";
    EXPECT_EQ(service_->updateDoctor(other, 1), 1002);
    // Without the name flag the name is not sent, so the taken name does not matter.
    other.department = "Endo";
    EXPECT_EQ(service_->updateDoctor(other, 0), 1000);
    EXPECT_EQ(Service::doctorToJson(other, 0).indexOf("\"name\""), -1);

    Doctor read;
    read.id = other.id;
    ASSERT_EQ(service_->queryDoctorById(read), 1000);
    EXPECT_EQ(read.name, "jdoe");
    EXPECT_EQ(read.department, "Endo");
    EXPECT_EQ(read.position, "Doctor");

    std::vector<Doctor> list(1);
    ASSERT_EQ(service_->queryDoctorList(list), 1000);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].name, "mchen");
    EXPECT_EQ(list[1].position, "Nurse");
    EXPECT_EQ(list[1].password, "s3cret pass");
    EXPECT_EQ(list[1].userType, 2);

    ASSERT_EQ(service_->deleteDoctor(d.id), 1000);
    list.clear();
    ASSERT_EQ(service_->queryDoctorList(list), 1000);
    EXPECT_EQ(list.size(), 1u);
}

TEST_F(RecordEndpointTest, ReportsWithPagesAndCover)
{
    const QString guid = storePatient("Reyes", "Io");
    Image img;
    img.source = "Sensor";
    std::vector<SImageStatus> none;
    ASSERT_EQ(service_->addImage(guid, &img, cv::Mat(8, 8, CV_8UC1, cv::Scalar(5)), cv::Mat(4, 4, CV_8UC1), &none),
              1000);

    Report r;
    r.name = "Check-up";
    r.time = "2026/03/04";
    r.comment = "fine";
    r.cover = QPixmap::fromImage(picture(40, 30, Qt::white));
    Page p1;
    p1.imageId = img.id;
    p1.imageText = "upper";
    p1.imageBLType = 2;
    p1.imageBLColor = QColor(12, 34, 56);
    p1.text = "notes";
    p1.fontSize = "12";
    p1.textAlign = "left";
    p1.textColor = Qt::red;
    Page p2;
    p2.text = "second";
    p2.textBLType = 1;
    r.addPage(p1);
    r.addPage(p2);
    ASSERT_EQ(service_->addReport(guid, r), 1000);
    ASSERT_FALSE(r.id.isEmpty());
    EXPECT_EQ(QJsonDocument::fromJson(service_->reportToJson(guid, r, "insert").toUtf8()).object().contains("id"),
              false);

    Report read;
    ASSERT_EQ(service_->queryReport(r.id, read), 1000);
    EXPECT_EQ(read.id, r.id);
    EXPECT_EQ(read.name, "Check-up");
    EXPECT_EQ(read.comment, "fine");
    ASSERT_TRUE(read.coverPath.startsWith(service_->baseUrl + "/"));
    EXPECT_EQ(service_->loadImageFromUrl(read.coverPath).size(), QSize(40, 30));
    ASSERT_EQ(read.pages.size(), 2);
    EXPECT_EQ(read.pages[0].imageId, img.id);
    EXPECT_EQ(read.pages[0].image, img.originalImageUrl);
    EXPECT_EQ(read.pages[0].imageBLType, 2);
    EXPECT_EQ(read.pages[0].imageBLColor, QColor(12, 34, 56));
    EXPECT_EQ(read.pages[0].textColor, QColor(Qt::red));
    EXPECT_EQ(read.pages[0].textAlign, "left");
    EXPECT_TRUE(read.pages[1].image.isEmpty());
    EXPECT_EQ(read.pages[1].textBLType, 1);

    // Update without a cover; the list carries summaries only.
    r.name = "Check-up 2";
    r.cover = QPixmap();
    EXPECT_EQ(QJsonDocument::fromJson(service_->reportToJson(guid, r, "update").toUtf8()).object().value("cover"),
              QJsonValue(""));
    ASSERT_EQ(service_->updateReport(guid, r), 1000);
    Report second;
    second.name = "Other";
    ASSERT_EQ(service_->addReport(guid, second), 1000);
    std::vector<Report> list;
    ASSERT_EQ(service_->queryReportByPatientId(guid, list), 1000);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Check-up 2");
    EXPECT_TRUE(list[0].pages.isEmpty());
    EXPECT_EQ(list[1].id, second.id);

    ASSERT_EQ(service_->deleteReport(r.id), 1000);
    list.clear();
    ASSERT_EQ(service_->queryReportByPatientId(guid, list), 1000);
    EXPECT_EQ(list.size(), 1u);

    // A border type sent as a number reads as 0.
    Report parsed;
    service_->reportFromJson(QJsonObject{{"reportPages", QJsonArray{QJsonObject{{"imageBLType", 2}}}}}, parsed);
    ASSERT_EQ(parsed.pages.size(), 1);
    EXPECT_EQ(parsed.pages[0].imageBLType, 0);
}

TEST_F(RecordEndpointTest, FullMouthSeriesAddQueryUpdateDelete)
{
    const QString guid = storePatient("Ito", "Ken");
    FullMouthData fm;
    fm.patientId = guid;
    fm.type = "3";
    fm.pos2 = "41";
    fm.pos7 = "152";
    ASSERT_EQ(service_->addFullMouth(picture(60, 40, Qt::gray), &fm), 1000);
    ASSERT_FALSE(fm.id.isEmpty());
    ASSERT_FALSE(fm.imageId.isEmpty());
    EXPECT_TRUE(fm.zoomImage.startsWith(service_->baseUrl + "/"));
    EXPECT_EQ(service_->loadImageFromUrl(fm.zoomImage).size(), QSize(60, 40));

    // The composite is an image of the patient with the source "Full Mouth".
    Patient p;
    p.guid = guid;
    int total = 0;
    ASSERT_EQ(service_->queryImageByPage(&p, 1, 50, &total, "", "", "", "", "", "", "DESC"), 1000);
    ASSERT_EQ(p.images.size(), 1u);
    EXPECT_EQ(p.images.front().id, fm.imageId);
    EXPECT_EQ(p.images.front().source, "Full Mouth");

    // Empty slots come back null and keep what the record holds.
    FullMouthData read;
    read.imageId = fm.imageId;
    read.pos1 = "keep";
    ASSERT_EQ(service_->queryFullMouth(&read), 1000);
    EXPECT_EQ(read.id, fm.id);
    EXPECT_EQ(read.type, "3");
    EXPECT_EQ(read.pos1, "keep");
    EXPECT_EQ(read.pos2, "41");
    EXPECT_EQ(read.pos7, "152");
    EXPECT_EQ(read.pos30, "");

    fm.type = "5";
    fm.pos2.clear();
    fm.pos30 = "9";
    ASSERT_EQ(service_->updateFullMouth(fm, QImage()), 1000);
    FullMouthData again;
    again.imageId = fm.imageId;
    ASSERT_EQ(service_->queryFullMouth(&again), 1000);
    EXPECT_EQ(again.type, "5");
    EXPECT_EQ(again.pos2, "");
    EXPECT_EQ(again.pos30, "9");

    ASSERT_EQ(service_->deleteFullMouth(fm.imageId), 1000);
    FullMouthData gone;
    gone.imageId = fm.imageId;
    gone.type = "untouched";
    ASSERT_EQ(service_->queryFullMouth(&gone), 1000);
    EXPECT_EQ(gone.type, "untouched");

    // Body forms: all thirty slots always, "base64" empty for a null preview.
    const QJsonObject insert = QJsonDocument::fromJson(service_->fullMouthJson("insert", FullMouthData(), QImage()).toUtf8()).object();
    EXPECT_EQ(insert.size(), 2 + 1 + 30 + 1);
    EXPECT_EQ(insert.value("pos30"), QJsonValue(""));
    EXPECT_EQ(insert.value("base64"), QJsonValue(""));
    EXPECT_EQ(insert.value("createby"), QJsonValue("dr.lee"));
    const QJsonObject update = QJsonDocument::fromJson(service_->fullMouthJson("update", fm, QImage()).toUtf8()).object();
    EXPECT_EQ(update.value("updateBy"), QJsonValue("dr.lee"));
    EXPECT_FALSE(update.contains("patientId"));
    // Two series: the later sets what is not null in it; a missing slot reads "0".
    FullMouthData two;
    service_->parseFullMouth(QJsonArray{QJsonObject{{"id", 1}, {"type", 2}, {"pos1", 10}, {"pos2", 20}},
                                        QJsonObject{{"id", 2}, {"type", 4}, {"pos1", QJsonValue()}, {"pos2", 21}}},
                             &two);
    EXPECT_EQ(two.id, "2");
    EXPECT_EQ(two.pos1, "10");
    EXPECT_EQ(two.pos2, "21");
    EXPECT_EQ(two.pos3, "0");
}
