// The test program's guard against modal windows that no test answers.
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <quillon/testing/ModalAnswer.h>
#include <quillon/testing/ModalGuard.h>
#include <quillon/testing/TestSupport.h>

namespace {
qint64 tookMs = -1;

void runUnanswered(QDialog *dialog)
{
    QElapsedTimer took;
    took.start();
    dialog->exec();
    tookMs = took.elapsed();
}
}  // namespace

// An unanswered modal run fails the test soon, naming the window's class and title, and returns.
TEST(ModalGuard, AnUnansweredModalFailsTheTestWithItsClassAndTitle)
{
    ASSERT_TRUE(quillon::testing::modalsGuarded());
    struct Case {
        const char *name;
        QDialog *(*make)();
        const char *named;
    };
    const Case cases[] = {
        {"dialog",
         [] {
             auto *d = new QDialog;
             d->setWindowTitle("Nobody answers this");
             return d;
         },
         "QDialog \"Nobody answers this\""},
        {"message box",
         []() -> QDialog * { return new QMessageBox(QMessageBox::Warning, "Left open", "No one is there"); },
         "QMessageBox \"Left open\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDialog *dialog = c.make();
        tookMs = -1;
        EXPECT_NONFATAL_FAILURE(runUnanswered(dialog), c.named);
        EXPECT_GE(tookMs, 0);
        EXPECT_LT(tookMs, quillon::testing::scaledMs(5000 + 3000));
        delete dialog;
    }
}

// A test that answers its modal windows itself is not interrupted, however late it answers.
TEST(ModalGuard, ModalsTheTestAnswersAreLeftAlone)
{
    quillon::testing::expectModals();
    EXPECT_FALSE(quillon::testing::modalsGuarded());
    QDialog dialog;
    dialog.setWindowTitle("Answered late");
    QTimer::singleShot(400, &dialog, &QDialog::accept);
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
}


// A modal window the test shows and drives itself, up for a while, is no unanswered modal run.
TEST(ModalGuard, AModalTheTestShowsAndDrivesItselfIsLeftAlone)
{
    ASSERT_TRUE(quillon::testing::modalsGuarded());
    QDialog dialog;
    dialog.setWindowTitle("Driven by the test");
    dialog.setModal(true);
    dialog.show();
    QElapsedTimer up;
    up.start();
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return up.elapsed() > 1500; }, std::chrono::seconds(10)));
    EXPECT_TRUE(dialog.isVisible());
    dialog.accept();
}

// A test's answer to a modal window: a window left up after the answer, or one coming past the bound,
// fails the test and is rejected, so its modal run returns.
TEST(ModalAnswer, AWindowLeftUpOrComingLateFailsTheTestAndIsRejected)
{
    quillon::testing::expectModals();
    const struct {
        const char *name;
        int showAfterMs;
        bool answers;
        const char *failure;
        int result;
    } cases[] = {
        {"answered", 0, true, nullptr, QDialog::Accepted},
        {"left up", 0, false, "was still up", QDialog::Rejected},
        {"late", 2500, true, "came within", QDialog::Rejected},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDialog dialog;
        dialog.setWindowTitle(c.name);
        int result = -1;
        const auto run = [&] {
            const bool answers = c.answers;
            quillon::testing::answerModal<QDialog>(
                [answers](QDialog *d) {
                    if (answers)
                        d->accept();
                },
                1000);
            QEventLoop wait;
            QTimer::singleShot(quillon::testing::scaledMs(c.showAfterMs), [&] {
                result = dialog.exec();
                wait.quit();
            });
            wait.exec();
        };
        if (c.failure)
            EXPECT_NONFATAL_FAILURE(run(), c.failure);
        else
            run();
        EXPECT_EQ(result, c.result);
    }
}
