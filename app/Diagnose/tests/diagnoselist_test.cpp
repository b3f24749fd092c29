// The diagnosis thumbnail column and its filter chooser: filters, opened and chosen images, the
// multiple-choice runs against a stand-in page, and the date proposal of the chooser.
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>

#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/DiagnoseInterfacePreChoice.h"
#include "Diagnose/DiagnoseInterfacePreview.h"
#include "Diagnose/DiagnosePreview.h"
#include "Landing/ShellMessage.h"
#include "Mask/tests/BoxAnswerer.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "SQLService/Service.h"
#include "ServerFixture.h"

namespace {

// Builds an image that exists in memory only, with its thumbnail marked as loaded. The original is
// left empty, so a test that needs one sets it on its own copy.
Image imageOf(const QString &id, const QString &time = QString(), const QString &source = "Sensor",
              const QString &teeth = QString(), const QString &type = "Adult")
{
    Image image;
    image.id = id;
    image.imageTime = time;
    image.source = source;
    image.toothLocation = teeth;
    image.patientType = type;
    // cv::Mat takes rows before columns: this thumbnail is 30 pixels wide and 20 high.
    image.SetSmallMat(cv::Mat(20, 30, CV_8UC1, cv::Scalar(100)));
    image.smallImageLoaded = true;
    return image;
}

// Gives the braces a list type. A bare braced list assigned to `const auto` would become a
// std::initializer_list instead of the list used below.
std::list<Image> listOf(std::initializer_list<Image> images)
{
    return std::list<Image>(images);
}

}  // namespace

TEST(DiagnoseListFilters, DateRangeSourceTeethAndGrades)
{
    // The times sit one second either side of the month's edges, and the list is deliberately not
    // in time order, so a filter that sorted its result would be noticed.
    const auto images = listOf({imageOf("last", "2024-01-31 23:59:59"), imageOf("none", ""),
                                imageOf("after", "2024-02-01 00:00:00"), imageOf("first", "2024-01-01 00:00:00"),
                                imageOf("before", "2023-12-31 23:59:59")});
    // Both end days count in full: 23:59:59 on the 31st is in, 00:00:00 one second later is out.
    // An image without a time passes the range, and the ids come back in list order.
    EXPECT_EQ(PreviewFilter::choose(images, "2024-01-01", "2024-01-31"), (QStringList{"last", "none", "first"}));
    // This choice switches the date test off, so the two images outside January return as well.
    EXPECT_EQ(PreviewFilter::choose(images, "All Images", ""), (QStringList{"last", "none", "after", "first", "before"}));

    // The three images differ in source, and the first alone has a tooth and, from the next line
    // on, a grade. Each filter below can therefore be told from the others by its result.
    auto graded = listOf({imageOf("s", "", "Sensor", "u1"), imageOf("k", "", "Kovo"), imageOf("f", "", "File Import")});
    graded.front().imageAnalysis = "Excellent";
    // An empty value after "source" means every source, not images whose source is empty.
    EXPECT_EQ(PreviewFilter::choose(graded, "source", ""), (QStringList{"s", "k", "f"}));
    EXPECT_EQ(PreviewFilter::choose(graded, "source", "Kovo"), QStringList{"k"});
    EXPECT_EQ(PreviewFilter::choose(graded, "No Tooth", ""), (QStringList{"k", "f"}));
    EXPECT_EQ(PreviewFilter::choose(graded, "imageAnalysis", "Excellent"), QStringList{"s"});

    const auto teeth = listOf({imageOf("three", "", "Sensor", "u1_u2_u3"), imageOf("one", "", "Sensor", "u1"),
                               imageOf("child", "", "Sensor", "u1_u2", "Child"), imageOf("bare", "", "Sensor", ""),
                               imageOf("mixed", "", "Sensor", "u2__u11_u1")});
    // An image matches when it has all the teeth asked for; further teeth do no harm. "mixed"
    // matches although its teeth stand in another order, with an empty part and u11 between them.
    // "one" lacks u2, and "child" has both teeth but another patient type.
    EXPECT_EQ(PreviewFilter::withTeeth(teeth, "u1_u2", "Adult"), (QStringList{"three", "mixed"}));
    EXPECT_EQ(PreviewFilter::withTeeth(teeth, "u1", "Adult"), (QStringList{"three", "one", "mixed"}));
    // With no tooth asked for, the patient type is not applied either: the Child image is among
    // the five.
    EXPECT_EQ(PreviewFilter::withTeeth(teeth, "", "Adult").size(), 5);
}

namespace {

// Runs the real thumbnail list with a small handler in place of the page. Commands the list emits
// are logged in page_ and answered by calling back into the list; message texts collect in boxes_.
// Tests then compare those two logs with what the list shows.
class DiagnoseList : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this
        // check the set-up would go on without a working server.
        if (HasFatalFailure())
            return;
        // The message texts and the hidden Kovo4K button checked below belong to EN, so the
        // language is stored before the service and the list are created.
        ASSERT_TRUE(SettingStore().UpdateLanguageSetting("EN"));
        service_ = std::make_unique<Service>(nullptr);
        model_.setService(service_.get());
        // Messages come by two routes, the model's tipsBox and ShellMessage. Both are written as
        // "title: text" into one list, so a test need not know which route was taken.
        model_.tipsBox = [this](const QString &title, const QString &text) { boxes_ << title + ": " + text; };
        ShellMessage::setWatcher([this](QMessageBox::Icon, const QString &title, const QString &text) {
            boxes_ << title + ": " + text;
            return QMessageBox::Ok;
        });
        patient_.guid = "p1";
        patient_.name = "Hua";
        patient_.surname = "Li";
        // The Full Mouth image stands between the others, so leaving it out must not disturb the
        // order of its neighbours.
        for (const Image &image : {imageOf("a", "2024-01-02 10:00:00"), imageOf("fm", "", "Full Mouth"),
                                   imageOf("b", "2024-01-03 10:00:00"), imageOf("c", "2024-01-04 10:00:00")}) {
            // The loop's images are const, so the original goes into a copy.
            Image withOriginal = image;
            withOriginal.SetOriginalMat(cv::Mat(40, 30, CV_16UC1, cv::Scalar(3000)));
            patient_.AppendImage(withOriginal);
        }
        list_ = std::make_unique<DiagnoseInterfacePreview>(&model_, service_.get());
        // The page's part: closing and taking deleted images off.
        QObject::connect(list_.get(), &DiagnoseInterfacePreview::interfacePreviewCommand, [this](PreviewSendCommand c) {
            // The id is copied before anything is handled, because closing or deleting may change
            // the list's current image.
            const QString id = list_->currentImageId();
            // The command is logged as its number, e.g. "2:a" for closing image a and "1:b" for
            // opening b.
            page_ << QString("%1:%2").arg(int(c)).arg(id);
            if (c == PREVIEW_CLOSE)
                list_->closePreviewImage(id);
            else if (c == PREVIEW_DELETE || c == PREVIEW_REMOVED)
                list_->previewClickedDelete(id);
        });
        // The list receives a pointer, and deleting a thumbnail takes the image out of patient_
        // itself. The handler is connected first, so no command sent from here on is missed.
        list_->initInterfacePreview(&patient_);
    }
    void TearDown() override
    {
        // The watcher captures this fixture and is taken off before the fixture goes. The list is
        // then destroyed while the server and the service still exist.
        ShellMessage::setWatcher(nullptr);
        list_.reset();
        ServerFixture::TearDown();
    }

    QStringList shownNames() const
    {
        // A thumbnail's object name is its image id. Thumbnails hidden by a filter are included
        // here; visibleNames leaves them out.
        QStringList out;
        for (DiagnosePreview *p : list_->previews())
            out << p->objectName();
        return out;
    }
    QStringList visibleNames() const
    {
        QStringList out;
        for (DiagnosePreview *p : list_->previews()) {
            // isHidden asks whether the thumbnail itself was hidden. isVisible would be false for
            // all of them, since the tests do not show the list's window.
            if (!p->isHidden())
                out << p->objectName();
        }
        return out;
    }
    template <class T> T *child(const char *name) const { return list_->findChild<T *>(name); }
    // Waits until the multiple-choice run in progress has ended (its window closed).
    bool runEnded() const
    {
        // Gives false when the run has not ended after 30 seconds. Callers assert on it, because
        // the checks that follow describe a finished run.
        return quillon::testing::waitUntil([this] { return !list_->runningBatch(); }, std::chrono::seconds(30));
    }
    // Three images stored on the server in place of the fixture's, shown in the list.
    QStringList storeThree()
    {
        Patient stored;
        stored.surname = "Li";
        stored.name = "Hua";
        stored.sex = "1";
        EXPECT_EQ(service_->addPatient(stored), 1000);
        // Drops the fixture's images, which the server does not know. The list still points at
        // this same object and takes up the new content with initInterfacePreview below.
        patient_ = Patient();
        patient_.guid = stored.guid;
        QStringList ids;
        for (int i = 0; i < 3; ++i) {
            // The three images are dated 2024-01-02 to 2024-01-04, in list order. The id starts
            // empty and is filled in by addImage, so it is read after that call.
            Image image = imageOf(QString(), QString("2024-01-0%1 10:00:00").arg(2 + i));
            std::vector<SImageStatus> states(1);
            EXPECT_EQ(service_->addImage(stored.guid, &image, cv::Mat(40, 30, CV_16UC1, cv::Scalar(3000)),
                                         cv::Mat(20, 30, CV_8UC1, cv::Scalar(100)), &states),
                      1000);
            image.SetSmallMat(cv::Mat(20, 30, CV_8UC1, cv::Scalar(100)));
            image.smallImageLoaded = true;
            patient_.AppendImage(image);
            ids << image.id;
        }
        list_->initInterfacePreview(&patient_);
        return ids;
    }
    void tick(const QString &id)
    {
        // A click toggles the box and sends the signals a user's click would; a second tick of the
        // same image therefore unticks it.
        list_->preview(id)->findChild<QCheckBox *>("checkBox")->click();
    }

    // The service, the model and the patient are handed to the list as raw pointers. They are
    // declared before list_, so they are also destroyed after it.
    std::unique_ptr<Service> service_;
    DiagnoseInfo model_;
    Patient patient_;
    std::unique_ptr<DiagnoseInterfacePreview> list_;
    QStringList page_;  // "command:image id" as the page received them
    QStringList boxes_;
};

}  // namespace

TEST_F(DiagnoseList, ListsThePatientsImagesInListOrderWithoutFullMouthSeries)
{
    EXPECT_EQ(shownNames(), (QStringList{"a", "b", "c"}));
    list_->fromPreviewCommand(PREVIEW_OPEN, "b");
    EXPECT_EQ(list_->openedIds(), QStringList{"b"});
    EXPECT_TRUE(list_->preview("b")->isSelected());

    // The same patient again keeps what is open; another patient empties it.
    list_->initInterfacePreview(&patient_);
    // The patient is recognised by its guid, so a refresh of the same one does not close the
    // user's images.
    EXPECT_EQ(list_->openedIds(), QStringList{"b"});
    Patient other;
    other.guid = "p2";
    other.AppendImage(imageOf("x"));
    // This patient has an image with an id the first patient also used; the thumbnails must still
    // come from the new patient, in the order its images were added.
    other.AppendImage(imageOf("a"));
    list_->initInterfacePreview(&other);
    EXPECT_TRUE(list_->openedIds().isEmpty());
    EXPECT_EQ(shownNames(), (QStringList{"x", "a"}));
    EXPECT_FALSE(other.images.empty());
}

TEST_F(DiagnoseList, FiltersShowAndHideThumbnails)
{
    list_->choiceDataSolt("2024-01-03", "2024-01-31");
    EXPECT_EQ(visibleNames(), (QStringList{"b", "c"}));
    // Sent as a signal to cover the connection from the chooser to the list. A new filter replaces
    // the one before: image a, hidden by the dates above, is back.
    emit list_->filterChooser()->SendData("source", "");
    EXPECT_EQ(visibleNames(), (QStringList{"a", "b", "c"}));
    // No image here has a grade, so every thumbnail is hidden.
    list_->choiceDataSolt("imageAnalysis", "Excellent");
    EXPECT_TRUE(visibleNames().isEmpty());
    // The first entry of the filter box shows everything again without the chooser.
    list_->on_comboBox_filter_currentIndexChanged(0);
    EXPECT_EQ(visibleNames(), (QStringList{"a", "b", "c"}));
}

TEST_F(DiagnoseList, TickingEveryThumbnailChecksSelectAllAndUntickingOneClearsIt)
{
    QSignalSpy modes(list_.get(), &DiagnoseInterfacePreview::SendMultiple_choice);
    child<QPushButton>("pushButton_mulChoice")->click();
    EXPECT_EQ(modes.count(), 1);
    QCheckBox *all = child<QCheckBox>("checkBox_select");
    EXPECT_TRUE(all->isEnabled());
    EXPECT_FALSE(child<QPushButton>("pushButton_mulDelete")->isEnabled());
    // Ticked out of list order, so that the next check can tell tick order from list order.
    for (const char *id : {"c", "a", "b"})
        tick(id);
    // Single ticks are kept in the order they were made, and the batch delete works through them
    // in that order.
    EXPECT_EQ(list_->chosenIds(), (QStringList{"c", "a", "b"}));
    EXPECT_TRUE(all->isChecked());
    EXPECT_EQ(modes.count(), 1) << "ticking one by one sends no mode";
    EXPECT_TRUE(child<QPushButton>("pushButton_mulDelete")->isEnabled());
    tick("a");
    EXPECT_FALSE(all->isChecked());
    EXPECT_EQ(list_->chosenIds(), (QStringList{"c", "b"}));

    // Select all, then none.
    all->click();
    // The mode sent is 2 for everything chosen, 1 for choosing with nothing chosen and 0 for
    // leaving the multiple choice. takeLast also removes the entry, so each check needs a signal
    // of its own.
    EXPECT_EQ(modes.takeLast().at(0).toInt(), 2);
    // Select all discards the tick order: c, b becomes a, b, c, the order of the list.
    EXPECT_EQ(list_->chosenIds(), (QStringList{"a", "b", "c"}));
    all->click();
    EXPECT_EQ(modes.takeLast().at(0).toInt(), 1);
    EXPECT_TRUE(list_->chosenIds().isEmpty());
    EXPECT_FALSE(child<QPushButton>("pushButton_mulAdd")->isEnabled());

    child<QPushButton>("pushButton_mulChoice")->click();
    EXPECT_EQ(modes.takeLast().at(0).toInt(), 0);
    EXPECT_TRUE(child<QCheckBox>("checkBox_select")->isHidden());
}

TEST_F(DiagnoseList, AThumbnailsDeleteClosesFirstAndANestedCommandOnlyMovesTheCurrentId)
{
    list_->fromPreviewCommand(PREVIEW_OPEN, "a");
    page_.clear();
    list_->fromPreviewCommand(PREVIEW_DELETE, "a");
    // One delete command reaches the page as two, close and then delete, so the view is gone
    // before its thumbnail and image are.
    EXPECT_EQ(page_, (QStringList{"2:a", "3:a"}));
    EXPECT_EQ(shownNames(), (QStringList{"b", "c"}));
    Image gone;
    EXPECT_FALSE(patient_.GetImage("a", gone));

    // While the page handles a command, a nested one is not carried out.
    page_.clear();
    // This handler is connected after the fixture's, so b is already logged when it asks for c
    // from inside b's own command.
    QObject::connect(list_.get(), &DiagnoseInterfacePreview::interfacePreviewCommand, [this](PreviewSendCommand c) {
        if (c == PREVIEW_OPEN && list_->currentImageId() == "b")
            list_->fromPreviewCommand(PREVIEW_OPEN, "c");
    });
    list_->fromPreviewCommand(PREVIEW_OPEN, "b");
    EXPECT_EQ(page_, QStringList{"1:b"});
    EXPECT_EQ(list_->openedIds(), QStringList{"b"});
    // The nested command left its id behind although c was not opened, so the current id need not
    // be an opened image.
    EXPECT_EQ(list_->currentImageId(), "c");
    // False because b is open already; nothing is opened twice.
    EXPECT_FALSE(list_->openImageIfNotOpened(PREVIEW_OPEN, "b"));
}

TEST_F(DiagnoseList, BatchAddOpensOnlyClosedImagesWithProgress)
{
    list_->fromPreviewCommand(PREVIEW_OPEN, "a");
    child<QPushButton>("pushButton_mulChoice")->click();
    // a is already open and c is not: both are ticked, but the run has one image to open.
    tick("a");
    tick("c");
    EXPECT_TRUE(child<QPushButton>("pushButton_mulAdd")->isEnabled());
    QSignalSpy progress(list_.get(), &DiagnoseInterfacePreview::SendSetprogressBarValue);
    page_.clear();
    child<QPushButton>("pushButton_mulAdd")->click();
    ASSERT_TRUE(runEnded());
    EXPECT_EQ(page_, QStringList{"1:c"});
    EXPECT_EQ(list_->openedIds(), (QStringList{"a", "c"}));
    // Progress counts the images to be opened, not those ticked: one image gives 0 at the start
    // and 100 at the end.
    ASSERT_EQ(progress.count(), 2);
    EXPECT_EQ(progress.at(0).at(0).toInt(), 0);
    EXPECT_EQ(progress.at(1).at(0).toInt(), 100);
    EXPECT_FALSE(child<QPushButton>("pushButton_mulAdd")->isEnabled());
}

TEST_F(DiagnoseList, BatchDeleteRemovesWhatTheServerDeletedAndSaysWhatHappened)
{
    const QStringList ids = storeThree();
    child<QPushButton>("pushButton_mulChoice")->click();
    // The last image is ticked before the first, and the commands checked below follow that order.
    tick(ids.at(2));
    tick(ids.at(0));
    page_.clear();
    {
        // The answerer replies to the question for as long as this block lasts; the answer No must
        // leave both the page and the server untouched.
        BoxAnswerer no(BoxAnswerer::No);
        child<QPushButton>("pushButton_mulDelete")->click();
    }
    EXPECT_TRUE(page_.isEmpty());
    EXPECT_TRUE(received("/image/delete").isEmpty());
    {
        BoxAnswerer yes(BoxAnswerer::Yes);
        child<QPushButton>("pushButton_mulDelete")->click();
        EXPECT_EQ(yes.texts, QStringList{"Are you sure to delete ?"});
        // Waited for inside the block, so the answerer is still there for any question during the
        // run.
        ASSERT_TRUE(runEnded());
    }
    // Each image leaves the page (its view closed, then its thumbnail) once the server deleted it.
    EXPECT_EQ(page_, (QStringList{"2:" + ids.at(2), "5:" + ids.at(2), "2:" + ids.at(0), "5:" + ids.at(0)}));
    EXPECT_EQ(boxes_.takeLast(), "Tips: Delete Succeed ! ");
    EXPECT_EQ(shownNames(), QStringList{ids.at(1)});
    EXPECT_TRUE(list_->chosenIds().isEmpty());
    EXPECT_EQ(received("/image/delete").size(), 2);

    // The server refuses one: it stays and the box says so.
    child<QPushButton>("pushButton_mulChoice")->click();
    // Two presses switch the multiple choice over and back, so the mode is the same as before them
    // when the tick follows.
    child<QPushButton>("pushButton_mulChoice")->click();
    tick(ids.at(1));
    // The fault answers a single delete request with code 700; requests after it are handled
    // normally.
    fault({{"kind", "code"}, {"path", "/image/delete"}, {"code", 700}, {"times", 1}});
    {
        BoxAnswerer yes(BoxAnswerer::Yes);
        child<QPushButton>("pushButton_mulDelete")->click();
        ASSERT_TRUE(runEnded());
    }
    EXPECT_EQ(boxes_.takeLast(), "Tips: Failed to delete 1 images");
    EXPECT_EQ(shownNames(), QStringList{ids.at(1)});

    // Server down: the model's message and nothing sent.
    server_->stop();
    page_.clear();
    child<QPushButton>("pushButton_mulChoice")->click();
    child<QPushButton>("pushButton_mulChoice")->click();
    tick(ids.at(1));
    // Without a chosen image the run would have nothing to do, and the empty page_ below would
    // prove nothing.
    ASSERT_EQ(list_->chosenIds(), QStringList{ids.at(1)});
    {
        BoxAnswerer yes(BoxAnswerer::Yes);
        child<QPushButton>("pushButton_mulDelete")->click();
        ASSERT_TRUE(runEnded());
    }
    EXPECT_TRUE(page_.isEmpty());
    EXPECT_EQ(boxes_.takeLast(), "Tips: Server disconnected, deletion failed");
    EXPECT_EQ(shownNames(), QStringList{ids.at(1)});
}

TEST_F(DiagnoseList, BatchExportNumbersTheWrittenFilesAndCountsTheMissingOriginal)
{
    // The export asks the server about every image: they are its own. The second's original is
    // neither here nor to be had from the server.
    const QStringList ids = storeThree();
    for (int i = 0; i < 3; ++i) {
        Image image;
        ASSERT_TRUE(patient_.GetImage(ids.at(i), image));
        image.SetOriginalMat(i == 1 ? cv::Mat() : cv::Mat(40, 30, CV_16UC1, cv::Scalar(3000)));
        if (i == 1)
            image.originalImageUrl = "/files/gone.png";
        ASSERT_TRUE(patient_.UpdateImage(&image));
    }
    Image second;
    // A copy of the image without its original, kept so that the original can be put back before
    // the second export.
    ASSERT_TRUE(patient_.GetImage(ids.at(1), second));
    child<QPushButton>("pushButton_mulChoice")->click();
    for (const QString &id : ids)
        tick(id);
    page_.clear();
    QTemporaryDir out;
    // The folder does not exist yet; the export has to create it inside the temporary directory,
    // which is removed when the test ends.
    const QString folder = out.path() + "/Hua Li_20240101000000";
    // Called directly with what the export dialog would deliver: folder, file name stem and
    // format.
    list_->ReceiveExportChoice(folder, "img", "PNG");
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(page_.isEmpty()) << "the run fetches a missing original itself, without the page";
    EXPECT_TRUE(QFileInfo::exists(folder + "/img_0.png"));
    // Numbers are given to written files, so a failure leaves no gap. Image 0 becomes img_0, image
    // 1 fails as img_1, and image 2 then takes img_1. The box therefore names a file that does
    // exist, with another image in it; the time in brackets tells which image failed.
    EXPECT_TRUE(QFileInfo::exists(folder + "/img_1.png"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/img_2.png"));
    // The box names the image not written, the file it would have been and why.
    EXPECT_EQ(boxes_.takeLast(), "Tips: Failed to export 1 images\n"
                                 "img_1.png (2024-01-03 10:00:00): The original picture could not be loaded");
    // What is remembered is the directory that holds the export folder, not the folder itself.
    EXPECT_EQ(list_->selectedPath(), out.path());

    // With every original there: all written, numbering from 0 in a new folder.
    second.SetOriginalMat(cv::Mat(40, 30, CV_16UC1, cv::Scalar(3000)));
    ASSERT_TRUE(patient_.UpdateImage(&second));
    // No image is ticked again: unlike a delete, an export leaves the choice in place.
    list_->ReceiveExportChoice(out.path() + "/again", "img", "BMP");
    ASSERT_TRUE(runEnded());
    EXPECT_EQ(QDir(out.path() + "/again").entryList(QDir::Files),
              (QStringList{"img_0.bmp", "img_1.bmp", "img_2.bmp"}));
    EXPECT_EQ(boxes_.takeLast(), "Tips: Export successfully");
}

TEST_F(DiagnoseList, ChooserProposesThePatientsRangeAndSendsDaysInStoredForm)
{
    // The chooser shows days as dd/MM/yyyy but sends them as yyyy-MM-dd, the form in which image
    // times are stored; the test checks both.
    DiagnoseInterfacePreChoice *chooser = list_->filterChooser();
    QSignalSpy sent(chooser, &DiagnoseInterfacePreChoice::SendData);
    auto *start = chooser->findChild<QDateEdit *>("dateEditStart");
    auto *end = chooser->findChild<QDateEdit *>("dateEditEnd");

    Patient p;
    p.guid = "p3";
    p.newDate = "2024-03-05 10:00:00";
    // Today is read when the chooser is set; midnight may pass meanwhile.
    const QDate before = QDate::currentDate();
    chooser->setPatient(&p);
    const QDate after = QDate::currentDate();
    EXPECT_EQ(start->text(), "05/03/2024");
    EXPECT_TRUE(end->date() == before || end->date() == after) << end->date().toString().toStdString();
    // The signal is sent from the edit's own calendar without opening it. Qt creates that calendar
    // for an edit whose calendar popup is switched on, so the form has to keep that setting.
    emit start->calendarWidget()->clicked(start->date());
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.at(0).at(0).toString(), "2024-03-05");
    EXPECT_EQ(sent.at(0).at(1).toString(), end->date().toString("yyyy-MM-dd"));

    // The press on an edit couples the limits.
    chooser->ReceiveClickedStart();
    // Start can then not be moved past end, nor end before start.
    EXPECT_EQ(start->maximumDate(), end->date());
    EXPECT_EQ(end->minimumDate(), start->date());

    // Without a patient nothing is sent.
    Patient none;
    // A patient with an empty guid counts as no patient.
    chooser->setPatient(&none);
    emit end->calendarWidget()->clicked(end->date());
    EXPECT_EQ(sent.count(), 1);

    // The grade and source buttons send the stored values.
    chooser->findChild<QPushButton *>("pushButton_unacceptable")->click();
    chooser->findChild<QPushButton *>("pushButton_fileImport")->click();
    // One date range from above plus one signal for each of the two buttons.
    ASSERT_EQ(sent.count(), 3);
    EXPECT_EQ(sent.at(1).at(1).toString(), "UnAcceptable");
    EXPECT_EQ(sent.at(2).at(0).toString() + "|" + sent.at(2).at(1).toString(), "source|File Import");
    EXPECT_TRUE(chooser->findChild<QPushButton *>("pushButton_Kovo4K")->isHidden()) << "hidden under EN";

    chooser->showPage("date");
    EXPECT_EQ(chooser->findChild<QStackedWidget *>()->currentWidget()->objectName(), "page_date");
    // An unknown name keeps the page shown before.
    chooser->showPage("nothing");
    EXPECT_EQ(chooser->findChild<QStackedWidget *>()->currentWidget()->objectName(), "page_date");
}

TEST(DiagnoseChooserRange, RecordAndImagesWidenTheRange)
{
    // The day is fixed and passed in, so the expected ranges do not depend on when the test runs.
    const QDate today(2025, 6, 1);
    // The range starts as creation day to today and is widened by the images. In the first row
    // 2021-01-03 moves the start back, while 2024-02-01 lies inside and changes nothing; in the
    // second an image of 2026 moves the end past today. With no creation date, as in the last row,
    // the start comes from the image.
    const struct {
        const char *created;
        QStringList times;
        const char *start;
        const char *end;
    } cases[] = {
        {"2023-05-10 10:00:00", {"2021-01-03 09:00:00", "2024-02-01 08:00:00"}, "2021-01-03", "2025-06-01"},
        {"2023-05-10 10:00:00", {"2026-02-01 08:00:00"}, "2023-05-10", "2026-02-01"},
        // A creation date after today swaps the two first.
        {"2025-09-09 10:00:00", {}, "2025-06-01", "2025-09-09"},
        // An image without a readable time leaves the proposal alone.
        {"2023-05-10 10:00:00", {"", "garbage"}, "2023-05-10", "2025-06-01"},
        {"", {"2024-01-05 10:00:00"}, "2024-01-05", "2025-06-01"},
    };
    for (const auto &c : cases) {
        Patient p;
        p.guid = "g";
        p.newDate = c.created;
        // Numbers the images, so that each one in a row has an id of its own.
        int n = 0;
        for (const QString &t : c.times)
            p.AppendImage(imageOf(QString::number(n++), t));
        const auto range = DiagnoseInterfacePreChoice::proposedRange(p, today);
        EXPECT_EQ(range.first, c.start) << c.created;
        EXPECT_EQ(range.second, c.end) << c.created;
    }
}

TEST_F(DiagnoseList, ChooserHidesWhenAnotherWindowIsActivated)
{
    DiagnoseInterfacePreChoice *chooser = list_->filterChooser();
    // The second entry of the filter box opens the chooser on its date page; the slot is called
    // directly in place of a choice in the box.
    list_->on_comboBox_filter_currentIndexChanged(1);
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_EQ(chooser->findChild<QStackedWidget *>()->currentWidget()->objectName(), "page_date");
    // The chooser has to be the active window first, as it is the change to another window that
    // hides it.
    QApplication::setActiveWindow(chooser);
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    EXPECT_FALSE(chooser->isVisible());
}
