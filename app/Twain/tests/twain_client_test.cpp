// The TWAIN client against the simulated manager: loading, source lists, acquisition with its
// transfer rules, the faults a source can show and closing.
#include <QSignalSpy>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>

#include "TwainStandin.h"
#include "Twain/QTwain.h"
#include "quillon/testing/TestSupport.h"
#include "twain_test_support.h"

using namespace std::chrono_literals;
using quillon::testing::waitUntil;

namespace {

// The name is a fixed-size field; bounding the length by the field keeps the read inside it even
// when no terminator is found.
QString productName(const TW_IDENTITY &id)
{
    return QString::fromLatin1(id.ProductName, static_cast<int>(qstrnlen(id.ProductName, sizeof id.ProductName)));
}

// Member order matters: the spies are connected before the constructor body opens the manager, and
// on destruction they go first, then the client, which closes the manager while its window still
// exists.
struct Client
{
    QWidget window;
    QTwain twain;
    QSignalSpy pictures {&twain, &QTwain::dibAcquired};
    QSignalSpy sources {&twain, &QTwain::ScanSources};
    QSignalSpy failures {&twain, &QTwain::transferFailed};
    QSignalSpy depths {&twain, &QTwain::depthNotTaken};
    // The widget is handed over here and not to the QTwain constructor, because there only the
    // base openManager would run and the manager would not be loaded.
    Client() { twain.setParentWidget(&window); }
};

}  // namespace

TEST(TwainClient, WithoutTheManagerTheClientIsInvalid)
{
    TwainStandinFolder folder(false);
    Client c;
    EXPECT_FALSE(c.twain.isValid());
    EXPECT_FALSE(c.twain.openManager());
    EXPECT_FALSE(c.twain.acquire());
    EXPECT_FALSE(c.twain.listSources());
    // The list is announced even when there is no manager, so a receiver hears exactly one empty
    // list and need not wait.
    ASSERT_EQ(c.sources.count(), 1);
    EXPECT_TRUE(c.sources.at(0).at(0).value<QVector<TW_IDENTITY>>().isEmpty());
}

TEST(TwainClient, NothingIsSentBeforeTheManagerIsOpened)
{
    TwainStandinFolder folder;
    // No widget is set, so initTwain is not called; acquire stops at openSource, and the message
    // finds no enabled source.
    QTwain twain;
    EXPECT_FALSE(twain.acquire());
    EXPECT_FALSE(twain.processMessage(TwainWindowMessage {}));
    EXPECT_FALSE(twain.isValid());
    EXPECT_EQ(folder.log(), QString());
}

TEST(TwainClient, ListsTheSourcesInOrderAndSelectsByIndex)
{
    TwainStandinFolder folder;
    Client c;
    ASSERT_TRUE(c.twain.isValid());
    EXPECT_TRUE(c.twain.listSources());
    ASSERT_EQ(c.sources.count(), 1);
    const auto list = c.sources.at(0).at(0).value<QVector<TW_IDENTITY>>();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(productName(list[0]), "Simulated Scanner A");
    EXPECT_EQ(productName(list[1]), "Simulated Scanner B");

    // With two sources the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_FALSE(c.twain.selectSource(2));
    EXPECT_FALSE(c.twain.selectSource(-1));
    EXPECT_TRUE(c.twain.selectSource(1));
    EXPECT_FALSE(c.twain.selectSource(5)) << "an index outside the list keeps the selection";
    // No source is open yet, so acquire opens the selected one itself before it sets the count of
    // -1, which asks for as many images as the source has.
    EXPECT_TRUE(c.twain.acquire());
    EXPECT_TRUE(folder.log().contains("CONTROL IDENTITY OPENDS Simulated Scanner B -> 0")) << folder.log().toStdString();
    EXPECT_TRUE(folder.log().contains("CONTROL CAPABILITY SET XFERCOUNT INT16 -1 -> 0"));
    EXPECT_TRUE(c.twain.sourceEnabled());
}

TEST(TwainClient, WithoutSourcesNothingCanBeAcquired)
{
    TwainStandinFolder folder;
    folder.control("sources", "");
    Client c;
    EXPECT_FALSE(c.twain.listSources());
    ASSERT_EQ(c.sources.count(), 1);
    EXPECT_TRUE(c.sources.at(0).at(0).value<QVector<TW_IDENTITY>>().isEmpty());
    // acquire returns as soon as openSource fails, before the count is set or the source enabled,
    // hence no ENABLEDS in the log.
    EXPECT_FALSE(c.twain.acquire());
    EXPECT_FALSE(c.twain.sourceOpen());
    EXPECT_FALSE(folder.log().contains("ENABLEDS"));
}

// Every image a transfer-ready notice announces is taken, one transfer after the other, each
// the pixels of the source's picture in a 32-bit pixmap.
TEST(TwainClient, EveryPendingImageIsTakenInEveryDepth)
{
    // The images are per notice, so pictures is images times notices: two notices of two images
    // give 4.
    struct Case {
        int depth;
        const char *images;
        const char *notices;
        int pictures;
    } cases[] = {{1, "3", "1", 3}, {4, "2", "2", 4}, {8, "3", "1", 3}, {24, "2", "2", 4}};
    for (const Case &t : cases) {
        SCOPED_TRACE(t.depth);
        TwainStandinFolder folder;
        folder.control("depth", std::to_string(t.depth).c_str());
        folder.control("images", t.images);
        folder.control("notices", t.notices);
        Client c;
        ASSERT_TRUE(c.twain.listSources());
        ASSERT_TRUE(c.twain.acquire());
        ASSERT_TRUE(waitUntil([&] { return c.pictures.count() >= t.pictures; }, 10s));
        for (int n = 0; n < t.pictures; ++n) {
            const QImage image = c.pictures.at(n).at(0).value<QPixmap>().toImage();
            // A width of 37 leaves padding in rows of every depth tested: 8 bytes for 37 bits, 20
            // for 148 bits, 40 for 37 bytes and 112 for 111 bytes. A wrong stride would therefore
            // shift the later rows.
            ASSERT_EQ(image.size(), QSize(37, 5)) << n;
            EXPECT_EQ(image.format(), QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    ASSERT_EQ(image.pixel(x, y) & 0xffffffu, twainstandin::pixel(t.depth, x, y)) << n << ":" << x << "," << y;
        }
        const QString log = folder.log();
        EXPECT_EQ(log.count("IMAGE IMAGENATIVEXFER GET ok -> 6"), t.pictures);
        EXPECT_FALSE(log.contains("RESET")) << "nothing pending is thrown away: " << log.toStdString();
        // Ending the first of three transfers reports 2 still pending, and the next image's info
        // must be asked for straight after it.
        const int last = std::atoi(t.images) - 1;
        EXPECT_TRUE(log.contains(QString("CONTROL PENDINGXFERS ENDXFER %1 -> 0\nIMAGE IMAGEINFO GET -> 0\n").arg(last)))
            << log.toStdString();
        // The wait above ends as soon as enough pictures have come; settling before the exact
        // count catches a surplus one.
        quillon::testing::settle(200);
        EXPECT_EQ(c.pictures.count(), t.pictures);
        EXPECT_EQ(c.failures.count(), 0);
        EXPECT_TRUE(c.twain.sourceEnabled()) << "the source stays enabled until it asks to close";
    }
}

// A picture of a depth not taken is named by its depth; one cut short arrives empty. Either
// transfer itself was done and is ended.
TEST(TwainClient, PicturesThatCannotBeConvertedAreToldByDepthOrArriveEmpty)
{
    // Each case sets a single control, key to value, and leaves the others at their defaults.
    const struct {
        const char *key, *value;
        int depth;  // told as not taken, or 0: an empty picture
    } cases[] = {{"depth", "16", 16}, {"transfer", "truncate", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        TwainStandinFolder folder;
        folder.control(c.key, c.value);
        Client client;
        ASSERT_TRUE(client.twain.listSources());
        ASSERT_TRUE(client.twain.acquire());
        // CopyImage emits either dibAcquired or depthNotTaken for a picture, so waiting on the sum
        // serves both cases.
        ASSERT_TRUE(waitUntil([&] { return client.pictures.count() + client.depths.count() > 0; }, 10s));
        if (c.depth) {
            ASSERT_EQ(client.depths.count(), 1);
            EXPECT_EQ(client.depths.at(0).at(0).toInt(), c.depth);
            EXPECT_EQ(client.pictures.count(), 0);
        } else {
            EXPECT_EQ(client.depths.count(), 0);
            // The header of the cut block still names a depth that is taken, so the conversion's
            // failure is passed on as a null pixmap and not as a depth.
            EXPECT_TRUE(client.pictures.at(0).at(0).value<QPixmap>().isNull());
        }
        EXPECT_EQ(client.failures.count(), 0) << "the transfer itself was done";
        EXPECT_TRUE(waitUntil([&] { return folder.log().contains("PENDINGXFERS ENDXFER"); }, 10s))
            << "the transfer is ended";
    }
}

// A failed transfer cancels the pending ones; a cancelled one is ended and the next pending one
// taken. Each is told, with whether the source cancelled it.
TEST(TwainClient, FailedAndCancelledTransfersGiveNoPictureAndAreTold)
{
    struct Case {
        const char *mode;
        const char *afterwards;  // what the client sends after the transfer
        QList<bool> told;
    };
    // Two images are pending, yet only one transfer is tried: the failure resets the rest to 0, so
    // one failure is told, with false.
    const Case cases[] = {{"fail", "IMAGE IMAGENATIVEXFER GET fail -> 1\nCONTROL PENDINGXFERS RESET 0 -> 0\n", {false}},
                          {"cancel",
                           "IMAGE IMAGENATIVEXFER GET cancel -> 3\nCONTROL PENDINGXFERS ENDXFER 1 -> 0\n"
                           "IMAGE IMAGEINFO GET -> 0\nIMAGE IMAGENATIVEXFER GET cancel -> 3\n"
                           "CONTROL PENDINGXFERS ENDXFER 0 -> 0\n",
                           {true, true}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        TwainStandinFolder folder;
        folder.control("transfer", c.mode);
        folder.control("images", "2");
        Client client;
        ASSERT_TRUE(client.twain.listSources());
        ASSERT_TRUE(client.twain.acquire());
        // The expected text is one unbroken run of log lines, so a further call logged between
        // them would fail the test too.
        ASSERT_TRUE(waitUntil([&] { return folder.log().contains(c.afterwards); }, 10s)) << folder.log().toStdString();
        EXPECT_EQ(client.pictures.count(), 0);
        QList<bool> told;
        for (const QList<QVariant> &args : client.failures)
            told << args.at(0).toBool();
        // Comparing the lists checks the number of notices as well as their values.
        EXPECT_EQ(told, c.told);
    }
}

TEST(TwainClient, RefusedEnableIsAFailedAcquisition)
{
    TwainStandinFolder folder;
    folder.control("enable", "refuse");
    Client c;
    ASSERT_TRUE(c.twain.listSources());
    EXPECT_FALSE(c.twain.acquire());
    EXPECT_FALSE(c.twain.sourceEnabled());
    EXPECT_TRUE(c.twain.modalUI());
    // After the refused enable, acquire only stops the event timer and sends nothing more, so the
    // code and status of that refusal can still be read here.
    EXPECT_EQ(c.twain.returnCode(), TWRC_FAILURE);
    EXPECT_EQ(c.twain.status().ConditionCode, TWCC_OPERATIONERROR);
    // The event timer ticks every 50 ms; the pause gives one left running by mistake the time to
    // show itself in the log.
    quillon::testing::settle(200);
    EXPECT_FALSE(folder.log().contains("PROCESSEVENT")) << "a source that is not enabled gets no messages";
}

TEST(TwainClient, CheckStatusOnTheCountSetsTheReportedCountBack)
{
    TwainStandinFolder folder;
    folder.control("checkstatus", "7");
    Client c;
    ASSERT_TRUE(c.twain.listSources());
    ASSERT_TRUE(c.twain.acquire());
    // The source answers the requested -1 with check status (2), so the client reads back the
    // count it settled on and sets that, 7, this time as an unsigned value. The acquisition then
    // goes on as a success.
    EXPECT_TRUE(folder.log().contains("CONTROL CAPABILITY SET XFERCOUNT INT16 -1 -> 2\n"
                                      "CONTROL CAPABILITY GET -> 0\n"
                                      "CONTROL CAPABILITY SET XFERCOUNT UINT16 7 -> 0\n"))
        << folder.log().toStdString();
    // The count kept is the one the source reported, not the -1 that was asked for.
    EXPECT_EQ(c.twain.imageCount(), 7);
    EXPECT_TRUE(c.twain.sourceEnabled());
}

TEST(TwainClient, ACloseRequestClosesTheSource)
{
    TwainStandinFolder folder;
    folder.control("closerequest", "1");
    {
        // The client lives in an inner scope so that its destructor has run, and logged the
        // manager's closing, while the folder can still be read.
        Client c;
        ASSERT_TRUE(c.twain.listSources());
        ASSERT_TRUE(c.twain.acquire());
        // Nothing here closes the source: the request is picked up by the client's own event timer
        // during the wait.
        ASSERT_TRUE(waitUntil([&] { return !c.twain.sourceOpen(); }, 10s));
        EXPECT_EQ(c.pictures.count(), 1);
        EXPECT_FALSE(c.twain.sourceEnabled());
        // The source has to be disabled before it is closed, so the order of these lines counts.
        EXPECT_TRUE(folder.log().contains("CONTROL EVENT PROCESSEVENT CLOSEDSREQ -> 4\n"
                                          "CONTROL USERINTERFACE DISABLEDS -> 0\n"
                                          "CONTROL IDENTITY CLOSEDS -> 0\n"))
            << folder.log().toStdString();
        // Taken after the source has closed, this number must stay the same; each further message
        // to the source would add a line.
        const int lines = folder.log().count('\n');
        quillon::testing::settle(200);
        EXPECT_EQ(folder.log().count('\n'), lines) << "a closed source gets no more messages";
        // isValid asks only whether the library is loaded, so closing a source does not change it
        // and another acquisition stays possible.
        EXPECT_TRUE(c.twain.isValid());
    }
    EXPECT_TRUE(folder.log().endsWith("CONTROL PARENT CLOSEDSM -> 0\n")) << "the manager closes with the client";
}

// The source stays enabled after an acquisition until it asks to close. Every later acquisition,
// after a picture, a failed or a cancelled transfer or none yet, takes the source back (the
// pending transfers reset first) and sets its image count again, and its picture comes as the
// first one's did.
TEST(TwainClient, EveryAcquisitionAfterTheFirstWorksAsTheFirst)
{
    // The rows differ in what the first acquisition leaves behind; the two acquisitions that
    // follow must not depend on it.
    struct Case {
        const char *first;  // the first acquisition's transfer, or "none" for no notice
        int pictures;       // pictures of the first acquisition
    };
    const Case cases[] = {{"ok", 1}, {"fail", 0}, {"cancel", 0}, {"none", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        TwainStandinFolder folder;
        // Without a notice there is no transfer to wait for, so this case skips the wait below and
        // only settles.
        if (QByteArray(c.first) == "none")
            folder.control("notices", "0");
        else
            folder.control("transfer", c.first);
        Client client;
        ASSERT_TRUE(client.twain.listSources());
        ASSERT_TRUE(client.twain.acquire());
        if (QByteArray(c.first) != "none") {
            ASSERT_TRUE(waitUntil([&] { return folder.log().contains("IMAGE IMAGENATIVEXFER GET " + QString(c.first)); }, 10s));
        }
        quillon::testing::settle(100);
        EXPECT_EQ(client.pictures.count(), c.pictures);
        ASSERT_TRUE(client.twain.sourceEnabled());

        // The first round follows whatever the case left; the second always follows a normal
        // picture, so taking the source back is tried twice in a row.
        for (int again = 0; again < 2; ++again) {
            SCOPED_TRACE(again);
            // The controls change while the client and its open source live on, so the acquisition
            // below works on the same connection as the first one.
            folder.control("transfer", "ok");
            folder.control("notices", "1");
            const int before = client.pictures.count();
            // Remembering the log's length lets the check below look only at what this acquisition
            // sent.
            const int logged = folder.log().size();
            ASSERT_TRUE(client.twain.acquire()) << folder.log().toStdString();
            // The earlier transfers are already ended or reset, so no RESET comes first, and the
            // source is still open, so there is no OPENDS. Disabling must precede the count, which
            // can be set only on a source that is not enabled.
            EXPECT_TRUE(folder.log().mid(logged).startsWith("CONTROL USERINTERFACE DISABLEDS -> 0\n"
                                                            "CONTROL CAPABILITY SET XFERCOUNT INT16 -1 -> 0\n"
                                                            "CONTROL USERINTERFACE ENABLEDS -> 0\n"))
                << folder.log().mid(logged).toStdString();
            ASSERT_TRUE(waitUntil([&] { return client.pictures.count() == before + 1; }, 10s));
            const QPixmap picture = client.pictures.last().at(0).value<QPixmap>();
            EXPECT_EQ(picture.size(), QSize(37, 5));
            // No case sets the depth, so the expected pixel is that of the 24-bit picture.
            EXPECT_EQ(picture.toImage().pixel(3, 2) & 0xffffff, twainstandin::pixel(24, 3, 2));
        }
    }
}
