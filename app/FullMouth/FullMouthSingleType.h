#pragma once
// One tile of the full-mouth layout chooser: the layout's picture, plain or highlighted.
#include <QString>
#include <QWidget>

class QLabel;

class FullMouthSingleType : public QWidget
{
    Q_OBJECT

public:
    FullMouthSingleType(QString picture, QString name, QWidget *parent = nullptr);

    void switchPixmap();
    bool isChecked() const { return m_bChecked; }
    QString currentPicture() const;

signals:
    void SendClicked(QString name);
    void SendOpen(QString name);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QLabel *label_pixmap;
    QString m_qstrPicture;
    bool m_bChecked = true;
};
