// A test's answer to a modal window the program runs: given once the window is up, never on time.
#pragma once
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

#include "quillon/testing/TestSupport.h"

namespace quillon::testing {

namespace modalanswer {

inline void closeModal(QWidget *modal)
{
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->reject();
    if (modal->isVisible())
        modal->close();
    if (modal->isVisible())
        modal->hide();
}

// One answer: waits for its window, acts, and sees the window go.
class Answer : public QObject {
public:
    Answer(std::function<bool(QWidget *)> found, std::function<void(QWidget *)> act, const char *what, int boundMs)
        : found_(std::move(found)), act_(std::move(act)), what_(what), boundMs_(scaledMs(boundMs)), bound_(boundMs_)
    {
        all().append(this);
        poll_.setInterval(10);
        QObject::connect(&poll_, &QTimer::timeout, this, [this] { look(); });
        poll_.start();
    }
    ~Answer() override { all().removeOne(this); }

    static QList<Answer *> &all()
    {
        static QList<Answer *> answers;
        return answers;
    }
    void end()
    {
        poll_.stop();
        deleteLater();
    }

private:
    void look()
    {
        if (acted_) {
            if (!window_ || !window_->isVisible())
                return end();
            if (!bound_.hasExpired())
                return;
            ADD_FAILURE() << what_ << " \"" << window_->windowTitle().toStdString() << "\" was still up " << boundMs_
                          << " ms after the test answered it";
            closeModal(window_);
            return end();
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible() && found_(modal)) {
            if (late_) {
                closeModal(modal);
                return end();
            }
            acted_ = true;
            window_ = modal;
            act_(modal);
            bound_.setRemainingTime(boundMs_);
            return;
        }
        if (!late_ && bound_.hasExpired()) {
            late_ = true;
            ADD_FAILURE() << "no " << what_ << " that the test answers came within " << boundMs_ << " ms";
        }
    }

    std::function<bool(QWidget *)> found_;
    std::function<void(QWidget *)> act_;
    const char *what_;
    int boundMs_;
    QDeadlineTimer bound_;
    QTimer poll_;
    QPointer<QWidget> window_;
    bool acted_ = false;
    bool late_ = false;
};

// Ends the answers a test left waiting when it ends.
class AnswersEnd : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        for (Answer *a : Answer::all())
            a->end();
        Answer::all().clear();
    }
};

}  // namespace modalanswer

// Acts on the next modal window that found() accepts, once it is the shown active modal window.
// A window that has not come within scaledMs(boundMs), or that is still up that long after act,
// fails the running test and is rejected, so its modal run returns; one coming after the bound
// is rejected too. The watch ends with the running test.
inline void answerModal(std::function<bool(QWidget *)> found, std::function<void(QWidget *)> act, const char *what,
                        int boundMs = 30000)
{
    static const bool listening = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new modalanswer::AnswersEnd);
        return true;
    }();
    (void)listening;
    new modalanswer::Answer(std::move(found), std::move(act), what, boundMs);
}

// The same for the next modal window of class T, once it takes input.
template <class T>
void answerModal(std::function<void(T *)> act, int boundMs = 30000)
{
    answerModal(
        [](QWidget *w) {
            auto *d = qobject_cast<T *>(w);
            return d && takesInput(d, 0);
        },
        [act](QWidget *w) { act(static_cast<T *>(w)); }, T::staticMetaObject.className(), boundMs);
}

}  // namespace quillon::testing
