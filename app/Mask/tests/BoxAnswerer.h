#pragma once
// Answers the program's message boxes (CustomizeQMessageBox) that become the active modal window, and notes what
// they said. A plain QMessageBox shown meanwhile is noted as a fault, closed so the flow goes on, and fails the
// test when the answerer goes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "Mask/CustomizeQMessageBox.h"

class BoxAnswerer : public QObject {
public:
    enum Answer { Yes, No, Escape, Close };  // Close: the box's own close button

    explicit BoxAnswerer(Answer answer = Yes) : answer_(answer)
    {
        qApp->installEventFilter(this);
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    ~BoxAnswerer() override
    {
        qApp->removeEventFilter(this);
        EXPECT_TRUE(plainBoxes.isEmpty()) << "plain message boxes shown: " << plainBoxes.join(" | ").toStdString();
    }
    void setAnswer(Answer answer) { answer_ = answer; }
    QStringList texts;
    QStringList titles;
    QStringList buttons;  // the texts of the shown buttons of each box, joined by "|"
    QStringList plainBoxes;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *plain = qobject_cast<QMessageBox *>(watched)) {
                plainBoxes << plain->windowTitle() + ": " + plain->text();
                QTimer::singleShot(0, plain, &QMessageBox::reject);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void poll()
    {
        auto *box = qobject_cast<CustomizeQMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        auto *text = box->findChild<QLabel *>("label_text");
        texts << (text ? text->text() : QString());
        titles << box->windowTitle();
        auto *yes = box->findChild<QPushButton *>("pushButton_yes");
        auto *no = box->findChild<QPushButton *>("pushButton_no");
        QStringList shown;
        for (QPushButton *b : {yes, no})
            if (b && b->isVisible())
                shown << b->text();
        buttons << shown.join("|");
        if (answer_ == Escape) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(box, &press);
            return;
        }
        if (answer_ == Close) {
            if (auto *close = box->findChild<QPushButton *>("pushButton_close"))
                close->click();
            return;
        }
        // A notice has only its confirm button.
        QPushButton *chosen = answer_ == No && no && no->isVisible() ? no : yes;
        if (chosen)
            chosen->click();
    }
    Answer answer_;
    QTimer timer_;
};
