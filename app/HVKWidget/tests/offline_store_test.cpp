#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <condition_variable>
#include <mutex>

#include <quillon/testing/TestSupport.h>

#include "Global/Global.h"
#include "LoopGap.h"
#include "HVKWidget/SaveImageToLocal.h"
#include "HVKWidget/patientcollectionpreview.h"
#include "Tools/PictureWrite.h"

namespace {

bool same(const cv::Mat &a, const cv::Mat &b)
{
    return a.size == b.size && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

class OfflineStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        Global::setDataRoot(root_.path());
        QDir(root_.path()).mkpath("Config");
        QDir(root_.path()).mkpath("images/saveImages");
    }
    void TearDown() override { Global::setDataRoot(QString()); }

    PatientCollectionPreview *thumb(const QString &id, int seed)
    {
        auto *p = new PatientCollectionPreview("P" + QString::number(seed), &owner_);
        p->itemId = id;
        p->toothCode = "FDI";
        p->toothLocation = "u3_d14";
        p->voltage = "60";
        p->current = "7." + QString::number(seed);
        p->exposureTime = "0.2" + QString::number(seed);
        p->dose = "dose" + QString::number(seed);
        p->source = "Sensor";
        p->patientType = "Adult";
        p->imageTime = "2026-12-17 08:0" + QString::number(seed);
        p->nLuminance = 40 + seed;
        p->img = cv::Mat(20, 30, CV_16UC1);
        cv::randu(p->img, 0, 65535);
        p->initImg = cv::Mat(30, 20, CV_8UC1, cv::Scalar(10 * seed));
        return p;
    }
    QJsonArray index() const
    {
        QFile f(SaveImageToLocal::folder() + "images.json");
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(f.readAll()).array();
    }
    // The store written on its writer, waited for until answered.
    static bool written(SaveImageToLocal &store, const QList<PatientCollectionPreview *> &list)
    {
        int answer = -1;
        store.setCollectionPreviews(list, [&](bool complete, const QString &) { answer = complete ? 1 : 0; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer >= 0; }, quillon::testing::scaledMs(20000)));
        return answer == 1;
    }
    // The store read on its writer, waited for until the index is in.
    static bool readBack(SaveImageToLocal &store)
    {
        int answer = -1;
        const QMetaObject::Connection c =
            QObject::connect(&store, &SaveImageToLocal::indexIn, [&](bool read) { answer = read ? 1 : 0; });
        store.readInBackground();
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer >= 0; }, quillon::testing::scaledMs(20000)));
        QObject::disconnect(c);
        return answer == 1;
    }
    QStringList pictures() const { return QDir(SaveImageToLocal::folder()).entryList({"*.png"}, QDir::Files, QDir::Name); }

    QTemporaryDir root_;
    QWidget owner_;
};

}  // namespace

TEST_F(OfflineStore, WritesOneObjectAndTwoPicturesPerThumbnail)
{
    SaveImageToLocal store;
    written(store, {thumb("a1", 1), thumb("b-2", 2)});
    const QJsonArray array = index();
    ASSERT_EQ(array.size(), 2);
    EXPECT_EQ(pictures(), QStringList({"a1.png", "a1_zoom.png", "b-2.png", "b-2_zoom.png"}));
    const QJsonObject first = array.at(0).toObject();
    EXPECT_EQ(first.value("itemId").toString(), "a1");
    EXPECT_EQ(first.value("img").toString(), SaveImageToLocal::folder() + "a1.png");
    EXPECT_EQ(first.value("initImg").toString(), SaveImageToLocal::folder() + "a1_zoom.png");
    EXPECT_EQ(first.value("exposureTime").toString(), "0.21");
    EXPECT_EQ(first.value("dose").toString(), "dose1");
    EXPECT_EQ(first.value("nLuminance").toInt(), 41);
    EXPECT_TRUE(first.value("nLuminance").isDouble());

    // An empty list writes an empty array; earlier pictures stay.
    written(store, {});
    EXPECT_TRUE(index().isEmpty());
    EXPECT_EQ(pictures().size(), 4);
}

TEST_F(OfflineStore, RoundTripRestoresTextsLevelAndSixteenBitPixels)
{
    PatientCollectionPreview *a = thumb("a1", 1);
    PatientCollectionPreview *b = thumb("b2", 2);
    b->measurementFactor = 0.031f;
    b->rotation = 90;
    b->contrast = 61;
    b->luminance = 44;
    b->gamma = 1.25f;
    b->kpFirstPasses = 3;
    b->kpSecondPasses = 4;
    SaveImageToLocal writer;
    EXPECT_TRUE(written(writer, {a, b}));

    SaveImageToLocal reader;
    ASSERT_TRUE(readBack(reader));
    ASSERT_EQ(reader.collectionPreviews().size(), 2);
    const PatientCollectionPreview *r = reader.collectionPreviews().at(1);
    EXPECT_EQ(r->parent(), &reader);
    for (auto field : {&PatientCollectionPreview::patientId, &PatientCollectionPreview::itemId,
                       &PatientCollectionPreview::toothCode, &PatientCollectionPreview::toothLocation,
                       &PatientCollectionPreview::voltage, &PatientCollectionPreview::current,
                       &PatientCollectionPreview::exposureTime, &PatientCollectionPreview::dose,
                       &PatientCollectionPreview::source, &PatientCollectionPreview::patientType,
                       &PatientCollectionPreview::imageTime})
        EXPECT_EQ(r->*field, b->*field);
    EXPECT_EQ(r->nLuminance, 42);
    // What a later save to the data server needs comes back as well.
    EXPECT_FLOAT_EQ(r->measurementFactor, 0.031f);
    EXPECT_EQ(r->rotation, 90);
    EXPECT_EQ(r->contrast, 61);
    EXPECT_EQ(r->luminance, 44);
    EXPECT_FLOAT_EQ(r->gamma, 1.25f);
    EXPECT_EQ(r->kpFirstPasses, 3);
    EXPECT_EQ(r->kpSecondPasses, 4);
    EXPECT_TRUE(same(r->img, b->img));
    EXPECT_TRUE(same(r->initImg, b->initImg));
}

TEST_F(OfflineStore, MissingPicturesOnReading)
{
    SaveImageToLocal writer;
    written(writer, {thumb("a1", 1), thumb("b2", 2)});
    QFile::remove(SaveImageToLocal::folder() + "a1_zoom.png");
    QFile::remove(SaveImageToLocal::folder() + "b2.png");

    SaveImageToLocal reader;
    ASSERT_TRUE(readBack(reader));
    ASSERT_EQ(reader.collectionPreviews().size(), 1);
    const PatientCollectionPreview *a = reader.collectionPreviews().at(0);
    EXPECT_EQ(a->itemId, "a1");
    EXPECT_TRUE(same(a->initImg, a->img));
    EXPECT_NE(a->initImg.data, a->img.data);
}

TEST_F(OfflineStore, NoIndexOrBadIndexReadsFalse)
{
    SaveImageToLocal reader;
    EXPECT_FALSE(readBack(reader));
    EXPECT_TRUE(reader.collectionPreviews().isEmpty());
    QFile f(SaveImageToLocal::folder() + "images.json");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[{\"itemId\": ");
    f.close();
    EXPECT_FALSE(readBack(reader));
    EXPECT_TRUE(reader.collectionPreviews().isEmpty());
}

// An index the store cannot read at all is not written over: the first write after the read sets
// it aside, byte for byte, and later writes leave it alone.
TEST_F(OfflineStore, AnIndexThatCannotBeReadIsSetAsideByTheFirstWrite)
{
    const struct {
        const char *name;
        QByteArray text;
    } rows[] = {
        {"cut short", "[{\"itemId\": \"a1\", \"img\": "},
        {"an object, not a list", "{\"itemId\": \"a1\"}"},
        {"not JSON", "\x89PNG\r\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QDir folder(SaveImageToLocal::folder());
        ASSERT_TRUE(folder.removeRecursively());
        ASSERT_TRUE(folder.mkpath("."));
        QFile f(folder.filePath("images.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(row.text);
        f.close();
        SaveImageToLocal store;
        EXPECT_FALSE(readBack(store));
        ASSERT_TRUE(written(store, {thumb("n1", 1)}));
        ASSERT_TRUE(written(store, {thumb("n1", 1), thumb("n2", 2)}));
        QStringList ids;
        for (const QJsonValue &v : index())
            ids << v.toObject().value("itemId").toString();
        EXPECT_EQ(ids, QStringList({"n1", "n2"}));
        const QStringList aside = folder.entryList({"images.json.unreadable-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1) << aside.join(", ").toStdString();
        QFile kept(folder.filePath(aside.first()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), row.text);
    }
}

// An index that is a link to a file outside the store is neither set aside nor written through;
// a link to a file in the store is written through and stays a link.
TEST_F(OfflineStore, AnIndexLinkedOutsideTheStoreIsNeitherSetAsideNorWrittenThrough)
{
    const struct {
        const char *name;
        bool outside;
        QByteArray text;
    } rows[] = {
        {"outside, a list", true, "[\n]\n"},
        {"outside, not JSON", true, "\x89PNG\r\n"},
        {"in the store", false, "[\n]\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QDir folder(SaveImageToLocal::folder());
        ASSERT_TRUE(folder.removeRecursively());
        ASSERT_TRUE(folder.mkpath("."));
        const QString target = row.outside ? root_.path() + "/elsewhere/images.json" : folder.filePath("kept.json");
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(row.text);
        f.close();
        ASSERT_TRUE(QFile::link(target, folder.filePath("images.json")));
        SaveImageToLocal store;
        readBack(store);
        EXPECT_EQ(written(store, {thumb("n1", 1)}), !row.outside);
        EXPECT_EQ(QFileInfo(folder.filePath("images.json")).symLinkTarget(), target) << "the link did not stay";
        EXPECT_TRUE(folder.entryList({"images.json.unreadable-*"}, QDir::AllEntries | QDir::System).isEmpty());
        QFile kept(target);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        if (row.outside) {
            EXPECT_EQ(kept.readAll(), row.text) << "written through the link";
        } else {
            EXPECT_EQ(QJsonDocument::fromJson(kept.readAll()).array().size(), 1);
        }
    }
}

TEST_F(OfflineStore, IdsThatAreNoPlainFileNamesAreSkipped)
{
    SaveImageToLocal writer;
    written(writer, {thumb("../escape", 1), thumb("sub/x", 2), thumb("", 3), thumb("ok", 4)});
    const QJsonArray array = index();
    ASSERT_EQ(array.size(), 1);
    EXPECT_EQ(array.at(0).toObject().value("itemId").toString(), "ok");
    EXPECT_FALSE(QFile::exists(root_.filePath("images/escape.png")));
    EXPECT_EQ(pictures(), QStringList({"ok.png", "ok_zoom.png"}));

    // An index edited by hand: the entry with ".." is not read.
    QJsonArray edited = array;
    QJsonObject bad = array.at(0).toObject();
    bad.insert("itemId", "..");
    edited.append(bad);
    QFile f(SaveImageToLocal::folder() + "images.json");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(edited).toJson());
    f.close();
    SaveImageToLocal reader;
    ASSERT_TRUE(readBack(reader));
    ASSERT_EQ(reader.collectionPreviews().size(), 1);
    EXPECT_EQ(reader.collectionPreviews().at(0)->itemId, "ok");
}

TEST_F(OfflineStore, MakesItsFolderAndListsOnlyImagesWhosePicturesItWrote)
{
    ASSERT_TRUE(QDir(SaveImageToLocal::folder()).removeRecursively());
    SaveImageToLocal store;
    EXPECT_TRUE(written(store, {thumb("a1", 1)}));
    EXPECT_EQ(index().size(), 1);

    // A picture that cannot be written keeps its image out of the index, and the write says so.
    PatientCollectionPreview *blank = thumb("blank", 2);
    blank->initImg = cv::Mat();
    ASSERT_TRUE(QDir().mkpath(SaveImageToLocal::folder() + "blocked_zoom.png"));
    EXPECT_FALSE(written(store, {thumb("a1", 1), blank, thumb("blocked", 3), thumb("c3", 4)}));
    QStringList listed;
    for (const QJsonValue &v : index())
        listed << v.toObject().value("itemId").toString();
    EXPECT_EQ(listed, QStringList({"a1", "c3"}));

    // An index that cannot be written (a folder in its place): false.
    ASSERT_TRUE(QDir(SaveImageToLocal::folder()).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(SaveImageToLocal::folder() + "images.json"));
    EXPECT_FALSE(written(store, {thumb("a1", 1)}));
}

// The store on a disk that fills up: a write the disk does not take keeps its image out and says
// why, the earlier entries and the index stay whole and readable, and once there is room again the
// next write takes everything.
TEST_F(OfflineStore, AFullDiskCostsOnlyTheImageThatDidNotFit)
{
    using namespace quillon::testing;
    QUILLON_IN_OWN_MOUNT_NAMESPACE();
    ASSERT_TRUE(mountSmallDisk(SaveImageToLocal::folder(), 256 * 1024)) << "tmpfs";
    SaveImageToLocal store;
    ASSERT_TRUE(written(store, {thumb("a1", 1)}));
    const QByteArray firstIndex = [] {
        QFile f(SaveImageToLocal::folder() + "images.json");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const QString filler = SaveImageToLocal::folder() + "filler";
    ASSERT_TRUE(fillDisk(filler));

    // A new image on the full disk: refused with the system's reason, nothing of it left, the
    // index unchanged byte for byte.
    EXPECT_FALSE(written(store, {thumb("a1", 1), thumb("b2", 2)}));
    EXPECT_TRUE(store.lastError().contains("No space left on device")) << store.lastError().toStdString();
    EXPECT_EQ(pictures(), QStringList({"a1.png", "a1_zoom.png"}));
    QFile index(SaveImageToLocal::folder() + "images.json");
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    EXPECT_EQ(index.readAll(), firstIndex);
    index.close();
    EXPECT_TRUE(QDir(SaveImageToLocal::folder()).entryList({"images.json.*", "*.png.*"}, QDir::Files).isEmpty())
        << "no temporary file left";

    // An index that does not fit (its pictures are on disk already): the old one stays.
    EXPECT_FALSE(written(store, {thumb("a1", 1)}));

    // Read back, as at the next start: the earlier image, whole.
    SaveImageToLocal again;
    ASSERT_TRUE(readBack(again));
    ASSERT_EQ(again.collectionPreviews().size(), 1);
    EXPECT_EQ(again.collectionPreviews().first()->itemId, "a1");
    EXPECT_EQ(again.collectionPreviews().first()->img.size(), cv::Size(30, 20));

    // Room again: both.
    ASSERT_TRUE(QFile::remove(filler));
    EXPECT_TRUE(written(store, {thumb("a1", 1), thumb("b2", 2)})) << store.lastError().toStdString();
    EXPECT_EQ(index.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(index.readAll()).array().size() : -1, 2);
}

// Writes wait on the picture writer, never on the caller: while its disk does not answer nothing
// is written yet and the caller goes on; then they are put down in the order handed over, also
// when the store went meanwhile.
TEST_F(OfflineStore, WritesGoOnTheWriterInTheOrderHandedOver)
{
    for (const bool storeGone : {false, true}) {
        SCOPED_TRACE(storeGone ? "store gone during the hold" : "store kept");
        QFile::remove(SaveImageToLocal::folder() + "images.json");
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        bool reached = false;
        PictureWrite::setWritingHook([&] {
            std::unique_lock<std::mutex> lock(mutex);
            reached = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        });
        auto *store = new SaveImageToLocal;
        QStringList answers;
        const auto note = [&answers](const char *name) {
            return [&answers, name](bool complete, const QString &) { answers << QString(name) + (complete ? "+" : "-"); };
        };
        PatientCollectionPreview *a = thumb("a1", 1);
        PatientCollectionPreview *b = thumb("b2", 2);
        store->setCollectionPreviews({a}, note("a"));
        store->setCollectionPreviews({a, b}, note("ab"));
        store->setCollectionPreviews({b}, note("b"));
        {
            std::unique_lock<std::mutex> lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(quillon::testing::scaledMs(10000)),
                                         [&] { return reached; }));
        }
        EXPECT_FALSE(QFile::exists(SaveImageToLocal::folder() + "images.json"));
        if (storeGone)
            delete store;
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
            changed.notify_all();
        }
        ASSERT_TRUE(PictureWrite::waitAll(quillon::testing::scaledMs(20000)));
        PictureWrite::setWritingHook({});
        ASSERT_TRUE(QTest::qWaitFor([] { return PictureWrite::pending() == 0; }, quillon::testing::scaledMs(10000)));
        const QJsonArray array = index();
        ASSERT_EQ(array.size(), 1);
        EXPECT_EQ(array.at(0).toObject().value("itemId").toString(), "b2");
        EXPECT_EQ(answers, storeGone ? QStringList() : QStringList({"a+", "ab+", "b+"}));
        if (!storeGone)
            delete store;
    }
}

// A file put on a stalled disk (an export to a stick that does not answer) holds no write of the
// store: an image is kept meanwhile.
TEST_F(OfflineStore, WritesDoNotWaitBehindAFileOnAStalledDisk)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    PictureWrite::setWritingHook(PictureWrite::Lane::Files, [&] {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return released; });
    });
    const QString stick = root_.filePath("stick.png");
    bool stickAnswered = false;
    PictureWrite::bytes(nullptr, stick, "png", [&](bool, const QString &) { stickAnswered = true; });
    SaveImageToLocal store;
    EXPECT_TRUE(written(store, {thumb("a1", 1)}));
    EXPECT_EQ(index().size(), 1);
    EXPECT_FALSE(stickAnswered);
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return stickAnswered; }, quillon::testing::scaledMs(10000)));
    PictureWrite::setWritingHook({});
    EXPECT_TRUE(QFile::exists(stick));
}

// What a program killed between a picture's write and the index's leaves in the folder: the
// pictures of an image the index does not list, and unfinished files of the whole-file writes.
// Once the index is read the unfinished files go; pictures stay, listed or not, as do files of no
// store's kind. With no index or one that cannot be read, nothing goes.
TEST_F(OfflineStore, UnfinishedFilesAreRemovedOnceTheIndexIsReadAndEveryPictureStays)
{
    enum class Index { Written, Missing, Malformed };
    const QStringList listed = {"a1.png", "a1_zoom.png", "b2.png", "b2_zoom.png"};
    const QStringList leftovers = {".images.1a2b3c4d.part.json", ".c3.0f0f0f0f.part.png", "c3.png", "c3_zoom.png",
                                   "d4_zoom.png"};
    const struct {
        const char *name;
        Index index;
        QStringList remaining;
    } rows[] = {
        {"index read", Index::Written, listed + QStringList{"c3.png", "c3_zoom.png", "d4_zoom.png", "notes.txt"}},
        {"no index", Index::Missing, listed + leftovers + QStringList{"notes.txt"}},
        {"index unreadable", Index::Malformed, listed + leftovers + QStringList{"notes.txt"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QDir folder(SaveImageToLocal::folder());
        ASSERT_TRUE(folder.removeRecursively());
        {
            SaveImageToLocal writer;
            ASSERT_TRUE(written(writer, {thumb("a1", 1), thumb("b2", 2)}));
        }
        if (row.index == Index::Missing) {
            ASSERT_TRUE(QFile::remove(folder.filePath("images.json")));
        }
        if (row.index == Index::Malformed) {
            QFile bad(folder.filePath("images.json"));
            ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
            bad.write("[{\"itemId\":");
        }
        // Left by an earlier run, an hour ago; and an unfinished file of this run's own, which stays.
        for (const QString &name : leftovers + QStringList{"notes.txt"}) {
            QFile f(folder.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x");
            ASSERT_TRUE(f.flush());
            ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        }
        QStringList expected = row.remaining;
        if (row.index == Index::Written) {
            QFile mine(folder.filePath(".e5.00c0ffee.part.png"));
            ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
            expected << mine.fileName().section('/', -1);
        }
        SaveImageToLocal reader;
        EXPECT_EQ(readBack(reader), row.index == Index::Written);
        QStringList remaining = folder.entryList(QDir::Files | QDir::Hidden);
        remaining.removeOne("images.json");
        remaining.sort();
        expected.sort();
        EXPECT_EQ(remaining.join(" ").toStdString(), expected.join(" ").toStdString());
        EXPECT_EQ(reader.collectionPreviews().size(), row.index == Index::Written ? 2 : 0);
    }
}

namespace {

// A store as an earlier run left it: count entries "k0000".. with two small pictures each.
QJsonArray makeStore(int count)
{
    const QString dir = SaveImageToLocal::folder();
    QJsonArray array;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("k%1").arg(i, 4, 10, QLatin1Char('0'));
        cv::Mat img(8, 12, CV_16UC1, cv::Scalar(100 + i));
        cv::Mat zoom(12, 8, CV_8UC1, cv::Scalar(i % 256));
        EXPECT_TRUE(cv::imwrite((dir + id + ".png").toStdString(), img));
        EXPECT_TRUE(cv::imwrite((dir + id + "_zoom.png").toStdString(), zoom));
        QJsonObject o;
        o.insert("itemId", id);
        o.insert("patientId", "P" + QString::number(i % 7));
        o.insert("imageTime", "2026-12-17 08:00:00");
        o.insert("nLuminance", i);
        o.insert("img", dir + id + ".png");
        o.insert("initImg", dir + id + "_zoom.png");
        array.append(o);
    }
    return array;
}

QStringList idsOf(const QJsonArray &array)
{
    QStringList ids;
    for (const QJsonValue &v : array)
        ids << v.toObject().value("itemId").toString();
    return ids;
}

// An index another program is still writing: a pipe in its place that gives the first half of the
// text at once and the rest once let go (or, should nobody let go, after a while); the whole file
// then takes the pipe's place.
class IndexBeingWritten
{
public:
    explicit IndexBeingWritten(const QByteArray &text) : path_(SaveImageToLocal::folder() + "images.json")
    {
        QFile::remove(path_);
        made_ = ::mkfifo(path_.toLocal8Bit().constData(), 0600) == 0;
        if (made_)
            writer_ = std::thread([this, text] {
                const int fd = ::open(path_.toLocal8Bit().constData(), O_WRONLY | O_CLOEXEC);
                if (fd < 0)
                    return;
                const int half = text.size() / 2;
                (void)!::write(fd, text.constData(), size_t(half));
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    changed_.wait_for(lock, std::chrono::milliseconds(quillon::testing::scaledMs(2000)),
                                      [this] { return released_; });
                }
                (void)!::write(fd, text.constData() + half, size_t(text.size() - half));
                // The whole file takes the pipe's place before the reader sees the end.
                QFile whole(path_ + ".whole");
                if (whole.open(QIODevice::WriteOnly) && whole.write(text) == text.size()) {
                    whole.close();
                    ::rename(whole.fileName().toLocal8Bit().constData(), path_.toLocal8Bit().constData());
                }
                ::close(fd);
            });
    }
    ~IndexBeingWritten()
    {
        release();
        if (writer_.joinable()) {
            // A reader that never came: open the pipe's other end so the writer ends.
            const int fd = ::open(path_.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            writer_.join();
            if (fd >= 0)
                ::close(fd);
        }
    }
    bool made() const { return made_; }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    void join()
    {
        if (writer_.joinable())
            writer_.join();
    }

private:
    QString path_;
    bool made_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    std::thread writer_;
};

}  // namespace

// The store read when the page opens: on the writer, the GUI thread turning all the while, one
// thumbnail a turn. Images kept while the index is still read are written after it, each write
// answered in order and keeping every entry read; a page closed during the read ends it without a
// crash or a loss, and the program's end does not wait out the read. Every picture stays on disk.
TEST_F(OfflineStore, TheIndexIsReadOffTheGuiThreadAndWritesMeanwhileKeepIt)
{
    enum class Index { File, BeingWritten, Corrupt };
    const struct {
        const char *name;
        int kept;
        Index index;
        bool pictureMissing;
        bool closed;
    } rows[] = {
        {"a large store of many small pictures", 2000, Index::File, false, false},
        {"an index being written while read", 20, Index::BeingWritten, false, false},
        {"a corrupt index", 20, Index::Corrupt, false, false},
        {"a picture file missing", 20, Index::File, true, false},
        {"page closed while the index is read", 20, Index::BeingWritten, false, true},
        {"page closed while the pictures are read", 400, Index::File, false, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QDir folder(SaveImageToLocal::folder());
        ASSERT_TRUE(folder.removeRecursively());
        ASSERT_TRUE(folder.mkpath("."));
        const QJsonArray stored = makeStore(row.kept);
        QStringList expected = idsOf(stored);
        QStringList indexed = expected;
        if (row.pictureMissing) {
            // An image without its picture is not held, but stays in the index; one without its
            // processed picture is held.
            ASSERT_TRUE(QFile::remove(folder.filePath("k0003.png")));
            ASSERT_TRUE(QFile::remove(folder.filePath("k0005_zoom.png")));
            expected.removeOne("k0003");
        }
        const QByteArray text = QJsonDocument(stored).toJson(QJsonDocument::Indented);
        std::unique_ptr<IndexBeingWritten> pipe;
        if (row.index == Index::BeingWritten) {
            pipe = std::make_unique<IndexBeingWritten>(text);
            ASSERT_TRUE(pipe->made());
        } else {
            QFile f(folder.filePath("images.json"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(row.index == Index::Corrupt ? text.left(text.size() / 2) : text);
        }
        if (row.index == Index::Corrupt) {
            expected.clear();
            indexed.clear();
        }
        const QStringList onDisk = folder.entryList({"*.png"}, QDir::Files, QDir::Name);

        LoopGap gap;
        auto *page = new QWidget;
        auto *store = new SaveImageToLocal(page);
        int read = -1;
        QObject::connect(store, &SaveImageToLocal::indexIn, [&read](bool ok) { read = ok ? 1 : 0; });
        store->readInBackground();
        // Two images kept while the index is read.
        QStringList answers;
        PatientCollectionPreview *n1 = thumb("n1", 1);
        PatientCollectionPreview *n2 = thumb("n2", 2);
        for (PatientCollectionPreview *kept : {n1, n2}) {
            QList<PatientCollectionPreview *> list = store->collectionPreviews();
            list << kept;
            store->setCollectionPreviews(list, [&answers, kept](bool ok, const QString &) {
                answers << kept->itemId + (ok ? "+" : "-");
            });
        }
        if (row.closed)
            delete page;
        if (pipe)
            pipe->release();
        if (row.closed) {
            // The read ends with its store and what was handed over is written, well within the
            // program's end wait.
            ASSERT_TRUE(QTest::qWaitFor([] { return PictureWrite::pending() == 0; }, quillon::testing::scaledMs(10000)));
            EXPECT_EQ(read, -1);
            EXPECT_TRUE(answers.isEmpty());
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2 && read >= 0; },
                                        quillon::testing::scaledMs(20000)));
            EXPECT_EQ(read, row.index == Index::Corrupt ? 0 : 1);
            EXPECT_EQ(answers, QStringList({"n1+", "n2+"}));
            EXPECT_FALSE(store->readingIndex());
        }
        RecordProperty(std::string(row.name) + " longestLoopGapMs", int(gap.longestMs()));
        EXPECT_LT(gap.longestWaitMs(), 200) << "the GUI thread waited on the disk: " << gap.longestWaitIn();
        EXPECT_LT(gap.longestMs(), quillon::testing::scaledMs(150)) << "the GUI thread's longest turn";

        // Read first, in the index's order, then the images kept meanwhile.
        const QStringList whole = expected + QStringList{"n1", "n2"};
        if (pipe)
            pipe->join();
        EXPECT_EQ(idsOf(index()), indexed + QStringList({"n1", "n2"}));
        if (!row.closed) {
            QStringList held;
            for (const PatientCollectionPreview *p : store->collectionPreviews())
                held << p->itemId;
            EXPECT_EQ(held, whole);
            if (!expected.isEmpty()) {
                const PatientCollectionPreview *last = store->collectionPreviews().at(expected.size() - 1);
                EXPECT_EQ(last->nLuminance, stored.at(row.kept - 1).toObject().value("nLuminance").toInt());
                EXPECT_EQ(last->img.at<quint16>(0, 0), 100 + row.kept - 1);
                EXPECT_EQ(last->img.type(), CV_16UC1);
            }
            delete page;
        }
        // A corrupt index is set aside, not written over.
        EXPECT_EQ(folder.entryList({"images.json.unreadable-*"}, QDir::Files).size(),
                  row.index == Index::Corrupt ? 1 : 0);
        // Every picture stays, and the kept ones are readable at the next start.
        const QStringList after = folder.entryList({"*.png"}, QDir::Files, QDir::Name);
        for (const QString &name : onDisk)
            EXPECT_TRUE(after.contains(name)) << name.toStdString();
        SaveImageToLocal next;
        ASSERT_TRUE(readBack(next));
        EXPECT_EQ(next.collectionPreviews().size(), whole.size());
    }
}

// An entry the store cannot read back is not held, and every write keeps it in the index byte for
// byte, through saves and deletes of the others and the next run's read and writes; its files stay,
// also one named like an unfinished write.
TEST_F(OfflineStore, AnEntryThatCannotBeReadStaysAsItStoodThroughEveryWrite)
{
    const struct {
        const char *name;
        const char *entry;  // its text in the index; %1 is the folder
        QStringList files;  // its own files in the folder
    } rows[] = {
        {"pictures that do not decode",
         R"({"itemId": "bad1", "img": "%1bad1.png", "initImg": "%1bad1_zoom.png", "gamma": 1.50})",
         {"bad1.png", "bad1_zoom.png"}},
        {"no picture named", R"({"patientId":"P9","itemId":"bad2"})", {"bad2.png"}},
        {"an entry of another version",
         R"({"format": 3, "itemId": "v3", "pictures": {"raw": "%1v3.png"}, "bytes": 9007199254740993, "note": "caf\u00e9"})",
         {"v3.png"}},
        {"not an object", R"("k-legacy")", {}},
        {"an id that names no plain file", R"({"itemId": "../up", "img": "%1up.png", "initImg": "%1up.png"})",
         {"up.png"}},
        {"a picture named like an unfinished write", R"({"itemId": "bad6", "img": "%1.bad6.0123abcd.part.png"})",
         {".bad6.0123abcd.part.png"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QDir folder(SaveImageToLocal::folder());
        ASSERT_TRUE(folder.removeRecursively());
        ASSERT_TRUE(folder.mkpath("."));
        const QByteArray bad = QByteArray(row.entry).replace("%1", SaveImageToLocal::folder().toUtf8());
        const QString badId = QJsonDocument::fromJson("[" + bad + "]").array().at(0).toObject().value("itemId").toString();
        const QJsonArray good = makeStore(2);
        {
            QFile f(folder.filePath("images.json"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[\n    " + QJsonDocument(good.at(0).toObject()).toJson(QJsonDocument::Compact) + ",\n    " + bad +
                    ",\n    " + QJsonDocument(good.at(1).toObject()).toJson(QJsonDocument::Compact) + "\n]\n");
        }
        // Left an hour ago, as the unfinished files of an earlier run would be.
        for (const QString &name : row.files) {
            QFile f(folder.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("not a picture: " + name.toUtf8());
            ASSERT_TRUE(f.flush());
            ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        }
        const auto keptAsItStood = [&](const QStringList &others) {
            QFile f(folder.filePath("images.json"));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll().count(bad), 1);
            EXPECT_EQ(idsOf(index()).join(' ').toStdString(), (QStringList{badId} + others).join(' ').toStdString());
            for (const QString &name : row.files) {
                QFile file(folder.filePath(name));
                EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
                EXPECT_EQ(file.readAll(), "not a picture: " + name.toUtf8());
            }
        };

        SaveImageToLocal store;
        ASSERT_TRUE(readBack(store));
        QStringList held;
        for (const PatientCollectionPreview *p : store.collectionPreviews())
            held << p->itemId;
        EXPECT_EQ(held, QStringList({"k0000", "k0001"}));
        // A save, then a delete.
        EXPECT_TRUE(written(store, store.collectionPreviews() + QList<PatientCollectionPreview *>{thumb("n1", 1)}));
        keptAsItStood({"k0000", "k0001", "n1"});
        QList<PatientCollectionPreview *> without = store.collectionPreviews();
        without.removeFirst();
        EXPECT_TRUE(written(store, without));
        store.removePictures("k0000");
        ASSERT_TRUE(PictureWrite::waitAll(quillon::testing::scaledMs(20000)));
        EXPECT_FALSE(QFile::exists(folder.filePath("k0000.png")));
        keptAsItStood({"k0001", "n1"});

        // The next run.
        SaveImageToLocal next;
        ASSERT_TRUE(readBack(next));
        EXPECT_EQ(next.collectionPreviews().size(), 2);
        EXPECT_TRUE(written(next, next.collectionPreviews()));
        keptAsItStood({"k0001", "n1"});
    }
}
