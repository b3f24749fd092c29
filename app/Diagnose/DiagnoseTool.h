#pragma once
// The tool bar of the diagnosis page: commands for the open image, which the page carries out,
// and the list of the image's stored states with buttons to add and delete a state.
#include <QString>
#include <QStringList>
#include <QWidget>

#include "Diagnose/TooLSendCommand.h"
#include "Records/Doctor.h"

class SImageStatus;

class DiagnoseInfo;
class Image;
class Patient;

namespace Ui {
class DiagnoseTool;
}

class DiagnoseTool : public QWidget
{
    Q_OBJECT

public:
    explicit DiagnoseTool(DiagnoseInfo *dataModel, QWidget *parent = nullptr);
    ~DiagnoseTool() override;

    // The entries of the state list for an image: the fixed names, then each further state's time
    // ("dd/MM/yyyy hh:mm:ss" under "PTY" and "EN", "yyyy-MM-dd hh:mm:ss" otherwise).
    static QStringList stateEntries(const Image &image, const QString &language);
    static QString stateTimeText(const QString &stored, const QString &language);

    void setPatient(Patient *p);
    void refreshStates();
    void updateHistoryButtons();
    void setToolsEnabled(bool on);
    int currentStateIndex() const;
    // The list shows the state of that id (the first entry when it has none), without a command;
    // a state made meanwhile is listed first. True when the list changed.
    bool showState(const QString &stateId);

    Doctor user;  // the logged-in user, delivered by the page

signals:
    void toolCommand(TooLSendCommand command);

public slots:
    void on_pushButton_diagnose_back_clicked();
    void on_pushButton_diagnose_up_clicked();
    void on_pushButton_add_state_clicked();
    void on_comboBox_image_state_currentIndexChanged(int index);
    void on_pushButton_diagnose_delete_clicked();
    void on_pushButton_diagnose_information_clicked();
    void on_pushButton_delete_state_clicked();
    void on_pushButton_clearImage_clicked();
    void on_pushButton_diagnose_export_clicked();
    void on_pushButton_diagnose_print_clicked();
    void on_pushButton_pacs_clicked();
    void on_pushButton_diagnose_AI_clicked();

private:
    // Emits the command unless an earlier guarded command is still being carried out.
    void sendGuarded(TooLSendCommand command);
    bool currentImage(Image *out) const;
    // Fills the list from the image record without emitting a command.
    void fillStates(const Image &image);
    // The "+" and the delete of a state wait for the server's answer.
    void setAddIdle(bool idle);
    void setDeleteIdle(bool idle);
    void stateAdded(const QString &imageId, bool made, const SImageStatus &state);
    void stateDeleted(const QString &imageId, const QString &stateId, int index, bool deleted);

    Ui::DiagnoseTool *ui;
    DiagnoseInfo *model;
    Patient *patient = nullptr;
    bool commandIdle = true;
    bool stateSignalsOn = true;
    bool stateChosen = false;
    bool toolsShown = false;
    bool addIdle = true;
    bool deleteStateIdle = true;
};
