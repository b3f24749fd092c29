// The client's lists read page by page end where the server's answers end, whatever count the
// server claims: a server that answers every page with one entry, or with the same full page, and
// a count in the billions (or "a next page follows" for ever) is asked once or twice, not for ever;
// and a real list longer than a page is still read past its first page.
#include <QJsonArray>

#include <functional>

#include "Diagnose/SImageStatus.h"
#include "EndpointFixture.h"
#include "FullMouthData.h"
#include "Records/Image.h"

namespace {

// One list of the client: the path it pages through, its page size, and the reading.
struct Lister {
    const char *name;
    QString path;
    int pageSize;
    std::function<int(Service &, const QString &guid)> read;  // the reading's code
};

// What the server answers to every page: entries with these ids, and its word on the rest.
struct Answer {
    const char *name;
    std::function<QStringList(int pageSize)> ids;
};

struct Case {
    Lister lister;
    Answer answer;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.lister.name << "/" << c.answer.name; }

const Lister kListers[] = {
    {"ListedImageIds", "/image/queryByPage2", 1000,
     [](Service &s, const QString &guid) {
         QStringList ids;
         const int code = s.listedImageIds(guid, &ids);
         EXPECT_FALSE(ids.isEmpty());
         EXPECT_EQ(ids.removeDuplicates(), 0) << "each listed once";
         return code;
     }},
    {"StoredImage", "/image/queryByPage2", 50,
     [](Service &s, const QString &guid) {
         Image image;
         image.source = "Sensor";
         image.imageTime = "2026-01-05 09:00:00";
         Image stored;
         return s.findStoredImage(guid, image, cv::Mat(30, 40, CV_8UC1, cv::Scalar(9)), &stored);
     }},
    {"FullMouthByMark", "/image/queryByPage2", 50,
     [](Service &s, const QString &guid) {
         FullMouthData found;
         return s.findFullMouthByMark(guid, "a mark", &found);
     }},
    {"StateByMark", "/image/queryByPage2", 50,
     [](Service &s, const QString &guid) {
         Image image;
         image.id = "1";
         image.source = "Sensor";
         image.imageTime = "2026-01-05 09:00:00";
         SImageStatus found;
         return s.findStateByMark(guid, image, "a mark", &found);
     }},
    {"PatientByMark", "/patient/page", 50,
     [](Service &s, const QString &) {
         Patient p;
         p.name = "Ann";
         QString guid;
         return s.findPatientByMark(p, "a mark", &guid);
     }},
};

const Answer kAnswers[] = {
    {"OneEntryEachPage", [](int) { return QStringList{"90001"}; }},
    {"TheSameFullPageEachTime",
     [](int pageSize) {
         QStringList ids;
         for (int i = 0; i < pageSize; ++i)
             ids << QString::number(90001 + i);
         return ids;
     }},
};

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (const Lister &l : kListers)
        for (const Answer &a : kAnswers)
            all.push_back({l, a});
    return all;
}

class EndlessPages : public EndpointFixture, public ::testing::WithParamInterface<Case> {
};

}  // namespace

TEST_P(EndlessPages, AreReadOnlyAsFarAsTheirEntriesGo)
{
    const Case &c = GetParam();
    const QString guid = storePatient("Lind", "Ann");
    QJsonArray list;
    for (const QString &id : c.answer.ids(c.lister.pageSize))
        list.append(QJsonObject{{"id", id.toDouble()}, {"name", "Ann"}, {"surname", "Lind"}});
    // Far more pages than a reading needs; should it go on, the stand-in's own answers end it after them.
    const QJsonObject data = c.lister.path == "/patient/page"
                                 ? QJsonObject{{"hasNextPage", true}, {"list", list}}
                                 : QJsonObject{{"total", 4e9}, {"list", list}};
    fault({{"kind", "reply"},
           {"path", c.lister.path},
           {"times", 60},
           {"reply", QJsonObject{{"code", 1000}, {"data", data}}}});
    EXPECT_EQ(c.lister.read(*service_, guid), 1000);
    EXPECT_LE(received(c.lister.path).size(), 2) << "asked no further than the answers went";
}

INSTANTIATE_TEST_SUITE_P(ServerCounts, EndlessPages, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.lister.name) + "_" + info.param.answer.name;
                         });

namespace {

class LongLists : public EndpointFixture {
};

cv::Mat grey(int rows, int cols, int value) { return cv::Mat(rows, cols, CV_8UC1, cv::Scalar(value)); }

}  // namespace

// The bounds never cut a real list short: the record sought is the oldest of 51, on the second
// page of lists that give the newest first (50 a page), and each reading finds it there.
TEST_F(LongLists, AreReadPastTheirFirstPage)
{
    const QString guid = storePatient("Lind", "Ann");
    bool unknown = false;
    // The oldest of 51 patients named Ann carries the mark.
    Patient marked;
    marked.surname = "Berg";
    marked.name = "Ann";
    marked.sex = "1";
    const QString patientMark = Service::newSaveMark();
    ASSERT_EQ(service_->addPatientUnlessStored(marked, patientMark, false, -1, &unknown), 1000);
    for (int i = 0; i < 50; ++i)
        storePatient(QString("Berg%1").arg(i), "Ann");
    // The oldest of 51 images of one day and source, with a state made under a mark.
    Image oldest;
    oldest.source = "Sensor";
    oldest.imageTime = "2026-01-05 08:00:00";
    std::vector<SImageStatus> states(1);
    ASSERT_EQ(service_->addImage(guid, &oldest, grey(64, 48, 90), grey(16, 12, 90), &states), 1000);
    SImageStatus made = states[0];
    made.time = "2026.01.05 08:30:00";
    const QString stateMark = Service::newSaveMark();
    ASSERT_EQ(service_->addTempStateUnlessStored(states[0].id, &made, guid, oldest, stateMark, false, -1, &unknown),
              1000);
    for (int i = 0; i < 50; ++i) {
        Image later;
        later.source = "Sensor";
        later.imageTime = QString("2026-01-05 09:%1:00").arg(i, 2, 10, QChar('0'));
        std::vector<SImageStatus> one(1);
        ASSERT_EQ(service_->addImage(guid, &later, grey(64, 48, 10 + i), grey(16, 12, 10 + i), &one), 1000);
    }
    clearFaults();

    QString found;
    ASSERT_EQ(service_->findPatientByMark(marked, patientMark, &found), 1000);
    EXPECT_EQ(found, marked.guid);
    Image stored;
    ASSERT_EQ(service_->findStoredImage(guid, oldest, grey(16, 12, 90), &stored), 1000);
    EXPECT_EQ(stored.id, oldest.id);
    SImageStatus state;
    ASSERT_EQ(service_->findStateByMark(guid, oldest, stateMark, &state), 1000);
    EXPECT_EQ(state.id, made.id);
    EXPECT_EQ(received("/patient/page").size(), 2);
    EXPECT_EQ(received("/image/queryByPage2").size(), 4) << "two pages for each image reading";
}
