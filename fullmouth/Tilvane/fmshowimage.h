#pragma once
// One image slot of a full-mouth layout: a title line with the "D" (delete) and
// "G" (load) buttons above a large button that shows the slot's picture.
#include "tilvane_global.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

namespace Ui {
class FMShowImage;
}

class TILVANE_EXPORT FMShowImage : public QWidget {
    Q_OBJECT

public:
    explicit FMShowImage(QWidget *parent = nullptr);
    ~FMShowImage() override;

    void setLocation(QString location);
    void showImage(QImage image);
    void addImage(QImage image);
    void check();
    void cancelCheck();
    void setSize(int width, int height);
    // A word in place of the picture (the picture is taken away); an empty text takes the word
    // away. A new picture or "D" takes it away too.
    void setNote(QString note);
    QString note() const;
    // Drawn as the layout's stored picture shows a slot: without the selection colour and the
    // word (for the grab of the layout), and with its picture at its size now, also within the
    // delay after a resize; false draws the slot as it is again.
    void setPlain(bool plain);

signals:
    void sig_fm1Double(QString objName);
    void sig_fm1Click(QString objName);
    void sig_fm1ImgDelete(QString objName);
    void sig_fm1ImgLoadImg(QString objName);

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void slot_timerout();
    void slot_timeroutResize();
    void slot_receiveImage(QString imageId);
    void on_pushButton_showimage_clicked();
    void on_pushButton_images_clicked();
    void on_pushButton_delete_clicked();

private:
    void applyLook(bool selected);
    void render(const QImage &image, int w, int h);
    void renderPending();

    Ui::FMShowImage *ui;
    QTimer *m_clickTimer;
    QTimer *m_resizeTimer;
    int m_clickCount = 0;
    QList<QImage> m_images;
    bool m_selected = false;
    bool m_renderPending = false;
    // Index in m_images of the picture on the button; -1 when the button is empty
    // (nothing shown yet, or cleared with "D"). A resize redraws this picture.
    int m_shownIndex = -1;
    QLabel *m_note;  // over the image button, made at construction, hidden without a word
    bool m_plain = false;
};
