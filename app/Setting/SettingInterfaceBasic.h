#pragma once
// Language, image and data folders, tooth numbering with a read-only chart, tooth position on
// images, sign-out and reboot. Paths, numbering and the switch are written on hide; the language
// by "Reboot" (which starts the program again in it) or when the page is destroyed (at program
// end). A value that cannot be stored is told once and the page shows the stored one.
#include <QString>
#include <QWidget>

namespace Ui {
class SettingInterfaceBasic;
}
class AdultTooth;
class ChildTooth;
class QComboBox;
class QLabel;
class QLineEdit;
class SettingSave;

class SettingInterfaceBasic : public QWidget
{
    Q_OBJECT
public:
    explicit SettingInterfaceBasic(QWidget *parent = nullptr);
    ~SettingInterfaceBasic() override;

    // False when a value could not be stored (told; the page shows the stored one).
    bool hideAndSave();
    // Each stores what changed; a failure goes into `into` when given (its caller tells it), else
    // it is told here.
    bool save(SettingSave *into = nullptr);
    bool storeLanguage(SettingSave *into = nullptr);
    void setHidden(bool hidden);
    // The language chooser of this page's edition.
    QComboBox *languageChooser() const;

signals:
    void SendToothCode(QString code);
    void SendToothCodeToForm(QString code);
    void SendAppHide();
    void SendToothLocationShowHide(QString value);

public slots:
    void ReceiveInitSettingInterfaceBasic();
    void ReceivePatientTypeClicked(QString type);

private slots:
    void on_comboBox_change_langue_activated(int index);
    void on_comboBox_change_langue_2_activated(int index);
    void on_comboBox_change_langue_pty_activated(int index);
    void on_comboBox_tooth_code_currentTextChanged(const QString &text);
    void on_lintEdit_image_path_textChanged(const QString &text);
    void on_lintEdit_data_path_textChanged(const QString &text);
    void on_pushButton_image_path_clicked();
    void on_pushButton_data_path_clicked();
    void on_pushButton_clicked();
    void on_pushButton_restart_clicked();

private:
    void pathEdited(QLineEdit *edit, QLabel *hint, const QString &initial);
    void choosePath(QLineEdit *edit, const QString &title);

    Ui::SettingInterfaceBasic *ui;
    QString edition;
    bool ready = true;
    int selectedLanguage = -1;
    int storedLanguage = -1;  // the language the file holds (the one in force until a restart)
    QString imagePath;
    QString dataPath;
    QString toothCode;
    QString toothShow = QStringLiteral("1");
    QString initialImagePath;
    QString initialDataPath;
    AdultTooth *adultTooth = nullptr;
    ChildTooth *childTooth = nullptr;
};
