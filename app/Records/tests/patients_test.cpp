/*
 * Drives the Patients cache through its public calls and checks return values, guid order and log
 * text. Each case builds its own cache, so nothing carries over from one to the next. The current
 * guid and the load mode steer Clear and SetCurrentPatient, so the tests set them before the call
 * they check. The last test makes the calls from several threads and checks only what must hold in
 * any order of calls.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "Records/Patients.h"
#include "Tools/MyLogger.h"

namespace {
Patient patient(const QString &guid, const QString &name = QString())
{
    Patient p;
    p.guid = guid;
    p.name = name;
    return p;
}

// Keeps the order the cache hands out, so comparing with a vector checks the order as well as the
// content.
std::vector<QString> guids(const Patients &cache)
{
    std::vector<QString> out;
    cache.GetGuidList(out);
    return out;
}

// Routes Info lines to a file of a temporary folder for one test.
class InfoLog
{
public:
    InfoLog()
    {
        path = dir.path() + "/info.log";
        setLogFilePaths(QString(), dir.path() + "/w.log", dir.path() + "/c.log", path);
        qInstallMessageHandler(logMessageHandler);
    }
    // Puts Qt's default handler back. The destructor body runs before the members are destroyed,
    // so no message is routed to the folder while QTemporaryDir removes it.
    ~InfoLog() { qInstallMessageHandler(nullptr); }
    QStringList messages() const
    {
        QFile f(path);
        QStringList out;
        // A log that cannot be opened gives an empty list, which then fails in the caller's
        // comparison.
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return out;
        // The time stamp and level are cut by length alone, 27 characters, so the actual time does
        // not matter. Skipping empty parts drops the piece after the last line break.
        for (const QString &line : QString::fromLocal8Bit(f.readAll()).split('\n', Qt::SkipEmptyParts))
            out << line.mid(QString("yyyy-MM-dd hh:mm:ss Info:  ").size());
        return out;
    }

private:
    QTemporaryDir dir;
    QString path;
};
}  // namespace

TEST(PatientsTest, Defaults)
{
    Patients cache;
    EXPECT_EQ(cache.GetCurrentPatientGuid(), QString(""));
    EXPECT_EQ(cache.GetLoadMode(), "clear");
    EXPECT_TRUE(cache.HasNextPage());
    EXPECT_EQ(cache.Count(), 0);
}

TEST(PatientsTest, AddGetUpdate)
{
    Patients cache;
    EXPECT_TRUE(cache.AddPatient(patient("1", "first")));
    // A held guid is refused and the first record stays, as the name read back below shows.
    EXPECT_FALSE(cache.AddPatient(patient("1", "second")));
    Patient out;
    ASSERT_TRUE(cache.GetPatient("1", out));
    EXPECT_EQ(out.name, "first");
    EXPECT_TRUE(cache.UpdatePatient(patient("1", "second")));
    // An update never inserts: guid 9 is not held, so the call reports false.
    EXPECT_FALSE(cache.UpdatePatient(patient("9", "x")));
    EXPECT_TRUE(cache.GetPatient("1", &out));
    EXPECT_EQ(out.name, "second");
    // A marker value: a failed lookup must leave the caller's object as it was.
    out.name = "kept";
    EXPECT_FALSE(cache.GetPatient("9", out));
    EXPECT_EQ(out.name, "kept");
}

TEST(PatientsTest, UpdatePatientImage)
{
    Patients cache;
    cache.AddPatient(patient("1"));
    Image img;
    img.id = "i";
    img.source = "Kovo";
    EXPECT_FALSE(cache.UpdatePatientImage("1", img));  // patient without images
    EXPECT_FALSE(cache.UpdatePatientImage("2", img));
    Patient p = patient("2");
    p.AppendImage(img);
    cache.AddPatient(p);
    // Same image id with a new source, so the update must find the held image by its id.
    img.source = "Ostra";
    EXPECT_TRUE(cache.UpdatePatientImage("2", img));
    Patient out;
    cache.GetPatient("2", out);
    EXPECT_EQ(out.images.front().source, "Ostra");
}

TEST(PatientsTest, ClearByLoadMode)
{
    // Each row gives the mode, the current guid and the guids left after Clear. In "clear" mode
    // the current patient survives, so 1, 2, 3 with current 2 leaves 2, and with no current guid
    // nothing is left. The other two modes keep all three.
    const struct { const char *mode; const char *current; std::vector<QString> left; } cases[] = {
        {"clear", "2", {"2"}},
        {"clear", "", {}},
        {"append", "2", {"1", "2", "3"}},
        {"", "2", {"1", "2", "3"}},
    };
    for (const auto &c : cases) {
        Patients cache;
        for (const char *g : {"1", "2", "3"})
            cache.AddPatient(patient(g));
        cache.SetLoadMode(c.mode);
        cache.SetCurrentPatientGuid(c.current);
        cache.Clear();
        EXPECT_EQ(guids(cache), c.left) << c.mode << " " << c.current;
    }
}

TEST(PatientsTest, SetCurrentPatientCases)
{
    {
        // No current guid: the guid is stored, the patient is not cached.
        Patients cache;
        cache.AddPatient(patient("1"));
        EXPECT_TRUE(cache.SetCurrentPatient("5", patient("5")));
        EXPECT_EQ(cache.GetCurrentPatientGuid(), "5");
        EXPECT_EQ(guids(cache), std::vector<QString>({"1"}));
    }
    {
        // A current guid: the current patient is replaced by the given one.
        Patients cache;
        cache.AddPatient(patient("1"));
        cache.AddPatient(patient("2", "old"));
        cache.SetCurrentPatientGuid("2");
        cache.SetCurrentPatient("2", patient("2", "new"));
        Patient out;
        ASSERT_TRUE(cache.GetPatient("2", out));
        EXPECT_EQ(out.name, "new");
        // The given guid differs from the current one: patient 2 is dropped and 3 is added, so 1,
        // 2 becomes 1, 3.
        cache.SetCurrentPatient("3", patient("3"));
        EXPECT_EQ(guids(cache), std::vector<QString>({"1", "3"}));
        EXPECT_EQ(cache.GetCurrentPatientGuid(), "3");
    }
    {
        // An empty guid empties the cache.
        Patients cache;
        cache.AddPatient(patient("1"));
        cache.SetCurrentPatientGuid("1");
        cache.SetCurrentPatient("", Patient());
        EXPECT_EQ(cache.Count(), 0);
        EXPECT_EQ(cache.GetCurrentPatientGuid(), "");
    }
}

TEST(PatientsTest, LogLines)
{
    // Must exist before the first cache call, since messages sent earlier would not reach the
    // file.
    InfoLog log;
    Patients cache;
    cache.NewPatient(patient("g1"));
    cache.NewPatient(patient("g1"));
    cache.RemovePatient("zz");
    cache.DeletePatient("g1");
    cache.Clear();
    // The second NewPatient finds g1 held and logs a start without an end. Removing the unknown zz
    // logs both lines, while the removal nested in DeletePatient finds g1 and logs only its start.
    const QStringList expected{
        R"("Patient" "NewPatient << start" QVariant(QString, "pat.guid = g1"))",
        R"("Patient" "NewPatient << start" QVariant(QString, "pat.guid = g1"))",
        R"("Patient" "NewPatient << end" QVariant(QString, "pat.guid = g1"))",
        R"("Patient" "RemovePatient << start" QVariant(QString, "guid = zz"))",
        R"("Patient" "RemovePatient << end" QVariant(QString, "guid = zz"))",
        R"("Patient" "DeletePatient << start" QVariant(QString, "guid = g1"))",
        R"("Patient" "RemovePatient << start" QVariant(QString, "guid = g1"))",
        R"("Patient" "DeletePatient << end" QVariant(QString, "true guid = g1"))",
        R"("Patient" "Clear << start" QVariant(QString, " "))",
        R"("Patient" "Clear << end" QVariant(QString, " "))",
    };
    EXPECT_EQ(log.messages(), expected);
}

TEST(PatientsTest, ConcurrentUseKeepsTheCacheConsistent)
{
    Patients cache;
    constexpr int kThreads = 6;
    constexpr int kRounds = 400;
    // Atomic because the worker threads may set it at the same time.
    std::atomic<bool> bad{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Every thread has 20 guids of its own: thread 2 in round 45 uses "t2-5". They
                // come round again, so later rounds also meet guids that may still be held.
                const QString own = QString("t%1-%2").arg(t).arg(i % 20);
                cache.AddPatient(patient(own, "n"));
                Patient out;
                // A miss is no error, because another thread may have cleared the cache since the
                // add. Only a record with the wrong guid counts.
                if (cache.GetPatient(own, out) && out.guid != own)
                    bad = true;
                cache.UpdatePatient(patient(own, QString::number(i)));
                std::vector<QString> list;
                cache.GetGuidList(list);
                if (std::set<QString>(list.begin(), list.end()).size() != list.size())
                    bad = true;  // guids stay unique
                // 7 and 20 share no factor, so within 140 rounds each guid of a thread meets each
                // branch.
                switch (i % 7) {
                case 0: cache.RemovePatient(own); break;
                case 1: cache.SetLoadMode(i % 2 ? "clear" : "keep"); break;
                case 2: cache.SetHasNextPage(i % 3 == 0); (void)cache.HasNextPage(); break;
                case 3: cache.SetCurrentPatient(own, patient(own, "cur")); break;
                case 4: cache.Clear(); break;
                case 5: (void)cache.GetCurrentPatientGuid(); break;
                default: cache.SetCurrentPatientGuid(QString()); break;
                }
            }
        });
    }
    // The threads use the cache and the flag by reference, so all must have ended before either is
    // read here or destroyed.
    for (auto &th : threads)
        th.join();
    EXPECT_FALSE(bad);
    std::vector<QString> list;
    cache.GetGuidList(list);
    EXPECT_EQ(std::set<QString>(list.begin(), list.end()).size(), list.size());
    EXPECT_EQ(static_cast<int>(list.size()), cache.Count());
}
