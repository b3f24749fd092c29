#pragma once
// Modal waiting dialog: posts the film at once and closes with the result lists.
#include <QDialog>
#include <QList>
#include <QPainterPath>
#include <QPushButton>
#include <QStringList>
#include <memory>

#include "ImageAiResolver.h"

class QLabel;

namespace Ui {
class FlashingDialog;
}

class OkButton : public QPushButton
{
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

class FlashingDialog : public QDialog
{
    Q_OBJECT
public:
    FlashingDialog(QWidget *parent, const QString &imagePath);
    ~FlashingDialog() override;

    QList<int> positions;
    QList<int> classes;
    QList<FindingOutline> outlines;
    QStringList names;

    // The dialog stays open once the analysis has come, with resolved() emitted, until accepted;
    // it cannot be rejected then.
    void keepOpenWhenResolved() { m_keepOpen = true; }
    bool hasResolved() const { return m_resolved; }

    QLabel *textLabel() const;
    QLabel *animationLabel() const;
    OkButton *okButton() const;

public slots:
    void onResolved(ImgDetections detection, QList<FindingOutline> outlines);
    void onResolveError(QNetworkReply::NetworkError error);
    void onFilmRefused();

    void done(int result) override;

signals:
    void resolved();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The error state: no animation, the text, the OK button.
    void showError(const QString &text);

    ImageAiResolver *m_resolver;
    bool m_keepOpen = false;
    bool m_resolved = false;
    std::unique_ptr<Ui::FlashingDialog> m_ui;
};
