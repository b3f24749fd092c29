#pragma once
// A page's "loading" look while its server answer is awaited on a worker: the turning picture over
// the page and the page's controls taking no input, so nothing typed is lost when the answer fills
// them.
#include <QLabel>
#include <QMovie>
#include <QWidget>

class LoadingCover
{
public:
    explicit LoadingCover(QWidget *page) : page_(page), label_(new QLabel(page))
    {
        label_->setObjectName(QStringLiteral("loadingLabel"));
        label_->setAlignment(Qt::AlignCenter);
        label_->setMovie(new QMovie(QStringLiteral(":/patient/images/patient/13.gif"), QByteArray(), label_));
        label_->hide();
    }

    void show(bool on)
    {
        for (QWidget *w : page_->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (w != label_)
                w->setEnabled(!on);
        if (on) {
            label_->setGeometry(page_->rect());
            label_->raise();
            label_->show();
            label_->movie()->start();
        } else {
            label_->movie()->stop();
            label_->hide();
        }
    }

private:
    QWidget *page_;
    QLabel *label_;
};
