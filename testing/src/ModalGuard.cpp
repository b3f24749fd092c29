#include "quillon/testing/ModalGuard.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "quillon/testing/ModalAnswer.h"
#include "quillon/testing/TestSupport.h"

namespace quillon::testing {
namespace {

bool guardOn = false;
bool expected = false;

class Guard : public QObject, public ::testing::EmptyTestEventListener {
public:
    Guard()
    {
        check_.setInterval(100);
        QObject::connect(&check_, &QTimer::timeout, this, [this] { look(); });
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A modal run shows its window first: the check runs only while one is up.
        if (event->type() == QEvent::Show && guardOn && !expected && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            if (w->isWindow() && w->isModal() && !check_.isActive())
                check_.start();
        }
        return false;
    }

    void OnTestStart(const ::testing::TestInfo &) override { expected = false; }
    void OnTestEnd(const ::testing::TestInfo &) override { expected = false; }

private:
    void look()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !guardOn || expected) {
            check_.stop();
            seen_ = nullptr;
            return;
        }
        // A test may drive a modal window it showed itself; one that stays up past the bound is
        // one nobody answers (a modal run the test waits in).
        if (modal != seen_) {
            seen_ = modal;
            since_.start();
            return;
        }
        if (since_.elapsed() < scaledMs(UnansweredMs))
            return;
        seen_ = nullptr;
        ADD_FAILURE() << "a modal window that the test does not answer: "
                      << modal->metaObject()->className() << " \"" << modal->windowTitle().toStdString() << "\"";
        modalanswer::closeModal(modal);
    }

    static constexpr int UnansweredMs = 5000;
    QTimer check_;
    QPointer<QWidget> seen_;
    QElapsedTimer since_;
};

}  // namespace

void expectModals() { expected = true; }

bool modalsGuarded() { return guardOn && !expected; }

void installModalGuard()
{
    guardOn = qEnvironmentVariable("QUILLON_TEST_MODAL_GUARD") == QLatin1String("1");
    if (!guardOn)
        return;
    auto *guard = new Guard;  // the listener list owns it
    qApp->installEventFilter(guard);
    ::testing::UnitTest::GetInstance()->listeners().Append(guard);
}

}  // namespace quillon::testing
