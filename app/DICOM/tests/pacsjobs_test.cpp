/*
 * Runs the application's PACS worker threads against peers on the loopback interface: DCMTK's
 * wlmscpfs answers association tests and worklist searches, storescp takes uploads, and a silent
 * peer stands for a server that does not reply. Each job is a thread that reports through its
 * threadOver signal and is deleted after it finishes. A Watch holds what the signal brought and a
 * guarded pointer to the job, and a test waits for both report and deletion before it judges the
 * code. Signal handlers are connected before the job starts. The Q_OBJECT class defined in this
 * source needs the moc include at the very end.
 */
#include "DicomAppFixture.h"

#include <DicomTestSupport.h>
#include <quillon/testing/TestSupport.h>

#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <set>

#include "DICOM/PacsJobs.h"
#include "DICOM/QDICOM.h"

using namespace dicomtest;
using quillon::testing::freeLoopbackPort;
using quillon::testing::waitUntil;

namespace {

// The id is patient ID, file name and part of several other numbers at once, so it has to be
// unique: two equal ids would write the same .wl file.
struct Entry {
    std::string name, id, sex;
};
// The worklist search expects exactly these ids for an empty query, so an entry added here must be
// added to that expected set too.
const Entry kEntries[] = {{"Li^Lei", "P002", "F"}, {"Wang^Fang", "P003", "F"}, {"Zhao^Gang", "P004", "M"}};

// Writes each entry as a text dump and lets dump2dcm turn it into a .wl file. The ASSERT leaves
// only this function, so after a failed conversion the calling test is marked as failed but still
// runs on.
void writeWorklist(const QString &folder)
{
    QDir().mkpath(folder);
    for (const Entry &e : kEntries) {
        // With id P002 the accession number becomes AP002, the step id SPSP002 and the procedure
        // id RPP002. The scheduled step is one item in a sequence of undefined length, so the two
        // delimitation lines are what closes the item and the sequence.
        const std::string dump = "(0008,0020) DA [20201201]\n(0008,0030) TM [083000]\n(0008,0050) SH [A" + e.id +
                                 "]\n(0010,0010) PN [" + e.name + "]\n(0010,0020) LO [" + e.id +
                                 "]\n(0010,0030) DA [19800101]\n(0010,0040) CS [" + e.sex +
                                 "]\n(0040,0100) SQ (Sequence with undefined length #=1)\n"
                                 "  (fffe,e000) na (Item with undefined length #=1)\n"
                                 "    (0008,0060) CS [IO]\n    (0040,0001) AE [QUILLON]\n"
                                 "    (0040,0002) DA [20201201]\n    (0040,0003) TM [101000]\n"
                                 "    (0040,0006) PN [Doctor]\n    (0040,0007) LO [Intraoral X-ray]\n"
                                 "    (0040,0009) SH [SPS" + e.id + "]\n    (0040,0010) SH [Station]\n"
                                 "    (0040,0011) SH [Room]\n"
                                 "  (fffe,e00d) na (ItemDelimitationItem)\n"
                                 "(fffe,e0dd) na (SequenceDelimitationItem)\n"
                                 "(0020,000d) UI [1.2.826.0.1.3680043.9999." + e.id.substr(1) + "]\n"
                                 "(0032,1060) LO [Intraoral]\n(0040,1001) SH [RP" + e.id + "]\n(0040,1003) SH [LOW]\n"
                                 "(0008,0090) PN [Referrer]\n";
        const QString base = folder + "/" + QString::fromStdString(e.id);
        writeFile((base + ".dump").toStdString(), Bytes(dump.begin(), dump.end()));
        QString out;
        ASSERT_EQ(run("dump2dcm", {base + ".dump", base + ".wl"}, &out), 0) << out.toStdString();
        QFile::remove(base + ".dump");
    }
}

// Collects the one report of a job and whether the job deleted itself.
template <typename Job>
struct Watch {
    // Turns null by itself when the job is destroyed, which is how a test sees the deletion. A raw
    // pointer would keep its old value.
    QPointer<Job> job;
    bool reported = false;
    // Starts at 1 rather than 0, so a job that stored no code cannot look like a success.
    int code = 1;
    std::vector<DICOMData> list;
};

// Receives the search result like the acquisition page.
class AcquisitionPage : public QObject
{
    Q_OBJECT
public:
    // String-based connects compare parameter types as text, so signal and slot must both read
    // vector<DICOMData> without std::. This alias lets the slot be written that way.
    template <class T> using vector = std::vector<T>;
public slots:
    void searchPACSPatientOver(int c, vector<DICOMData> l)
    {
        code = c;
        list = l;
        reported = true;
    }

public:
    int code = 1;
    std::vector<DICOMData> list;
    bool reported = false;
};

}  // namespace

// Adds the start and wait steps shared by the job tests. Handlers capture a Watch by reference, so
// the Watch has to outlive its job.
class PacsJobTest : public DataRootTest
{
protected:
    // Call this after the handlers are connected, since a fast job could otherwise report before
    // anyone listens. The job must come from new, because deleteLater destroys it once its thread
    // has finished.
    template <typename Job>
    void startJob(Job *job, Watch<Job> &w)
    {
        w.job = job;
        QObject::connect(job, &QThread::finished, job, &QObject::deleteLater);
        job->start();
    }
    // Waits for the report and the deletion together. Waiting for the report alone would let a
    // test go on, and its locals go away, while the thread may still be running. The 60 seconds
    // are an upper limit; a normal run returns as soon as both are true.
    template <typename Job>
    void waitDeleted(Watch<Job> &w)
    {
        ASSERT_TRUE(waitUntil([&] { return w.reported && w.job.isNull(); }, std::chrono::seconds(60)));
    }
};

TEST_F(PacsJobTest, AssociationTestAndWorklistSearchAgainstWlmscpfs)
{
    QTemporaryDir dir;
    writeWorklist(dir.path() + "/QWL");
    // wlmscpfs takes the folder name QWL as the called AE title and expects a file named lockfile
    // inside. Opening it for writing is enough to create it, empty.
    QFile lock(dir.path() + "/QWL/lockfile");
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();
    const quint16 port = freeLoopbackPort();
    Peer wlm;
    ASSERT_TRUE(wlm.start("wlmscpfs", {"-s", "-dfp", dir.path(), QString::number(port)}, port)) << wlm.output().toStdString();
    const PacsParameter good{"QUILLON", "QWL", "127.0.0.1", port};

    Watch<EstablishConnectionToPACS> test;
    auto *t = new EstablishConnectionToPACS(good);
    QObject::connect(t, &EstablishConnectionToPACS::threadOver, [&](int code) { test.code = code, test.reported = true; });
    startJob(t, test);
    waitDeleted(test);
    EXPECT_EQ(test.code, 0);

    // Empty query: every entry; a filled key matches on the server.
    const std::pair<std::string, std::set<std::string>> searches[] = {
        {"", {"P002", "P003", "P004"}},
        {"P003", {"P003"}},
    };
    // Each query gets a new job, page and watch, because a job deletes itself after its one run
    // and a reused flag would end the next wait at once.
    for (const auto &s : searches) {
        DICOMData query;
        query.patientID = s.first;
        // Connected by the string signatures the acquisition page uses.
        AcquisitionPage page;
        Watch<SearchPACSPatient> search;
        auto *job = new SearchPACSPatient(good, query);
        ASSERT_TRUE(QObject::connect(job, SIGNAL(threadOver(int,vector<DICOMData>)), &page,
                                     SLOT(searchPACSPatientOver(int,vector<DICOMData>))));
        // The page has its own flag, so this second connection is what sets the watch. Without it
        // waitDeleted would run into its time limit.
        QObject::connect(job, &SearchPACSPatient::threadOver, [&] { search.reported = true; });
        startJob(job, search);
        waitDeleted(search);
        // The watch says nothing about the page, whose slot may be called later through the event
        // loop, so its delivery is awaited separately.
        ASSERT_TRUE(waitUntil([&] { return page.reported; }, std::chrono::seconds(5)));
        EXPECT_EQ(page.code, 0);
        // A set makes the comparison independent of the order in which the server returns its
        // matches.
        std::set<std::string> ids;
        for (const DICOMData &d : page.list) {
            ids.insert(d.patientID);
            EXPECT_FALSE(d.patientName.empty());
            EXPECT_EQ(d.studyDate, "20201201");
        }
        EXPECT_EQ(ids, s.second) << "query " << s.first;
    }

    // A called title the server does not serve is rejected.
    Watch<SearchPACSPatient> rejected;
    // The server is reached here, but no folder named NOPE exists beside QWL. That gives -5,
    // distinct from the -6 expected further down when nobody answers on the port.
    auto *job = new SearchPACSPatient({"QUILLON", "NOPE", "127.0.0.1", port}, DICOMData());
    QObject::connect(job, &SearchPACSPatient::threadOver, [&](int code, std::vector<DICOMData> list) {
        rejected.code = code, rejected.list = list, rejected.reported = true;
    });
    startJob(job, rejected);
    waitDeleted(rejected);
    EXPECT_EQ(rejected.code, -5);
    EXPECT_TRUE(rejected.list.empty());

    // The parameters that gave 0 at the start are used again, so only the stopped server can
    // account for the different code. The pointer t is free for reuse because the first job has
    // already deleted itself.
    wlm.stop();
    Watch<EstablishConnectionToPACS> unreachable;
    t = new EstablishConnectionToPACS(good);
    QObject::connect(t, &EstablishConnectionToPACS::threadOver, [&](int code) { unreachable.code = code, unreachable.reported = true; });
    startJob(t, unreachable);
    waitDeleted(unreachable);
    EXPECT_EQ(unreachable.code, -6);
}

// Two jobs overlap on purpose: a search held up by one peer must not delay an association test
// against another.
TEST_F(PacsJobTest, AssociationTestAnswersWhileASearchWaitsForASilentPeer)
{
    QTemporaryDir dir;
    writeWorklist(dir.path() + "/QWL");
    QFile lock(dir.path() + "/QWL/lockfile");
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();
    const quint16 port = freeLoopbackPort();
    Peer wlm;
    ASSERT_TRUE(wlm.start("wlmscpfs", {"-s", "-dfp", dir.path(), QString::number(port)}, port)) << wlm.output().toStdString();
    SilentPeer silent;
    ASSERT_GT(silent.port(), 0);

    Watch<SearchPACSPatient> waiting;
    auto *search = new SearchPACSPatient({"QUILLON", "QWL", "127.0.0.1", silent.port()}, DICOMData());
    QObject::connect(search, &SearchPACSPatient::threadOver, [&](int code, std::vector<DICOMData> list) {
        waiting.code = code, waiting.list = list, waiting.reported = true;
    });
    startJob(search, waiting);
    // Gives the search time to connect and settle into its wait while events keep running. Without
    // the pause the association test might be over before the search had begun.
    QTest::qWait(300);

    // The settings page's "Test" against a real server reports while the search still waits.
    Watch<EstablishConnectionToPACS> test;
    auto *t = new EstablishConnectionToPACS({"QUILLON", "QWL", "127.0.0.1", port});
    QObject::connect(t, &EstablishConnectionToPACS::threadOver, [&](int code) { test.code = code, test.reported = true; });
    startJob(t, test);
    // Waits with 20 seconds instead of the 60 of waitDeleted. An association test blocked by the
    // search would run into this limit, as the silent peer is closed only afterwards.
    ASSERT_TRUE(waitUntil([&] { return test.reported && test.job.isNull(); }, std::chrono::seconds(20)));
    EXPECT_EQ(test.code, 0);
    // Has to be checked before silent.close(), which is what ends the search.
    EXPECT_FALSE(waiting.reported);

    // The silent peer goes away: the search reports its failure and deletes itself.
    silent.close();
    waitDeleted(waiting);
    // A connection lost while waiting gives the same code as a server that cannot be reached.
    EXPECT_EQ(waiting.code, -6);
    EXPECT_TRUE(waiting.list.empty());
}

// Holds a port and a receiving peer for uploads. The peer is not started in SetUp, because the
// failure test needs the port without a listener and later with other peers.
class UploadTest : public PacsJobTest
{
protected:
    void SetUp() override
    {
        PacsJobTest::SetUp();
        ASSERT_TRUE(out.isValid());
        port = freeLoopbackPort();
    }

    // Generates a DICOM file for an image id at the starters' shared path.
    void generate(const QString &id, const QString &dcm)
    {
        // The bitmap is 4 wide and 2 high, hence the row count of 2 that a test looks for in
        // received files. The id goes into the patient name, so id 11 gives Name11 and each
        // received file can be traced to its upload.
        writeFile(spath("img.bmp"), bmp8(4, 2, Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
        QDICOM d;
        d.m_image.id = id;
        d.m_pat.name = "Name" + id;
        ASSERT_TRUE(d.generateDICOM(spath("img.bmp"), dcm.toStdString()));
    }

    // The quotes matter: the title STORE SCP contains a blank and would fall into two arguments
    // without them, and so would a file path with a blank.
    QString command(const QString &file, const QString &host = "127.0.0.1") const
    {
        return QString("storescu.exe %1 %2 \"%3\" -aec \"STORE SCP\" -aet \"QUILLON\"").arg(host).arg(port).arg(file);
    }

    // Runs an upload to its end; returns the code.
    int upload(const QString &cmd, int seconds = 10, QString *staged = nullptr)
    {
        Watch<SaveImageToPACS> w;
        // The peer is named in the command alone; the PacsParameter is left default-constructed.
        auto *job = new SaveImageToPACS(PacsParameter(), cmd, seconds);
        // The path must be fetched before the job starts, since the pointer is dead once
        // waitDeleted returns.
        if (staged)
            *staged = job->stagedFile();
        QObject::connect(job, &SaveImageToPACS::threadOver, [&](int code) { w.code = code, w.reported = true; });
        startJob(job, w);
        waitDeleted(w);
        return w.code;
    }

    QStringList received() const { return QDir(out.path()).entryList(QDir::Files); }

    // googletest builds a new fixture object for each test, so this folder starts empty and
    // received() lists only the files of the running test.
    QTemporaryDir out;
    quint16 port = 0;
    Peer storescp;
};

TEST_F(UploadTest, SendsTheFileAndDeletesItsOwnCopy)
{
    ASSERT_TRUE(storescp.start("storescp", {"-od", out.path(), QString::number(port)}, port));
    generate("11", path("generate.dcm"));
    QString staged;
    EXPECT_EQ(upload(command(path("generate.dcm")), 10, &staged), 0);
    // An ASSERT, because the next line takes element 0 of the list. storescp picks the file name,
    // so the file is found by listing the folder.
    ASSERT_EQ(received().size(), 1);
    const std::string got = (out.path() + "/" + received().at(0)).toStdString();
    EXPECT_EQ(attribute(got, 0x0008, 0x0018), attribute(spath("generate.dcm"), 0x0008, 0x0018));
    EXPECT_EQ(attribute(got, 0x0010, 0x0010), "Name11");
    EXPECT_FALSE(staged.isEmpty());
    // The upload works on a copy under another path: the copy is gone afterwards, while the source
    // file stays.
    EXPECT_NE(staged, path("generate.dcm"));
    EXPECT_FALSE(QFile::exists(staged));
    EXPECT_TRUE(QFile::exists(path("generate.dcm")));
}

TEST_F(UploadTest, TwoUploadsAtOnceBothArriveWhole)
{
    ASSERT_TRUE(storescp.start("storescp", {"-od", out.path(), QString::number(port)}, port));
    // Like the starters: one shared file, regenerated for the second upload at once.
    const QString shared = path("generate.dcm");
    Watch<SaveImageToPACS> a, b;
    generate("1", shared);
    const std::string uidA = attribute(shared.toStdString(), 0x0008, 0x0018);
    // The constructor has to take its copy of the file, because the next line overwrites the
    // shared path before either job starts. A copy made only in the running thread would send the
    // second file twice, and uidA would be absent from the results.
    auto *jobA = new SaveImageToPACS(PacsParameter(), command(shared), 10);
    generate("2", shared);
    const std::string uidB = attribute(shared.toStdString(), 0x0008, 0x0018);
    auto *jobB = new SaveImageToPACS(PacsParameter(), command(shared), 10);
    EXPECT_NE(jobA->stagedFile(), jobB->stagedFile());
    QObject::connect(jobA, &SaveImageToPACS::threadOver, [&](int code) { a.code = code, a.reported = true; });
    QObject::connect(jobB, &SaveImageToPACS::threadOver, [&](int code) { b.code = code, b.reported = true; });
    startJob(jobA, a);
    startJob(jobB, b);
    waitDeleted(a);
    waitDeleted(b);
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(b.code, 0);

    // Either upload may arrive first, so the results are compared as sets. Each set must hold two
    // different values, one from each upload.
    std::set<std::string> uids, names;
    for (const QString &f : received()) {
        const std::string p = (out.path() + "/" + f).toStdString();
        uids.insert(attribute(p, 0x0008, 0x0018));
        names.insert(attribute(p, 0x0010, 0x0010));
        EXPECT_EQ(attribute(p, 0x0028, 0x0010), "2");  // rows: the pixel module arrived
    }
    EXPECT_EQ(uids, (std::set<std::string>{uidA, uidB}));
    EXPECT_EQ(names, (std::set<std::string>{"Name1", "Name2"}));
}

// The cases without a listener come first, then those with a special peer, then those with a
// changed tool. The storescp member of the fixture is not started here.
TEST_F(UploadTest, EachFailureHasItsCode)
{
    generate("3", path("generate.dcm"));
    const QString dcm = path("generate.dcm");
    writeFile(spath("text.dcm"), Bytes{'h', 'i'});

    // Nothing listens on the port.
    EXPECT_EQ(upload(command(dcm)), SaveImageToPACS::AssociationRefused);
    // Outside the loopback scope: refused before any tool runs.
    EXPECT_EQ(upload(command(dcm, "192.168.1.1")), SaveImageToPACS::PeerNotAllowed);
    // The file to send does not exist.
    EXPECT_EQ(upload(command(path("none.dcm"))), SaveImageToPACS::FileNotPrepared);

    {
        // The peers in these blocks share one port, so each block ends the life of its peer before
        // the next one starts.
        Peer refusing;
        ASSERT_TRUE(refusing.start("storescp", {"--refuse", QString::number(port)}, port));
        EXPECT_EQ(upload(command(dcm)), SaveImageToPACS::AssociationRefused);
    }
    {
        Peer slow;
        // The peer sleeps 20 seconds while the upload may take 1, so the time limit is reached
        // long before an answer.
        ASSERT_TRUE(slow.start("storescp", {"--sleep-during", "20", "-od", out.path(), QString::number(port)}, port));
        EXPECT_EQ(upload(command(dcm), 1), SaveImageToPACS::TimedOut);
    }
    {
        Peer scp;
        ASSERT_TRUE(scp.start("storescp", {"-od", out.path(), QString::number(port)}, port));
        // The file exists, so it can be staged and does not count as FileNotPrepared; the tool
        // itself fails on its two bytes of text.
        EXPECT_EQ(upload(command(path("text.dcm"))), SaveImageToPACS::ToolFailed);  // not a DICOM file
    }

    // The tool path is static and so shared by the jobs of the whole process. It is saved here and
    // put back below, and the checks in between are EXPECTs so that a failed one does not skip the
    // restoring.
    const QString real = SaveImageToPACS::storeTool();
    ASSERT_FALSE(real.isEmpty());
    SaveImageToPACS::setStoreTool(QString());
    // Nothing listens on the port at this point, yet the result is not AssociationRefused: a tool
    // problem shows before any connection is tried.
    EXPECT_EQ(upload(command(dcm)), SaveImageToPACS::ToolMissing);
    SaveImageToPACS::setStoreTool(path("text.dcm"));  // not executable
    EXPECT_EQ(upload(command(dcm)), SaveImageToPACS::ToolNotStarted);
    SaveImageToPACS::setStoreTool(real);

    EXPECT_EQ(SaveImageToPACS::uploadErrorText(-13), "-13:The PACS did not answer in time");
}

TEST_F(UploadTest, CommandAndWaitTimeFromSettings)
{
    // Quotes are removed, blanks inside them are kept, and an empty pair stays as an empty
    // argument. If it were dropped, -aet would be left without a value.
    EXPECT_EQ(SaveImageToPACS::splitCommand("storescu.exe 1.2.3.4 104 \"./a b.dcm\" -aec \"PACS\" -aet \"\""),
              (QStringList{"storescu.exe", "1.2.3.4", "104", "./a b.dcm", "-aec", "PACS", "-aet", ""}));

    ini("RERAZORU.ini", "StorageHost", "ip", "127.0.0.1");
    ini("RERAZORU.ini", "StorageHost", "port", "104");
    ini("RERAZORU.ini", "StorageHost", "AETitle", "PACS");
    ini("RERAZORU.ini", "LocalHost", "AETitle", "");
    ini("RERAZORU.ini", "PACSTime", "cmd1", "0");
    // An empty local title alone makes the whole command empty, although host, port and called
    // title are set.
    EXPECT_EQ(SaveImageToPACS::storageCommand("./DICOM/Source/generate/generate.dcm"), "");
    // A configured time of 0 is not used as it is: the result is 3 seconds, while the 7 set below
    // is taken unchanged.
    EXPECT_EQ(SaveImageToPACS::waitSeconds(), 3);
    ini("RERAZORU.ini", "LocalHost", "AETitle", "QUILLON");
    ini("RERAZORU.ini", "PACSTime", "cmd1", "7");
    EXPECT_EQ(SaveImageToPACS::storageCommand("./DICOM/Source/generate/generate.dcm"),
              "storescu.exe 127.0.0.1 104 \"./DICOM/Source/generate/generate.dcm\" -aec \"PACS\" -aet \"QUILLON\"");
    EXPECT_EQ(SaveImageToPACS::waitSeconds(), 7);
}

#include "pacsjobs_test.moc"
