/*
 * Checks the image browser at two levels: the rules for filters, dates and paging are called
 * directly, and the page itself is driven against a test data server. The ImageBrowser fixture
 * builds the page over the inherited service and patient cache, and records message boxes instead
 * of showing them. Tests act on child widgets or slots, wait with listed() until the image list is
 * in, then compare the page's state with the requests the server logged. Delays and refusals set
 * through hook() must be in place before the action they are to disturb. The selection fixture
 * adds select mode for batch delete and export.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <quillon/testing/ModalAnswer.h>

#include "FullMouthFixture.h"
#include "Diagnose/Export.h"
#include "HVKWidget/patientpreview.h"
#include "Mask/BatchRun.h"
#include "Landing/ShellMessage.h"
#include "Patient/ImageBrowserRules.h"
#include "Patient/PatientInterfacePreview.h"

using quillon::testing::waitUntil;
using namespace std::chrono_literals;
namespace R = ImageBrowserRules;

// The seven expected strings stand in the order of the query's fields: date from, date to, source,
// analysis, tooth location, patient type and sort order. With nothing set, the result still
// carries "1" for the first tooth entry and "desc" for the order.
TEST(ImageBrowserRules, FilterStringsFollowTheCombos)
{
    struct Case {
        R::FilterInput in;
        QStringList expected;
    };
    // Dates come out with slashes and padded to two digits, so 5 March 2024 gives "2024/03/05".
    // Source index 2 gives "Sensor" here, where no edition is set.
    R::FilterInput dated;
    dated.timeFilter = true;
    dated.start = QDate(2024, 3, 5);
    dated.end = QDate(2024, 4, 1);
    dated.sourceIndex = 2;
    dated.analysisIndex = 3;
    // The meaning of the source index depends on the edition: in edition "3" index 1 is already
    // "Sensor", while the profile case below gets another source from the same index. Tooth index
    // 1 turns the location into "0".
    R::FilterInput edition3;
    edition3.edition = "3";
    edition3.sourceIndex = 1;
    edition3.analysisIndex = 4;
    edition3.toothIndex = 1;
    // Tooth index 2 passes the chosen teeth and the patient type through; in the other cases here
    // the patient type stays empty.
    R::FilterInput profile;
    profile.sourceIndex = 1;
    profile.toothIndex = 2;
    profile.toothSelection = "u1_d14";
    profile.chartPatientType = "Adult";
    const Case cases[] = {
        {R::FilterInput{}, {"", "", "", "", "1", "", "desc"}},
        {dated, {"2024/03/05", "2024/04/01", "Sensor", "Acceptable", "1", "", "desc"}},
        {edition3, {"", "", "Sensor", "UnAcceptable", "0", "", "desc"}},
        {profile, {"", "", "Kovo", "", "u1_d14", "Adult", "desc"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(R::filterCondition(c.in), c.expected) << c.expected.join('|').toStdString();
}

TEST(ImageBrowserRules, TimesDatesAndPages)
{
    // Dashes in the time part become colons; a text without a time part and an empty one come back
    // unchanged.
    EXPECT_EQ(R::formatImageTime("2024/03/05 10-20-30"), "2024/03/05 10:20:30");
    EXPECT_EQ(R::formatImageTime("2024/03/05"), "2024/03/05");
    EXPECT_EQ(R::formatImageTime(""), "");
    // The server writes dashes; the older slash form is read too.
    EXPECT_EQ(R::dateOfTime("2024-03-05 10:20:30"), QDate(2024, 3, 5));
    EXPECT_EQ(R::dateOfTime("2024/03/05 10:20:30"), QDate(2024, 3, 5));
    // Text that holds no date gives an invalid QDate, not some default day.
    EXPECT_FALSE(R::dateOfTime("yesterday").isValid());
    // Pairs of image count and expected pages at 10 a page. The result is rounded up, so 11 images
    // need 2 pages, and 0 images still make 1 page.
    const std::pair<int, int> pages[] = {{0, 1}, {10, 1}, {11, 2}, {25, 3}, {50, 5}};
    for (const auto &p : pages)
        EXPECT_EQ(R::pageCount(p.first, 10), p.second) << p.first;
}

TEST(ImageBrowserRules, WhichStoredImagesShow)
{
    // Builds an image that passes the filters set further down, so a check can change one thing
    // and see its effect. The device stays empty unless a case names one.
    auto image = [](const QString &time, const QString &device = QString()) {
        Image i;
        i.imageTime = time;
        i.device = device;
        i.source = "Sensor";
        i.imageAnalysis = "Excellent";
        i.patientType = "Adult";
        i.toothLocation = "u3_d14";
        return i;
    };
    // The end date counts as a whole day: 23:59:59 on 5 March is shown and midnight of the 6th is
    // not. 29 February is the day before the range starts.
    R::ShowInput dated;
    dated.timeFilter = true;
    dated.start = QDate(2024, 3, 1);
    dated.end = QDate(2024, 3, 5);
    EXPECT_TRUE(R::shows(image("2024-03-05 23:59:59"), dated));
    EXPECT_FALSE(R::shows(image("2024-03-06 00:00:00"), dated));
    EXPECT_FALSE(R::shows(image("2024-02-29 12:00:00"), dated));
    // An image that names a device is hidden even though no filter is set.
    EXPECT_FALSE(R::shows(image("2024-03-03 12:00:00", "scanner-1"), R::ShowInput{}));
    // Source, analysis and teeth all match; the selection "d14" need only be one part of the
    // stored location "u3_d14".
    R::ShowInput filtered;
    filtered.sourceIndex = 2;
    filtered.analysisIndex = 2;
    filtered.toothIndex = 2;
    filtered.toothSelection = "d14";
    filtered.chartPatientType = "Adult";
    EXPECT_TRUE(R::shows(image("2024-03-03 12:00:00"), filtered));
    filtered.chartPatientType = "Child";
    EXPECT_FALSE(R::shows(image("2024-03-03 12:00:00"), filtered));
    // The patient type is put back first, so the refusal that follows comes from the source index
    // alone.
    filtered.chartPatientType = "Adult";
    filtered.sourceIndex = 1;
    EXPECT_FALSE(R::shows(image("2024-03-03 12:00:00"), filtered));
}

// Runs the page with a page size of 10 and a placeholder picture on disk. The page is given raw
// pointers to the inherited service and cache, which sets the order of setup and teardown.
class ImageBrowser : public FullMouthFixture {
protected:
    void SetUp() override
    {
        FullMouthFixture::SetUp();
        // Answers a shell message box with Ok and keeps it as "title|text", so no box blocks the
        // test. The lambda holds this, so TearDown has to take it out again.
        ShellMessage::setWatcher([this](QMessageBox::Icon, const QString &title, const QString &text) {
            boxes << title + "|" + text;
            return QMessageBox::Ok;
        });
        // Stored before the page is built, so that it starts with 10 images a page.
        SettingStore().UpdateImageSizeSetting("10");
        // The placeholder thumbnails show until their pictures came.
        QDir(root_.path()).mkpath("images/Logo");
        // QFile::copy creates no folders, hence the mkpath before it.
        ASSERT_TRUE(QFile::copy(QUILLON_PLACEHOLDER, root_.path() + "/images/Logo/toothDemo.png"));
        page_ = std::make_unique<PatientInterfacePreview>(service_.get(), &patients_);
        page_->resize(1000, 700);
    }
    void TearDown() override
    {
        // The page goes first, while the service and the cache it was given still exist.
        page_.reset();
        ShellMessage::setWatcher(nullptr);
        FullMouthFixture::TearDown();
    }
    // Makes the patient current in the cache before the page is asked to load, then waits for the
    // list. The page gets a copy, so the caller's patient stays as it was.
    void open(const Patient &p, int page = 1)
    {
        Patient copy = p;
        patients_.SetCurrentPatientGuid(p.guid);
        page_->ReceiveLoadImages(copy, page, 0, true);
        listed();
    }
    // The image list is asked on a worker: waits until it is in (the pictures may still load).
    void listed() { ASSERT_TRUE(waitUntil([&] { return !page_->imagesLoading(); }, 15s)); }
    // Searches the page's whole widget tree; type and object name must both match, otherwise the
    // result is null.
    template <class T>
    T *child(const char *name) { return page_->findChild<T *>(name); }
    // Gives the filter fields of the newest list query in the order used by filterCondition(), so
    // one list comparison checks them together. An empty list means no query was logged, which
    // differs from seven empty strings.
    QStringList lastQuery()
    {
        const QList<QJsonObject> q = received("/image/queryByPage2");
        if (q.isEmpty())
            return {};
        const QJsonObject b = q.last()["body"].toObject();
        QStringList out;
        for (const char *k : {"newDateFrom", "newDateTo", "source", "analysis", "toothLocation", "patientType",
                              "orderType"})
            out << b.value(k).toString();
        return out;
    }
    std::unique_ptr<PatientInterfacePreview> page_;
    QStringList boxes;
};

TEST_F(ImageBrowser, PagesArrowsAndPageSize)
{
    const Patient p = storePatient("Many", 25);
    open(p);
    EXPECT_EQ(page_->pageCount(), 3);
    EXPECT_EQ(page_->shownImageIds().size(), 10);
    auto *prev = child<QToolButton>("toolButton_Previous");
    auto *next = child<QToolButton>("toolButton_next");
    EXPECT_FALSE(prev->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    // listed() after the click lets the new page arrive before the next click counts on from it.
    next->click();
    listed();
    next->click();
    listed();
    EXPECT_EQ(page_->currentPage(), 3);
    EXPECT_EQ(page_->shownImageIds().size(), 5);
    EXPECT_TRUE(prev->isEnabled());
    EXPECT_FALSE(next->isEnabled());
    EXPECT_EQ(child<QLabel>("label_currentpage")->text(), "3");
    // Index 1 means 20 images a page: the browser returns to page 1, 25 images now need 2 pages,
    // and the new size is stored.
    child<QComboBox>("comboBox_imageSize")->setCurrentIndex(1);
    listed();
    EXPECT_EQ(page_->currentPage(), 1);
    EXPECT_EQ(page_->pageCount(), 2);
    EXPECT_EQ(SettingStore().GetImageSizeSetting(), "20");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

// An empty list follows the same rule as pageCount(0, 10): one page, so there is nowhere to go in
// either direction, and no picture is left to load.
TEST_F(ImageBrowser, NoImagesShowsOneOfOneWithBothArrowsOff)
{
    const Patient p = storePatient("None", 0);
    open(p);
    EXPECT_EQ(child<QLabel>("label_currentpage")->text(), "1");
    EXPECT_EQ(child<QLabel>("label_allpage")->text(), "1");
    EXPECT_FALSE(child<QToolButton>("toolButton_Previous")->isEnabled());
    EXPECT_FALSE(child<QToolButton>("toolButton_next")->isEnabled());
    EXPECT_FALSE(page_->isLoading());
}

TEST_F(ImageBrowser, ToothComboPostsItsStringsAndAnEmptyProfileAsksNothing)
{
    const Patient p = storePatient("Teeth", 2);
    open(p);
    EXPECT_EQ(lastQuery(), (QStringList{"", "", "", "", "1", "", "desc"}));
    auto *tooth = child<QComboBox>("comboBox_tooth");
    // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice, so the slot
    // is called by hand.
    tooth->setCurrentIndex(1);
    page_->on_comboBox_tooth_activated(1);
    listed();
    EXPECT_EQ(lastQuery(), (QStringList{"", "", "", "", "0", "", "desc"}));
    // Also starts a fresh request log: queries have been posted by now, and the check below
    // expects none after this point.
    clearFaults();
    // Index 2 filters by a tooth profile, and none has been received yet: no query goes out and
    // the thumbnails are cleared.
    tooth->setCurrentIndex(2);
    page_->on_comboBox_tooth_activated(2);
    listed();
    EXPECT_TRUE(received("/image/queryByPage2").isEmpty());
    EXPECT_TRUE(page_->shownImageIds().isEmpty());
    // The arriving profile sends the query by itself, with its teeth and patient type.
    page_->ReceiveToothLocation_patientType("u1_u2", "Adult");
    listed();
    EXPECT_EQ(lastQuery(), (QStringList{"", "", "", "", "u1_u2", "Adult", "desc"}));
}

TEST_F(ImageBrowser, PlaceholdersFirstThenPicturesAndLoadingEnds)
{
    const Patient p = storePatient("Slow", 3);
    // Holds back the picture files by 400 ms but not the list, so the thumbnails can be seen in
    // their loading state.
    hook("/test/fault", {{"kind", "delay"}, {"path", "/files/"}, {"delayMs", 400}});
    QSignalSpy changing(page_.get(), &PatientInterfacePreview::SendChangePatient);
    open(p);
    ASSERT_EQ(page_->shownImageIds().size(), 3);
    EXPECT_TRUE(page_->isLoading());
    for (const QString &id : page_->shownImageIds())
        EXPECT_TRUE(page_->preview(id)->isLoading());
    ASSERT_TRUE(waitUntil([&] { return !page_->isLoading(); }, 15s));
    ASSERT_GE(changing.size(), 2);
    // False comes first, when loading starts; true comes last, when it has ended.
    EXPECT_FALSE(changing.first()[0].toBool());
    EXPECT_TRUE(changing.last()[0].toBool());
    Patient cached;
    patients_.GetPatient(p.guid, &cached);
    for (const Image &image : cached.images)
        EXPECT_TRUE(image.smallImageLoaded) << image.id.toStdString();
}

TEST_F(ImageBrowser, ClosingDuringDownloadsEndsCleanly)
{
    const Patient p = storePatient("Gone", 3);
    hook("/test/fault", {{"kind", "delay"}, {"path", "/files/"}, {"delayMs", 500}});
    open(p);
    ASSERT_TRUE(page_->isLoading());
    page_.reset();
    // Longer than the 500 ms delay and with the event loop running, so held answers can come in
    // after the page is gone. The test passes when that causes no crash.
    QTest::qWait(900);
    QCoreApplication::processEvents();
    SUCCEED();
}

TEST_F(ImageBrowser, NoticesReloadOnlyTheFirstPageOfTheCurrentPatientWhenAllowed)
{
    const Patient p = storePatient("Notice", 12);
    open(p);
    ASSERT_TRUE(waitUntil([&] { return !page_->isLoading(); }, 15s));
    auto queries = [&] { return received("/image/queryByPage2").size(); };
    int before = queries();
    page_->ReceiveDataUpdate("addImageAndProcessings", p.guid);
    listed();
    EXPECT_EQ(queries(), before + 1);
    before = queries();
    // Three notices that must not reload: one for another patient, one of the kind
    // "updatePatient", and one that comes while ReceivePos(false) holds reloads off. Switching
    // back on does not catch up on the missed one.
    page_->ReceiveDataUpdate("addImageAndProcessings", "someone-else");
    page_->ReceiveDataUpdate("updatePatient", p.guid);
    page_->ReceivePos(false);
    page_->ReceiveDataUpdate("deleteImageLogic", p.guid);
    page_->ReceivePos(true);
    listed();
    EXPECT_EQ(queries(), before);
    // 12 images make 2 pages; on the second one even a delete notice for the current patient is
    // ignored.
    child<QToolButton>("toolButton_next")->click();
    listed();
    before = queries();
    page_->ReceiveDataUpdate("deleteImageLogic", p.guid);
    listed();
    EXPECT_EQ(queries(), before);
}

TEST_F(ImageBrowser, DoubleClickSetsTheCurrentImageAndAsksForTheDiagnosisPage)
{
    const Patient p = storePatient("Dbl", 2);
    open(p);
    QSignalSpy jump(page_.get(), &PatientInterfacePreview::SendJumpIntoDiagnosis);
    const QString id = page_->shownImageIds().last();
    QTest::mouseDClick(page_->preview(id), Qt::LeftButton, {}, QPoint(40, 40));
    ASSERT_EQ(jump.size(), 1);
    EXPECT_EQ(jump[0][0].toString(), "Double");
    // GetPatient() fills a separate object, so it is called after the double click to see the new
    // current image.
    Patient cached;
    patients_.GetPatient(p.guid, &cached);
    EXPECT_EQ(cached.GetCurrentImageId(), id);
}

TEST_F(ImageBrowser, AThumbnailDeletedFromItsOwnSignalWaitsForTheDeleteTimer)
{
    const Patient p = storePatient("Del", 2);
    open(p);
    // Type 1 may delete. It is set on the service's doctor and on the page's user alike.
    service_->doctor.userType = 1;
    Doctor admin;
    admin.userType = 1;
    page_->ReceiveUser(admin);
    const QString id = page_->shownImageIds().first();
    // QPointer turns null when the thumbnail is destroyed, which tells a thumbnail taken off the
    // page from one that no longer exists.
    QPointer<PatientPreview> thumb = page_->preview(id);
    BoxAnswerer answerer(BoxAnswerer::Yes);
    thumb->deleteClicked();
    // isNull() is asked first, because isAsking() must not be called on a thumbnail that is gone.
    ASSERT_TRUE(waitUntil([&] { return thumb.isNull() || !thumb->isAsking(); }, 20s));
    // The object has to outlive the signal it is emitting: destroyed there, the call would return
    // into freed memory. It goes later, within the 6 seconds allowed below.
    EXPECT_FALSE(thumb.isNull());
    listed();
    EXPECT_FALSE(page_->shownImageIds().contains(id));
    EXPECT_EQ(page_->shownImageIds().size(), 1);
    ASSERT_TRUE(waitUntil([&] { return thumb.isNull(); }, 6s));
}

namespace {
// The search starts at the thumbnail because the page's own select-all box has the same object
// name.
QCheckBox *tick(PatientPreview *p) { return p->findChild<QCheckBox *>("checkBox_select"); }
}  // namespace

// Selections are made by clicking the real buttons and check boxes, so the page's own signal
// handling builds them.
class ImageBrowserSelection : public ImageBrowser {
protected:
    void openAsAdministrator(const Patient &p, bool admin = true)
    {
        open(p);
        Doctor d;
        // The delete button accepts type 1 as administrator and refuses type 0.
        d.userType = admin ? 1 : 0;
        page_->ReceiveUser(d);
        // The button toggles: a further click leaves select mode and clears the selection.
        child<QPushButton>("pushButton_select")->click();
    }
    // Ticks the thumbnails in the given order as a user would.
    void tickInOrder(const QStringList &ids)
    {
        for (const QString &id : ids)
            tick(page_->preview(id))->click();
    }
};

TEST_F(ImageBrowserSelection, SelectAllUntickAndLeavingTheMode)
{
    const Patient p = storePatient("Seven", 7);
    openAsAdministrator(p);
    auto *all = child<QCheckBox>("checkBox_select");
    auto *del = child<QPushButton>("pushButton_delete");
    auto *exp = child<QPushButton>("pushButton_export");
    ASSERT_TRUE(all->isEnabled());
    all->click();
    QStringList ids = page_->shownImageIds();
    ASSERT_EQ(ids.size(), 7);
    EXPECT_EQ(page_->selectedIds(), ids);
    EXPECT_TRUE(del->isEnabled() && exp->isEnabled());
    for (const QString &id : ids)
        EXPECT_TRUE(tick(page_->preview(id))->isChecked());

    // Unticking one thumbnail clears the select-all box but must leave the other six selected, in
    // the order shown.
    tick(page_->preview(ids.at(2)))->click();
    EXPECT_FALSE(all->isChecked());
    ids.removeAt(2);
    EXPECT_EQ(page_->selectedIds(), ids);
    EXPECT_TRUE(del->isEnabled());

    child<QPushButton>("pushButton_select")->click();
    EXPECT_TRUE(page_->selectedIds().isEmpty());
    EXPECT_FALSE(del->isEnabled() || exp->isEnabled() || all->isEnabled());
    for (const QString &id : page_->shownImageIds())
        EXPECT_FALSE(tick(page_->preview(id))->isChecked());
}

TEST_F(ImageBrowserSelection, BatchDeleteReportsRefusalsAndReloads)
{
    const Patient p = storePatient("Three", 3);
    openAsAdministrator(p, false);
    tickInOrder(page_->shownImageIds());
    child<QPushButton>("pushButton_delete")->click();
    EXPECT_EQ(boxes.takeLast(),
              "Tips|You do not have permission to delete, please contact the administrator to add permission");
    EXPECT_TRUE(received("/image/delete").isEmpty());

    openAsAdministrator(p);
    const QStringList ids = page_->shownImageIds();
    tickInOrder(ids);
    // The server refuses one delete request, the first, and accepts those after it.
    hook("/test/fault", {{"kind", "code"}, {"path", "/image/delete"}, {"code", 700}, {"times", 1}});
    QSignalSpy progress(page_.get(), &PatientInterfacePreview::SendSetprogressBarValue);
    const int queriesBefore = received("/image/queryByPage2").size();
    {
        BoxAnswerer answerer(BoxAnswerer::Yes);
        child<QPushButton>("pushButton_delete")->click();
        EXPECT_EQ(answerer.texts, QStringList{"Are you sure to delete"});
        ASSERT_TRUE(waitUntil([&] { return !page_->runningBatch(); }, 30s));
    }
    QList<int> values;
    for (const QList<QVariant> &v : progress)
        values << v.at(0).toInt();
    // One value at the start and one after each image, in whole percent: 100 / 3 gives 33, 200 / 3
    // gives 66.
    EXPECT_EQ(values, (QList<int>{0, 33, 66, 100}));
    EXPECT_EQ(boxes.takeLast(), "Tips|Failed to delete 1 images");
    QStringList posted;
    for (const QJsonObject &r : received("/image/delete"))
        posted << r["body"].toObject().value("id").toString();
    // The refusal did not stop the run: all three requests were posted once, in the order of
    // ticking.
    EXPECT_EQ(posted, ids);
    listed();
    EXPECT_GT(received("/image/queryByPage2").size(), queriesBefore);
    EXPECT_EQ(page_->shownImageIds(), QStringList{ids.first()});
}

// The export runs on a worker: while a silent server holds a picture, the page takes no second
// run and Cancel ends the run with the image in hand.
TEST_F(ImageBrowserSelection, ExportWaitsOnAWorkerAndCancelStopsIt)
{
    const Patient p = storePatient("Silent", 3);
    openAsAdministrator(p);
    // Thumbnails load from /files/ too; waiting for them keeps the single held download for the
    // export.
    ASSERT_TRUE(waitUntil([&] { return !page_->isLoading(); }, 15s));
    tickInOrder(page_->shownImageIds());
    // One picture download is held (the network library sends it again once, unheld, when it is hung up).
    hook("/test/fault", {{"kind", "silent"}, {"path", "/files/"}, {"times", 1}});
    QTemporaryDir out;
    const QString folder = out.path() + "/held";
    page_->ReceiveExportChoice(folder, "img", "PNG");
    // Turns null when the run object is destroyed, which is how its end is seen below.
    QPointer<BatchRun> run = page_->runningBatch();
    ASSERT_TRUE(run);
    auto held = [&] {
        for (const QJsonValue &r : hook("/test/received").toArray())
            if (r.toObject().value("path").toString().startsWith("/files/"))
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(held, 20s));
    EXPECT_TRUE(run->progressWindow()->isVisible());
    {
        // Three ways to start another run are tried. No question may appear, since the running
        // batch has to turn them away before it comes to that.
        BoxAnswerer answerer(BoxAnswerer::Yes);
        child<QPushButton>("pushButton_delete")->click();
        child<QPushButton>("pushButton_export")->click();
        page_->ReceiveExportChoice(folder, "again", "PNG");
        EXPECT_TRUE(answerer.texts.isEmpty());
    }
    EXPECT_EQ(page_->runningBatch(), run.data());
    EXPECT_TRUE(received("/image/delete").isEmpty());

    // Cancel comes before the hang-up, so the run already knows that it must stop when the held
    // download returns.
    run->progressWindow()->findChild<QPushButton *>("pushButton_cancel")->click();
    hook("/test/hangup");
    ASSERT_TRUE(waitUntil([&] { return !run; }, 20s));
    // Either 0 or 1 files are right: the image in hand may still be written after the cancel.
    EXPECT_LE(QDir(folder).entryList(QDir::Files).size(), 1) << "nothing after the image in hand";
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" / ").toStdString();
}

TEST_F(ImageBrowserSelection, BatchExportNumbersWrittenFilesAndCountsTheRest)
{
    Patient p = storePatient("Li", 3);
    p.name = "Hua";
    patients_.UpdatePatient(p);
    openAsAdministrator(p);
    ASSERT_TRUE(waitUntil([&] { return !page_->isLoading(); }, 15s));
    const QStringList ids = page_->shownImageIds();
    // The second image has no original to download.
    Patient cached;
    patients_.GetPatient(p.guid, &cached);
    Image second;
    cached.GetImage(ids.at(1), &second);
    // Without its address the picture cannot be fetched. The change has to go back into the cache,
    // because that is where the export finds it.
    second.originalImageUrl.clear();
    patients_.UpdatePatientImage(p.guid, second);
    tickInOrder(ids);

    QTemporaryDir out;
    const QString folder = out.path() + "/Hua Li_20260101000000";
    QSignalSpy progress(page_.get(), &PatientInterfacePreview::SendSetprogressBarValue);
    // Skips the dialog by calling the slot that takes its choice, then waits until the run is
    // gone.
    auto exportAs = [&](const QString &format) {
        page_->ReceiveExportChoice(folder, "img", format);
        return waitUntil([&] { return !page_->runningBatch(); }, 30s);
    };
    // The box's lines after the count: one per image not written, naming the file it would have
    // been, the image's time and why.
    auto failedLines = [&](const QString &box, const QString &head) {
        QStringList lines = box.split('\n');
        EXPECT_EQ(lines.takeFirst(), head);
        // Turns a part such as " (2026-01-01 10:00:00)" into " (time)", so the lines can be
        // compared whatever the images' times are.
        for (QString &line : lines)
            line.replace(QRegularExpression(" \\(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\)"), " (time)");
        return lines;
    };
    ASSERT_TRUE(exportAs("PNG"));
    // Numbers go to files written, not to images: image 2 fails while the next number is 1, so
    // image 3 becomes img_1.png. The failure line names img_1.png too, the name image 2 would have
    // had.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), (QStringList{"img_0.png", "img_1.png"}));
    EXPECT_EQ(failedLines(boxes.takeLast(), "Tips|Failed to export 1 images"),
              QStringList{"img_1.png (time): The original picture could not be loaded"});
    EXPECT_EQ(progress.last().at(0).toInt(), 100);
    // The remembered folder is the parent of the export folder, not the export folder itself.
    EXPECT_EQ(page_->selectPath(), out.path());

    // DICOM files open with DCMTK; an existing target stays and counts as not exported.
    ASSERT_TRUE(exportAs("DCM"));
    EXPECT_EQ(failedLines(boxes.takeLast(), "Tips|Failed to export 1 images"),
              QStringList{"img_1.dcm (time): The original picture could not be loaded"});
    QProcess dcmdump;
    dcmdump.start("dcmdump", {folder + "/img_1.dcm"});
    ASSERT_TRUE(dcmdump.waitForFinished(20000));
    EXPECT_EQ(dcmdump.exitCode(), 0);
    const qint64 size = QFileInfo(folder + "/img_0.png").size();
    ASSERT_TRUE(exportAs("PNG"));
    // Image 1 finds img_0.png taken and is not written, so the number stays at 0; images 2 and 3
    // are therefore reported under img_0.png as well.
    EXPECT_EQ(failedLines(boxes.takeLast(), "Tips|Failed to export 3 images"),
              QStringList({"img_0.png (time): A file of that name exists already",
                           "img_0.png (time): The original picture could not be loaded",
                           "img_0.png (time): A file of that name exists already"}));
    EXPECT_EQ(QFileInfo(folder + "/img_0.png").size(), size);

    // The next export dialog opens in the folder chosen last, with the proposed name.
    QString shownFolder, shownName;
    // Set up before the click, which does not return until the dialog is closed; the handler reads
    // the fields and closes it.
    quillon::testing::answerModal<Export>([&](Export *d) {
        shownFolder = d->findChild<QLineEdit *>("lintEdit_export_path")->text();
        shownName = d->findChild<QLineEdit *>("lintEdit_fullname")->text();
        d->close();
    });
    child<QPushButton>("pushButton_export")->click();
    EXPECT_EQ(shownFolder, out.path());
    EXPECT_TRUE(shownName.startsWith("Hua Li_")) << shownName.toStdString();
}
