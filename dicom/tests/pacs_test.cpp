/*
 * Runs the bridge's worklist search and association test against real DICOM server programs on
 * loopback ports and compares return codes, answer records and log text. One table of four entries
 * feeds both sides: it is turned into worklist files for the servers and into the records the
 * bridge must give back. The fixture starts a fresh worklist server for each of its tests, while
 * the other tests bring their own peer or go without. The expected codes are 0 for success, -5 for
 * a rejected called title, -6 when no connection is made or the peer goes away, -7 when no
 * presentation context is accepted, and -9 when the find itself fails. The network scope variable
 * is set before a port is asked for or the bridge is called.
 */
#include "BRIXDCMDLL.h"
#include "DicomTestSupport.h"

#include "quillon/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmnet/dcmtrans.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <future>
#include <map>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

using namespace dicomtest;
using quillon::testing::freeLoopbackPort;

namespace {

// GB18030 for a two-character name; the second character's trail byte is a backslash.
const std::string kChineseName = "\xCD\xF5\x90\x5C";
// The same name in UTF-8, as the bridge gives it back.
const std::string kChineseNameUtf8 = "\xE7\x8E\x8B\xE6\x80\xBD";
// A name in UTF-8 ("张三").
const std::string kChineseUtf8Name = "\xE5\xBC\xA0\xE4\xB8\x89";

// One worklist entry as raw bytes in its own character set. An empty charset means the file gets
// no character set element at all, not an empty one. The id must be one letter followed by digits,
// because the study UID is built from what follows the first character.
struct Entry {
    std::string charset, name, id, birth, sex, accession, spsDate;
};

// The tests rely on how these values overlap: P001 and P002 share a start date, P003 is alone on
// its date, and neither M entry falls on P003's date. A new or changed row alters the expected
// counts and id lists in nearly every worklist test below.
const Entry kEntries[] = {
    {"GB18030", kChineseName, "P001", "19800101", "M", "ACC1", "20261216"},
    {"", "Li^Lei", "P002", "19900202", "F", "ACC2", "20261216"},
    {"", "Wang^Fang", "P003", "20000303", "F", "ACC3", "20261217"},
    {"ISO_IR 192", kChineseUtf8Name, "P004", "19700404", "M", "ACC4", "20261218"},
};

// Worklist file text for dump2dcm.
std::string dumpText(const Entry &e)
{
    std::string t;
    // Left out for plain ASCII entries, so that answerFor can demand an empty character set for
    // them. For P001 the line reads [GB18030] and tells a reader how to decode the name bytes that
    // follow.
    if (!e.charset.empty())
        t += "(0008,0005) CS [" + e.charset + "]\n";
    t += "(0008,0020) DA [20261201]\n(0008,0030) TM [083000]\n";
    t += "(0008,0050) SH [" + e.accession + "]\n";
    t += "(0008,0090) PN [Referrer]\n";
    t += "(0010,0010) PN [" + e.name + "]\n";
    t += "(0010,0020) LO [" + e.id + "]\n";
    t += "(0010,0030) DA [" + e.birth + "]\n";
    t += "(0010,0040) CS [" + e.sex + "]\n";
    // answerFor builds the expected UID with the same expression, so prefix and substr must change
    // in both places together.
    t += "(0020,000d) UI [1.2.826.0.1.3680043.9999." + e.id.substr(1) + "]\n";
    t += "(0032,1060) LO [Intraoral]\n";
    // The scheduled step is nested in a sequence item, and the start date queries must match
    // there, not at the top level. Both lengths are undefined, so the item and the sequence each
    // need their closing delimitation line.
    t += "(0040,0100) SQ (Sequence with undefined length #=1)\n"
         "  (fffe,e000) na (Item with undefined length #=1)\n"
         "    (0008,0060) CS [IO]\n"
         "    (0040,0001) AE [QUILLON]\n"
         "    (0040,0002) DA [" + e.spsDate + "]\n"
         "    (0040,0003) TM [101000]\n"
         "    (0040,0006) PN [Doctor]\n"
         "    (0040,0007) LO [Intraoral X-ray]\n"
         "    (0040,0009) SH [SPS" + e.id + "]\n"
         "    (0040,0010) SH [Station]\n"
         "    (0040,0011) SH [Room]\n"
         "  (fffe,e00d) na (ItemDelimitationItem)\n"
         "(fffe,e0dd) na (SequenceDelimitationItem)\n";
    t += "(0040,1001) SH [RP" + e.id + "]\n(0040,1003) SH [LOW]\n";
    return t;
}

// Writes the worklist folder <root>/<ae> with one file per entry.
void writeWorklist(const QString &root, const QString &ae, bool withLockfile)
{
    // The called title a client sends picks the folder, so the folder name doubles as the server's
    // AE title in the wlmscpfs tests.
    QDir(root).mkpath(ae);
    if (withLockfile) {
        // An empty file is enough, and opening it for writing creates it. The scope closes it
        // before the entries are written.
        QFile lock(root + '/' + ae + "/lockfile");
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    }
    for (const Entry &e : kEntries) {
        const QString base = root + '/' + ae + '/' + QString::fromStdString(e.id);
        const std::string dump = dumpText(e);
        writeFile((base + ".dump").toStdString(), Bytes(dump.begin(), dump.end()));
        QString out;
        // A fatal assertion leaves only this helper and the caller goes on. In the fixture the
        // test body is still skipped, because googletest does not run it after a fatal failure
        // during SetUp.
        ASSERT_EQ(run("dump2dcm", {base + ".dump", base + ".wl"}, &out), 0) << out.toStdString();
        // Leaves only the converted .wl files in the folder the server reads.
        QFile::remove(base + ".dump");
    }
}

std::vector<std::string> members(const DICOMData &d)
{
    // Flattens a record into strings so that two records compare with one EXPECT_EQ and a mismatch
    // is printed. A member missing from this list is not compared, so a new text member of the
    // record has to be added here to be covered.
    return {d.modality, d.patientName, d.patientID, d.patientBirthDate, d.patientSex, d.accessionNumber,
            d.patientAge, d.imageComments, d.spare, d.studyDate, d.studyTime,
            d.scheduledProcedureStepStartDate, d.seriesDate, d.seriesTime, d.acquisitionDate,
            d.acquisitionTime, d.instanceNumber, d.pixelSpacing, d.studyDescription, d.luminanceValue,
            d.acquisitionContrast, d.gammaValue, d.acquisitionDateTime, d.doctor, d.manufacturer,
            d.manufacturerModelName, d.softwareVersions, d.institutionName, d.institutionAddress,
            d.referringPhysicianName, d.performingPhysicianName, d.specificCharacterSet, d.teeth,
            d.studyInstanceUID, d.instanceKey};
}

// The answer record the bridge must make of an entry: seven members in UTF-8 and the character
// set they are in when the entry names one, and the study the entry schedules; nothing else.
DICOMData answerFor(const Entry &e)
{
    // Members not set below stay at their defaults and are compared too. The entry file also holds
    // a modality, a referring physician and a scheduled start date, so the comparison fails if the
    // bridge copies one of those into its answer.
    DICOMData d;
    // Only the GB18030 name changes its bytes. The P004 name is already UTF-8 and the two ASCII
    // names read the same in both.
    d.patientName = e.name == kChineseName ? kChineseNameUtf8 : e.name;
    // Names the encoding of the answer, not of the file: P001 is stored as GB18030 but comes back
    // as ISO_IR 192, while P002 names none and stays empty.
    d.specificCharacterSet = e.charset.empty() ? "" : "ISO_IR 192";
    d.patientID = e.id;
    d.patientSex = e.sex;
    d.accessionNumber = e.accession;
    d.studyDate = "20261201";
    d.studyTime = "083000";
    d.patientBirthDate = e.birth;
    d.studyInstanceUID = "1.2.826.0.1.3680043.9999." + e.id.substr(1);
    return d;
}

// Drops order and duplicates, so callers that care about repeated answers check the number of
// records as well.
std::set<std::string> ids(const std::vector<DICOMData> &results)
{
    std::set<std::string> out;
    for (const DICOMData &d : results)
        out.insert(d.patientID);
    return out;
}

// Gives each test its own folder with two worklists, one that the server can lock and one that it
// cannot, and its own wlmscpfs process serving both.
class WorklistTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("QUILLON_NET_SCOPE", "loopback", 1);
        ASSERT_TRUE(dir.isValid());
        writeWorklist(dir.path(), "QWL", true);
        writeWorklist(dir.path(), "NOLOCK", false);
        port = freeLoopbackPort();
        // The port goes in twice: as text on the server's command line and as the number the peer
        // helper is told to expect it on.
        ASSERT_TRUE(wlm.start("wlmscpfs", {"-s", "-csk", "-dfp", dir.path(), QString::number(port)}, port))
            << wlm.output().toStdString();
    }

    // The default title is the good worklist. Tests pass another title to reach the one without a
    // lock file, or none at all.
    PacsParameter pacs(const char *called = "QWL") const { return {"QUILLON", called, "127.0.0.1", port}; }

    // Members are destroyed in reverse order, so the peer object goes before the folder its server
    // reads from.
    QTemporaryDir dir;
    Peer wlm;
    quint16 port = 0;
};

TEST_F(WorklistTest, EmptyQueryAppendsEveryEntryAfterExistingRecords)
{
    // Two records already present show that the search appends: 2 + 4 gives the 6 expected below,
    // and the first two must be untouched.
    std::vector<DICOMData> results(2);
    results[0].patientName = "earlier 1";
    results[1].patientID = "earlier 2";
    ASSERT_EQ(getPacsWorklist(pacs(), DICOMData(), results), 0);
    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(results[0].patientName, "earlier 1");
    EXPECT_EQ(results[1].patientID, "earlier 2");

    // Keyed by id because the order of the server's answers is not part of what is tested.
    std::map<std::string, DICOMData> byId;
    for (size_t i = 2; i < results.size(); ++i)
        byId[results[i].patientID] = results[i];
    // Must come before the loop: operator[] adds an empty record for an id that is absent, and a
    // repeated id would otherwise hide behind its twin.
    ASSERT_EQ(byId.size(), 4u);
    for (const Entry &e : kEntries)
        EXPECT_EQ(members(byId[e.id]), members(answerFor(e))) << e.id;
}

TEST_F(WorklistTest, KeysMatchOnTheServer)
{
    struct Case {
        const char *name;
        DICOMData query;
        // Must be listed in ascending order, since the received ids are sorted before the
        // comparison.
        std::vector<std::string> ids;
    };
    std::vector<Case> cases(4);
    cases[0] = {"patient id", {}, {"P002"}};
    cases[0].query.patientID = "P002";
    cases[1] = {"scheduled start date", {}, {"P003"}};
    cases[1].query.scheduledProcedureStepStartDate = "20261217";
    cases[2] = {"start date of two entries", {}, {"P001", "P002"}};
    cases[2].query.scheduledProcedureStepStartDate = "20261216";
    // The two M entries are scheduled on the 16th and the 18th, and the only one on the 17th is F,
    // so both keys together match nothing. The call must still return 0: no match is a success
    // with no records.
    cases[3] = {"sex and a date without that sex", {}, {}};
    cases[3].query.patientSex = "M";
    cases[3].query.scheduledProcedureStepStartDate = "20261217";

    for (const Case &c : cases) {
        std::vector<DICOMData> results;
        ASSERT_EQ(getPacsWorklist(pacs(), c.query, results), 0) << c.name;
        // A vector, not the set helper, so that an entry delivered twice fails the test.
        std::vector<std::string> ids;
        for (const DICOMData &d : results)
            ids.push_back(d.patientID);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids) << c.name;
    }
}

TEST_F(WorklistTest, ChineseNamesComeBackInUtf8FromTheirDeclaredCharacterSet)
{
    // P001 has to be converted from GB18030, including a trail byte that equals DICOM's backslash
    // value separator, and P004 has to pass through unchanged. Both must end up declared as UTF-8.
    for (const auto &[id, name] : {std::pair {"P001", kChineseNameUtf8}, std::pair {"P004", kChineseUtf8Name}}) {
        DICOMData query;
        query.patientID = id;
        std::vector<DICOMData> results;
        ASSERT_EQ(getPacsWorklist(pacs(), query, results), 0) << id;
        ASSERT_EQ(results.size(), 1u) << id;
        EXPECT_EQ(results[0].patientName, name) << id;
        EXPECT_EQ(results[0].specificCharacterSet, "ISO_IR 192") << id;
    }
}

TEST_F(WorklistTest, CallsToDifferentPeersRunSideBySideWithTheirOwnAnswers)
{
    SilentPeer silent;
    ASSERT_GT(silent.port(), 0);
    // Declared before the future that writes to it: a future from std::async waits for its task
    // when destroyed, so the vector outlives the writer. The same holds for slowResults.
    std::vector<DICOMData> silentResults;
    auto waiting = std::async(std::launch::async, [&] {
        return getPacsWorklist({"QUILLON", "QWL", "127.0.0.1", silent.port()}, DICOMData(), silentResults);
    });
    // A server that hands out its answers one a second.
    const quint16 slowPort = freeLoopbackPort();
    Peer slow;
    ASSERT_TRUE(slow.start("wlmscpfs", {"-s", "-csk", "--sleep-during", "1", "-dfp", dir.path(),
                                        QString::number(slowPort)}, slowPort))
        << slow.output().toStdString();
    std::vector<DICOMData> slowResults;
    auto trickling = std::async(std::launch::async, [&] {
        return getPacsWorklist({"QUILLON", "QWL", "127.0.0.1", slowPort}, DICOMData(), slowResults);
    });
    // Well inside the slow search, after its first answer.
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);

    // Meanwhile the quick server answers the test and the search at once.
    EXPECT_EQ(establishConnection(pacs()), 0);
    std::vector<DICOMData> quick;
    EXPECT_EQ(getPacsWorklist(pacs(), DICOMData(), quick), 0);
    // The core of the test. The slow search is still running after two complete calls to the quick
    // server, so those calls did not queue behind it or behind the silent peer.
    EXPECT_EQ(trickling.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    const std::set<std::string> all {"P001", "P002", "P003", "P004"};
    EXPECT_EQ(quick.size(), 4u);
    EXPECT_EQ(ids(quick), all);

    // The 30 s are only a bound that turns a hang into a failure. The results are read after the
    // future is ready, when the other thread no longer writes to them.
    ASSERT_EQ(trickling.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(trickling.get(), 0);
    EXPECT_EQ(slowResults.size(), 4u);
    EXPECT_EQ(ids(slowResults), all);

    // The silent peer goes away: its caller ends without answers.
    EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    silent.close();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // A peer that hangs up gives the same code as a port where nobody listens.
    EXPECT_EQ(waiting.get(), -6);
    EXPECT_TRUE(silentResults.empty());
}

TEST_F(WorklistTest, AnswersSlowerThanTheSocketDefaultArrive)
{
    // A server that thinks for 3 s before it answers. The socket default of DCMTK is cut to
    // 1 s here (it is 60 s, the search's bound 500 s): the search must wait by its own bound.
    const quint16 slowPort = freeLoopbackPort();
    Peer slow;
    ASSERT_TRUE(slow.start("wlmscpfs", {"-s", "-csk", "--sleep-before", "3", "-dfp", dir.path(),
                                        QString::number(slowPort)}, slowPort))
        << slow.output().toStdString();
    EXPECT_EQ(establishConnection(pacs()), 0);  // the bridge's own settings are made by now
    // This timeout is global to the process, so it is saved here and put back straight after the
    // search, before any check, to keep the cut value out of later tests.
    const Sint32 before = dcmSocketReceiveTimeout.get();
    dcmSocketReceiveTimeout.set(1);
    std::vector<DICOMData> results;
    // With the 1 s default in force this call would give up about 2 s before the first answer;
    // code 0 and all four ids show that it did not.
    const int code = getPacsWorklist({"QUILLON", "QWL", "127.0.0.1", slowPort}, DICOMData(), results);
    dcmSocketReceiveTimeout.set(before);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ids(results), (std::set<std::string> {"P001", "P002", "P003", "P004"}));
}

TEST_F(WorklistTest, AssociationTestSucceeds)
{
    // The counterpart of the storage server test below, where the same call gives -7 because the
    // worklist context is not accepted.
    EXPECT_EQ(establishConnection(pacs()), 0);
}

TEST_F(WorklistTest, UnknownCalledTitleIsRejected)
{
    std::vector<DICOMData> results(1);
    ::testing::internal::CaptureStderr();
    // The server has no folder of this name. The rejection comes while the association is set up,
    // so the search and the association test must report the same code.
    const int find = getPacsWorklist(pacs("NOSUCHAE"), DICOMData(), results);
    const int test = establishConnection(pacs("NOSUCHAE"));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(find, -5);
    EXPECT_EQ(test, -5);
    EXPECT_NE(log.find("Association Rejected:"), std::string::npos) << log;
    EXPECT_NE(log.find("Called AE Title Not Recognized"), std::string::npos) << log;
    // A failed search leaves the caller's vector as it was, neither cleared nor extended.
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(WorklistTest, FailureStatusOfTheFindIsReported)
{
    // The server cannot lock this worklist and answers the C-FIND with a failure status.
    std::vector<DICOMData> results(1);
    results[0].patientID = "kept";
    // The folder exists, so the title is accepted and the failure only shows in the answer to the
    // find. That is why the code differs from the -5 of an unknown title.
    EXPECT_EQ(getPacsWorklist(pacs("NOLOCK"), DICOMData(), results), -9);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].patientID, "kept");
    // The next query on a good worklist starts clean.
    ASSERT_EQ(getPacsWorklist(pacs(), DICOMData(), results), 0);
    // One kept record plus the four entries: the earlier failure neither lingers in the code nor
    // leaves partial answers behind.
    EXPECT_EQ(results.size(), 5u);
}

TEST(PacsPeers, ClosedPortFailsTheRequest)
{
    ::setenv("QUILLON_NET_SCOPE", "loopback", 1);
    // The port is held for the test but nobody listens on it, so the connection is refused at once
    // and no other program can answer in its place.
    const PacsParameter p {"QUILLON", "ANY", "127.0.0.1", freeLoopbackPort()};
    std::vector<DICOMData> results;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(establishConnection(p), -6);
    EXPECT_EQ(getPacsWorklist(p, DICOMData(), results), -6);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Association Request Failed: "), std::string::npos) << log;
    EXPECT_TRUE(results.empty());
}

TEST(PacsPeers, PeerOutsideLoopbackScopeIsNotContacted)
{
    ::setenv("QUILLON_NET_SCOPE", "loopback", 1);
    ::testing::internal::CaptureStderr();
    // The address lies in a block reserved for documentation. The code equals that of a failed
    // connection, so only the log text proves that the scope check stopped the call.
    EXPECT_EQ(establishConnection({"QUILLON", "ANY", "192.0.2.10", 104}), -6);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("outside the loopback network scope"), std::string::npos) << log;
}

TEST(PacsPeers, StorageServerWithoutWorklistContext)
{
    ::setenv("QUILLON_NET_SCOPE", "loopback", 1);
    QTemporaryDir out;
    const quint16 port = freeLoopbackPort();
    Peer storescp;
    ASSERT_TRUE(storescp.start("storescp", {"-od", out.path(), QString::number(port)}, port));
    const PacsParameter p {"QUILLON", "STORESCP", "127.0.0.1", port};

    std::vector<DICOMData> results(1);
    ::testing::internal::CaptureStdout();
    // storescp accepts the association but not the worklist context, which gives -7 rather than
    // the -5 of a rejection. The message is expected on standard output here, unlike the errors
    // the other tests read from standard error.
    EXPECT_EQ(establishConnection(p), -7);
    EXPECT_EQ(getPacsWorklist(p, DICOMData(), results), -7);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("No acceptable Presentation Contexts\n"), std::string::npos) << printed;
    EXPECT_EQ(results.size(), 1u);
}

TEST(PacsPeers, StorageServerConfiguredForTheWorklistPassesTheAssociationTest)
{
    ::setenv("QUILLON_NET_SCOPE", "loopback", 1);
    QTemporaryDir out;
    // The sections refer to each other by name: the profile lists the context group, and the group
    // joins the worklist class to the transfer syntax list. The doubled backslash puts a single
    // one in the file. The profile name must match the one given after -xf below.
    const std::string config = "[[TransferSyntaxes]]\n[Uncompressed]\n"
                               "TransferSyntax1 = LocalEndianExplicit\nTransferSyntax2 = LittleEndianImplicit\n"
                               "[[PresentationContexts]]\n[Worklist]\n"
                               "PresentationContext1 = FINDModalityWorklistInformationModel\\Uncompressed\n"
                               "[[Profiles]]\n[WorklistOnly]\nPresentationContexts = Worklist\n";
    const QString configPath = out.filePath("scp.cfg");
    writeFile(configPath.toStdString(), Bytes(config.begin(), config.end()));
    const quint16 port = freeLoopbackPort();
    Peer storescp;
    ASSERT_TRUE(storescp.start("storescp", {"-xf", configPath, "WorklistOnly", "-od", out.path(), QString::number(port)},
                               port))
        << storescp.output().toStdString();
    // The association test asks only whether the worklist context is accepted, so it passes on a
    // storage server that offers it. No search is made here.
    EXPECT_EQ(establishConnection({"QUILLON", "STORESCP", "127.0.0.1", port}), 0);
}

QString orthancProgram()
{
    const QString found = quillon::testing::findSystemProgram("Orthanc");
    // Looks in /usr/sbin when the first search finds nothing. An empty result means not installed,
    // and the caller skips its test on it.
    return found.isEmpty() ? QStandardPaths::findExecutable("Orthanc", {"/usr/sbin"}) : found;
}

TEST(PacsPeers, OrthancWorklist)
{
    ::setenv("QUILLON_NET_SCOPE", "loopback", 1);
    const QString orthanc = orthancProgram();
    const QString plugin = "/usr/share/orthanc/plugins/libModalityWorklists.so";
    if (orthanc.isEmpty() || !QFile::exists(plugin))
        GTEST_SKIP() << "Orthanc with its worklist plug-in is not installed";

    QTemporaryDir dir;
    // No lock file here, unlike the folder wlmscpfs serves: Orthanc reads the .wl files as a plain
    // database folder.
    writeWorklist(dir.path(), "worklists", false);
    const quint16 port = freeLoopbackPort();
    const QString config = dir.path() + "/orthanc.json";
    // The first arg fills every %1 with the folder, then come port and plug-in path. Checking the
    // called title is what makes the WRONGAE call at the end fail, and the option that always
    // allows worklist finds is needed because QUILLON is not declared as a known modality.
    const std::string json = QStringLiteral(
        R"({"Name":"QuillonTest","StorageDirectory":"%1/storage","IndexDirectory":"%1/index",
            "HttpServerEnabled":false,"DicomServerEnabled":true,"DicomAet":"ORTHANC","DicomPort":%2,
            "DicomCheckCalledAet":true,"DicomAlwaysAllowFindWorklist":true,"RemoteAccessAllowed":false,
            "Plugins":["%3"],"Worklists":{"Enable":true,"Database":"%1/worklists"}})")
        .arg(dir.path()).arg(port).arg(plugin).toStdString();
    writeFile(config.toStdString(), Bytes(json.begin(), json.end()));

    Peer server;
    ASSERT_TRUE(server.start(orthanc, {config}, port)) << server.output().toStdString();

    std::vector<DICOMData> results;
    ASSERT_EQ(getPacsWorklist({"QUILLON", "ORTHANC", "127.0.0.1", port}, DICOMData(), results), 0);
    std::vector<std::string> ids;
    for (const DICOMData &d : results)
        ids.push_back(d.patientID);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string> {"P001", "P002", "P003", "P004"}));

    DICOMData byDate;
    byDate.scheduledProcedureStepStartDate = "20261217";
    // The search appends, so without this the single match would come fifth after the four earlier
    // records.
    results.clear();
    ASSERT_EQ(getPacsWorklist({"QUILLON", "ORTHANC", "127.0.0.1", port}, byDate, results), 0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].patientID, "P003");

    EXPECT_EQ(establishConnection({"QUILLON", "WRONGAE", "127.0.0.1", port}), -5);
}

// A port handed out is the test's from then on: no other program's server takes it (a bind without
// address reuse is refused) and nothing answers there until the peer started on it listens.
TEST(PeerPorts, APortHandedOutStaysTheTestsUntilItsPeerListensOnIt)
{
    ::setenv("QUILLON_NET_SCOPE", "loopback", 1);
    const quint16 port = freeLoopbackPort();
    ASSERT_NE(port, 0);
    const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(other, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Cleared so that the check after the bind cannot pass on a value left by an earlier call.
    errno = 0;
    EXPECT_NE(::bind(other, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    EXPECT_EQ(errno, EADDRINUSE);
    // The failed bind leaves the socket unbound, so it can be used again to show that a client is
    // refused too.
    EXPECT_NE(::connect(other, reinterpret_cast<sockaddr *>(&address), sizeof address), 0) << "nothing listens yet";
    ::close(other);

    QTemporaryDir out;
    Peer scp;
    // The peer can take the held port where the bind above could not, because the preloaded bind
    // sets address reuse on its stream sockets and nobody is listening there yet.
    ASSERT_TRUE(scp.start("storescp", {"-od", out.path(), QString::number(port)}, port)) << scp.output().toStdString();
    QString answer;
    // A DICOM echo shows that a working DICOM server has the port, not merely some listener.
    EXPECT_EQ(run("echoscu", {"127.0.0.1", QString::number(port)}, &answer), 0) << answer.toStdString();
}

// A peer that cannot take its port because another program listens there is not started: the
// test never talks to that other program in its place.
TEST(PeerPorts, AnotherProgramsListenerOnThePortIsNotThePeer)
{
    ::setenv("QUILLON_NET_SCOPE", "loopback", 1);
    const quint16 port = freeLoopbackPort();
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(taken, 0);
    // Needed to bind the held port at all; without it this bind would be refused like the one in
    // the test above.
    const int on = 1;
    ::setsockopt(taken, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // Listening is what blocks the peer: on Linux address reuse lets sockets share a port only
    // while none of them listens.
    ASSERT_EQ(::listen(taken, 4), 0);

    QTemporaryDir out;
    Peer scp;
    // Something does accept connections on the port, so a start that merely tried to connect would
    // wrongly succeed. It must report failure.
    EXPECT_FALSE(scp.start("storescp", {"-od", out.path(), QString::number(port)}, port));
    ::close(taken);
}

}  // namespace
