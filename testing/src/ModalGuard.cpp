#include "quillon/testing/ModalGuard.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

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
            return;
        }
        ADD_FAILURE() << "a modal window that the test does not answer: "
                      << modal->metaObject()->className() << " \"" << modal->windowTitle().toStdString() << "\"";
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        if (modal->isVisible())
            modal->close();
        if (modal->isVisible())
            modal->hide();
    }

    QTimer check_;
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
