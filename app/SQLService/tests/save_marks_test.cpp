// Saves of new records with their own mark: the add sends it, a save that asks first finds the
// record of its mark and updates it, and never takes another record of the same content for its
// own; an add that the server answers with the record it holds of the mark takes that record.
#include <QJsonArray>

#include <functional>

#include "Diagnose/DiagnoseAnnotation.h"
#include "Diagnose/SImageStatus.h"
#include "EndpointFixture.h"
#include "FullMouthData.h"
#include "Records/Image.h"
#include "Report/ReportRecord.h"

namespace {

// One kind of new record. add() saves a record of the given content number under the mark and
// gives its id; content() reads back what the record holds now, as that number.
struct Kind {
    const char *name;
    QString path;
    std::function<int(const QString &mark, int content, bool askFirst, QString *id)> add;
    std::function<int()> count;
    std::function<int(const QString &id)> content;
    bool keptAsMade = false;  // a record found is the one made then; every other takes what is saved now
};

class SaveMarks : public EndpointFixture {
protected:
    void SetUp() override
    {
        EndpointFixture::SetUp();
        if (HasFatalFailure())
            return;
        guid_ = storePatient("Lind", "Ann");
        image_.source = "Sensor";
        image_.imageTime = "2026-12-17 08:00:00";
        std::vector<SImageStatus> states(3);
        cv::Mat zoom(30, 40, CV_8UC1, cv::Scalar(90));
        ASSERT_EQ(service_->addImage(guid_, &image_, cv::Mat(300, 400, CV_8UC1, cv::Scalar(90)), zoom, &states), 1000);
        stateId_ = states[0].id;
        // The state that new states are made from has one measurement, which they copy.
        DiagnoseAnnotation m("temp", {{1, 2}, {3, 4}}, "L", 0, 2.0, "mm", QColor(1, 2, 3));
        m.processingId = states[1].id;
        ASSERT_EQ(service_->addMeasure(&m), 1000);
        sourceState_ = states[1].id;
    }

    Image listedImage()
    {
        Patient p;
        p.guid = guid_;
        int total = 0;
        EXPECT_EQ(service_->queryImageByPage(&p, 1, 100, &total, "", "", "", "", "", "", ""), 1000);
        Image found;
        p.GetImage(image_.id, found);
        return found;
    }
    int fullMouthImages()
    {
        Patient p;
        p.guid = guid_;
        int total = 0;
        EXPECT_EQ(service_->queryImageByPage(&p, 1, 100, &total, "", "", "Full Mouth", "", "", "", ""), 1000);
        return total;
    }
    // The images of the source "Marked".
    Patient marked()
    {
        Patient p;
        p.guid = guid_;
        int total = 0;
        EXPECT_EQ(service_->queryImageByPage(&p, 1, 100, &total, "", "", "Marked", "", "", "", ""), 1000);
        return p;
    }
    int patientsNamed(const QString &name)
    {
        const QJsonObject body{{"content", name}, {"sortName", "newDate"}, {"sortType", "DESC"}, {"searchType", "0"},
                               {"newDateFrom", ""}, {"newDateTo", ""}, {"ageFrom", ""}, {"ageTo", ""}, {"sex", ""},
                               {"doctor", ""}, {"pageNow", 1}, {"pageSize", 50}};
        QJsonValue data;
        EXPECT_EQ(service_->request("/patient/page", Service::jsonText(body, true), &data), 1000);
        return data.toObject().value("list").toArray().size();
    }

    std::vector<Kind> kinds()
    {
        return {
            {"report", "/report/add",
             [this](const QString &mark, int content, bool askFirst, QString *id) {
                 Report r;
                 r.name = QString("report %1").arg(content);
                 r.time = "2026/12/17";
                 r.saveMark = mark;
                 bool maybe = false;
                 const int code = service_->addReportUnlessStored(guid_, r, askFirst, -1, &maybe);
                 *id = r.id;
                 return code;
             },
             [this] {
                 std::vector<Report> list;
                 EXPECT_EQ(service_->queryReportByPatientId(guid_, list), 1000);
                 return int(list.size());
             },
             [this](const QString &id) {
                 Report r;
                 EXPECT_EQ(service_->queryReport(id, r), 1000);
                 return r.name.section(' ', 1).toInt();
             }},
            {"patient", "/patient/add",
             [this](const QString &mark, int content, bool askFirst, QString *id) {
                 Patient p;
                 p.surname = "Twin";
                 p.name = "Tess";
                 p.phone = QString::number(content);
                 bool maybe = false;
                 const int code = service_->addPatientUnlessStored(p, mark, askFirst, -1, &maybe);
                 *id = p.guid;
                 return code;
             },
             [this] { return patientsNamed("Tess"); },
             [this](const QString &id) {
                 Patient p;
                 p.guid = id;
                 EXPECT_EQ(service_->queryPatientById(p), 1000);
                 return p.phone.toInt();
             }},
            {"full-mouth series", "/fullMouth/add",
             [this](const QString &mark, int content, bool askFirst, QString *id) {
                 FullMouthData d;
                 d.patientId = guid_;
                 d.type = QString::number(content);
                 d.pos1 = image_.id;
                 bool maybe = false;
                 const int code = service_->addFullMouthUnlessStored(picture(60, 40, Qt::gray), &d, mark, askFirst,
                                                                      -1, &maybe);
                 *id = d.imageId;
                 return code;
             },
             [this] { return fullMouthImages(); },
             [this](const QString &id) {
                 FullMouthData d;
                 d.imageId = id;
                 EXPECT_EQ(service_->queryFullMouth(&d), 1000);
                 return d.type.toInt();
             }},
            {"made state", "/processing/addTempState",
             [this](const QString &mark, int content, bool askFirst, QString *id) {
                 SImageStatus s;
                 s.time = QString("2026.12.17 08:00:0%1").arg(content);
                 bool maybe = false;
                 const int code = service_->addTempStateUnlessStored(sourceState_, &s, guid_, image_, mark, askFirst,
                                                                     -1, &maybe);
                 *id = s.id;
                 // Found or made, the state comes with the measurement of the state it was made from.
                 EXPECT_EQ(s.measures.size(), 1);
                 EXPECT_EQ(s.measures.value(0).value(6), "1_2+3_4+");
                 return code;
             },
             [this] { return listedImage().statusIds.size(); },
             [this](const QString &id) {
                 SImageStatus s;
                 s.id = id;
                 EXPECT_EQ(service_->queryProcessing(&s), 1000);
                 return s.time.right(1).toInt();
             },
             true},
            {"measurement", "/measure/add",
             [this](const QString &mark, int content, bool askFirst, QString *id) {
                 DiagnoseAnnotation m("temp", {{content, 2}, {3, 4}}, "L", 0, 2.0, "mm", QColor(1, 2, 3));
                 m.processingId = stateId_;
                 bool maybe = false;
                 const int code = service_->addMeasureUnlessStored(&m, mark, askFirst, -1, &maybe);
                 *id = m.id;
                 return code;
             },
             [this] {
                 QVector<QStringList> list;
                 EXPECT_EQ(service_->queryMeasureList(stateId_, list), 1000);
                 return list.size();
             },
             [this](const QString &id) {
                 QVector<QStringList> list;
                 EXPECT_EQ(service_->queryMeasureList(stateId_, list), 1000);
                 for (const QStringList &m : list)
                     if (m.value(0) == id)
                         return m.value(6).section('_', 0, 0).toInt();
                 return -1;
             }},
            {"image", "/image/addImage",
             [this](const QString &mark, int content, bool askFirst, QString *id) {
                 Image im;
                 im.source = "Marked";
                 im.imageTime = "2026-12-17 09:00:00";
                 im.modifyTime = mark;
                 im.annotation = QString::number(content);
                 std::vector<SImageStatus> states(1);
                 bool maybe = false;
                 const int code =
                     service_->addImageUnlessStored(guid_, &im, cv::Mat(300, 400, CV_8UC1, cv::Scalar(70)),
                                                    cv::Mat(30, 40, CV_8UC1, cv::Scalar(70)), &states, mark, askFirst,
                                                    -1, &maybe);
                 *id = im.id;
                 // Found or made, the image comes with its state.
                 EXPECT_FALSE(states[0].id.isEmpty());
                 return code;
             },
             [this] { return int(marked().images.size()); },
             [this](const QString &id) {
                 Image im;
                 return marked().GetImage(id, im) ? im.annotation.toInt() : -1;
             },
             true},
        };
    }

    QString guid_;
    Image image_;
    QString stateId_, sourceState_;
};

}  // namespace

TEST_F(SaveMarks, ASaveThatAsksFirstUpdatesTheRecordOfItsMarkAndNoOther)
{
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const int start = kind.count();
        // Another save of the same kind, under another mark.
        QString other;
        ASSERT_EQ(kind.add(Service::newSaveMark(), 1, false, &other), 1000);
        // This save asks first: no record has its mark, so it adds one.
        const QString mark = Service::newSaveMark();
        QString mine;
        ASSERT_EQ(kind.add(mark, 1, true, &mine), 1000);
        EXPECT_NE(mine, other) << "another save's record is not this one";
        EXPECT_EQ(kind.count(), start + 2);
        const QList<QJsonObject> adds = received(kind.path);
        ASSERT_FALSE(adds.isEmpty());
        EXPECT_EQ(adds.last().value("body").toObject().value("saveMark").toString(), mark) << "the add carries it";

        // Asked again (its answer was lost), with what the user has changed meanwhile.
        const int posted = received(kind.path).size();
        QString again;
        ASSERT_EQ(kind.add(mark, 2, true, &again), 1000);
        EXPECT_EQ(again, mine) << "found by its mark";
        EXPECT_EQ(received(kind.path).size(), posted) << "nothing added";
        EXPECT_EQ(kind.count(), start + 2);
        EXPECT_EQ(kind.content(mine), kind.keptAsMade ? 1 : 2);
        EXPECT_EQ(kind.content(other), 1) << "the other record is untouched";
    }
}

// A save whose question found nothing (its first request was still on its way) adds again; the
// server, which had taken the first request meanwhile, answers with that record, and the save takes
// it for its own: one record, holding what is saved now.
TEST_F(SaveMarks, AnAddAnsweredWithTheRecordOfItsMarkTakesThatRecord)
{
    for (const Kind &kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const int start = kind.count();
        const QString mark = Service::newSaveMark();
        QString first;
        ASSERT_EQ(kind.add(mark, 1, false, &first), 1000);
        QString again;
        ASSERT_EQ(kind.add(mark, 2, false, &again), 1000);
        EXPECT_EQ(again, first) << "the record of the mark";
        EXPECT_EQ(kind.count(), start + 1);
        const QList<QJsonObject> adds = received(kind.path);
        ASSERT_GE(adds.size(), 2);
        EXPECT_EQ(adds.last().value("body").toObject().value("saveMark").toString(), mark);
        EXPECT_EQ(kind.content(first), kind.keptAsMade ? 1 : 2);
    }
}

// An image save that asks first (its earlier request got no answer) finds an image of the same
// picture, time and modification time only by its own mark: one listed with another save's mark
// (another workstation's, made in the same millisecond) is not it, and one the version before
// stored, whose mark was the modification time, is; one listed without a mark is not taken.
TEST_F(SaveMarks, AnImageIsFoundByItsOwnMarkOrTheModificationTimeTheVersionBeforeSentAsIt)
{
    const QString moment = "2026-12-17 09:00:00.123";
    const struct {
        const char *name;
        QString heldMark;  // the mark the image on the server was stored with
        bool found;
    } rows[] = {
        {"another workstation's save", Service::newSaveMark(), false},
        {"the version before", moment, true},
        // A server that lists no marks: the image may as well be another workstation's.
        {"listed without a mark", QString(), false},
    };
    int k = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const cv::Mat picture(300, 400, CV_8UC1, cv::Scalar(40 + 20 * k)), zoom(30, 40, CV_8UC1, cv::Scalar(40 + 20 * k));
        ++k;
        const auto image = [&] {
            Image im;
            im.source = "Marked";
            im.imageTime = "2026-12-17 09:00:00";
            im.modifyTime = moment;
            return im;
        };
        Image held = image();
        std::vector<SImageStatus> states(1);
        bool maybe = false;
        ASSERT_EQ(service_->addImageUnlessStored(guid_, &held, picture, zoom, &states, row.heldMark, false, -1, &maybe),
                  1000);
        const int before = int(marked().images.size());
        Image mine = image();
        std::vector<SImageStatus> myStates(1);
        ASSERT_EQ(service_->addImageUnlessStored(guid_, &mine, picture, zoom, &myStates, Service::newSaveMark(), true,
                                                 -1, &maybe),
                  1000);
        EXPECT_EQ(mine.id == held.id, row.found);
        EXPECT_EQ(int(marked().images.size()), before + (row.found ? 0 : 1));
    }
}
