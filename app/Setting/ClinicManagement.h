#pragma once
// The practice's data and logo, loaded from the data server and sent back when the page is left
// with something changed. Both go on a worker; the form waits under its cover while either is on
// its way. The end of the page waits for its last save.
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include "Records/Clinic.h"

namespace Ui {
class ClinicManagement;
}
class LoadingCover;
class QLineEdit;
class PatientPageFetch;
class Service;

class ClinicManagement : public QWidget
{
    Q_OBJECT
public:
    ClinicManagement(Service *service, QWidget *parent = nullptr);
    ~ClinicManagement() override;

    void hideAndSave();
    void saveClinic();
    // The text-logo limit in characters for this language setting.
    int textLimit() const { return logoTextLimit; }
    // The record and its logo are asked on a worker; the form waits for them meanwhile.
    bool loading() const;
    bool saving() const;

public slots:
    void ReceiveInitClinicManagement();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void on_pushButton_openImage_clicked();
    void on_radioButton_Text_clicked(bool checked);
    void on_radioButton_Image_clicked(bool checked);
    void on_comboBox_Font_currentTextChanged(const QString &family);
    void on_textEdit_Text_textChanged();

private:
    void showClinic();
    void selectLogoType(int type);
    void showLogo(const QImage &image);
    // The nine text fields with the loaded record's value each shows.
    QList<QPair<QLineEdit *, QString *>> fields();
    // What the form shows now counts as unchanged.
    void rememberShown();
    // The record as the form holds it; true when it differs from what the server took.
    bool takeChanges(Clinic *record);
    void saveAnswered(int code);

    Ui::ClinicManagement *ui;
    Service *service;
    PatientPageFetch *fetch = nullptr;
    PatientPageFetch *saves = nullptr;
    LoadingCover *cover = nullptr;
    Clinic loaded;          // the record as last loaded or saved; id as the server gave it
    int logoChoice = 0;     // 0 text logo, 1 picture logo
    bool pictureChosen = false;
    bool pictureChosenNow = false;  // a picture chosen since the last save was sent
    bool dirty = false;     // a change the server has not taken yet
    int logoTextLimit = 30;
    QString pictureFolder;
    QHash<QLineEdit *, int> fieldLimits;
    QHash<QLineEdit *, QString> shownTexts;
    QString shownFont;
    QString shownLogoText;
};
