// The download programs' progress window against ObjectStoreStandin sending a byte a second.
#include "FetchWindow.h"
#include "ObjectStoreServer.h"
#include "ossDownload.h"

#include <gtest/gtest.h>
#include <quillon/testing/TestSupport.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <mutex>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The window's button, Escape and closing the window each end the download at once:
// the thread reports the cancel, the window goes, and the folder keeps its old package and files.
TEST(FetchWindowCancel, EndsACrawlingDownloadAndKeepsTheOldFiles)
{
    ObjectStoreServer server;
    server.putObject("bucket", "zip/PF0001.zip", 4000);
    ASSERT_TRUE(server.start({"trickle=1"}));
    ossDownload::setCredentials(ObjectStoreServer::KeyId, ObjectStoreServer::Secret);
    ossDownload::setRetryPauseMs(1);
    enum class Way { Button, Escape, Close };
    for (const Way way : {Way::Button, Way::Escape, Way::Close}) {
        SCOPED_TRACE(int(way));
        QTemporaryDir folder;
        QFile old(folder.path() + "/PF0001.zip");
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the old package");
        old.close();
        FetchWindow window;
        std::mutex mutex;
        QList<int> ends;
        QObject::connect(window.download(), &ossDownload::ossInformationInt, window.download(), [&](int type) {
            std::lock_guard<std::mutex> lock(mutex);
            ends << type;
        }, Qt::DirectConnection);
        bool progressed = false;
        QObject::connect(window.download(), &ossDownload::ossDownloadCallback, &window,
                         [&progressed] { progressed = true; });
        window.download()->setDownloadInfo(server.address().toStdString(), "bucket", "zip/PF0001.zip",
                                           (folder.path() + "/PF0001.zip").toStdString(), folder.path().toStdString());
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        window.download()->start();
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return progressed; }, std::chrono::milliseconds(20000)))
            << "the first byte did not come";
        EXPECT_TRUE(window.cancelButton()->isVisible());
        EXPECT_TRUE(quillon::testing::waitUntil([&] { return window.progressBar()->text() == "0% (0 of 3 KB)"; },
                                                std::chrono::milliseconds(5000)))
            << "the bar shows the bytes: " << window.progressBar()->text().toStdString();

        QElapsedTimer clock;
        clock.start();
        if (way == Way::Button)
            window.cancelButton()->click();
        else if (way == Way::Escape)
            QTest::keyClick(&window, Qt::Key_Escape);
        else
            window.close();
        // The cancel is looked at every 100 ms; the bound leaves room for a loaded machine and is
        // still far below the crawl's 4,000 s.
        EXPECT_TRUE(window.download()->wait(quillon::testing::scaledMs(10000)));
        EXPECT_LT(clock.elapsed(), quillon::testing::scaledMs(10000));
        EXPECT_FALSE(window.isVisible());
        {
            std::lock_guard<std::mutex> lock(mutex);
            EXPECT_EQ(ends, QList<int>{-3});
        }
        EXPECT_EQ(readFile(folder.path() + "/PF0001.zip"), "the old package");
    }
}

}  // namespace
