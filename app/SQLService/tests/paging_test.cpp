// The client's lists read page by page end where the server's answers end, whatever count the
// server claims: a server that answers every page with one entry, or with the same full page, and
// a count in the billions (or "a next page follows" for ever) is asked once or twice, not for ever.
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
