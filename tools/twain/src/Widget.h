#pragma once
// The TWAIN program's window: the sensor's state, the image with its level bar and tools,
// saving for the data source, the trigger panel and the first-run dialog.
#include <QButtonGroup>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>

#include "SensorInit.h"

class DialogXRaySource;
class Kovo;
class QMovie;
class UDPSocket;
class setTrigger;

namespace Ui {
class Widget;
}

// The administrator code that shows the soft-mode buttons, and the software download page.
QString twainAdminCode();
QUrl twainDownloadPage();

class Widget : public QWidget
{
    Q_OBJECT
public:
    explicit Widget(QWidget *parent = nullptr);
    ~Widget() override;

    static cv::Mat makeLevelBar(int level, int columns, int rows);

    void processImage(cv::Mat image);
    void applyProcessing();
    void showImage(cv::Mat image);

    // Boxes shown by the window (title, text, buttons) go through this; tests answer them.
    void setAsker(SensorInit::Asker asker) { asker_ = std::move(asker); }
    // Whether the main program runs (the current user's processes named "Quillon").
    void setMainProgramProbe(std::function<bool()> probe) { mainProgramRuns_ = std::move(probe); }

    Ui::Widget *form() { return ui_.get(); }
    Kovo *session() { return kovo_; }
    setTrigger *triggerPanel() { return trigger_; }
    DialogXRaySource *firstRunDialog() { return xray_; }
    const cv::Mat &shownImage() const { return shown_; }
    const cv::Mat &initialImage() const { return initial_; }

public slots:
    void slot_KovoState(int state);
    void on_pushButton_open_sensor_clicked();
    void closeUDP() {}
    void on_pushButton_filpVertical_clicked();
    void on_pushButton_filpHorizontal_clicked();
    void on_pushButton_roateLeft90_clicked();
    void on_pushButton_rotateRight90_clicked();
    void on_pushButton_image_save_clicked();
    void closeXRaySource();
    void on_radioButton_clicked();
    void on_radioButton_init_clicked();
    void on_radioButton_hd_clicked();
    void on_radioButton_ultraHD_clicked();
    // The trigger panel's values written behind the window (Kovo::writeTriggerBehind).
    void setTriggerPar();
    void on_pushButton_setTrigger_clicked();
    void on_pushButton_updata_clicked();
    void on_pushButton_close_clicked();
    void on_pushButton_softMode_clicked();
    void on_pushButton_softModeImg_clicked();
    void proTimeout();
    // A setting the user changed could not be stored: one box with the system's reason.
    void tellNotSaved(const QString &reason);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void startSession();
    // The outcome of setTriggerPar's writes: its box, and the panel showing the sensor's values.
    void triggerWritten(bool written);
    void shutdown();
    void setConnectedLook(bool connected);
    void refreshTriggerPanel();
    void loadImageSettings();
    void setProcessingType(int type);
    void saveAndAnnounce();
    void showWithHover(const char *button, const QString &normal, const QString &hover, bool enabled);
    QMessageBox::StandardButton ask(const QString &title, const QString &text);

    std::unique_ptr<Ui::Widget> ui_;
    Kovo *kovo_ = nullptr;
    UDPSocket *udp_ = nullptr;
    setTrigger *trigger_ = nullptr;
    DialogXRaySource *xray_ = nullptr;
    QMovie *searching_ = nullptr;
    QMovie *acquiring_ = nullptr;
    QButtonGroup processingGroup_;
    QTimer checkTimer_;
    SensorInit::Asker asker_;
    std::function<bool()> mainProgramRuns_;
    bool closed_ = false;

    cv::Mat initial_;
    cv::Mat shown_;
    int processingType_ = 0;
    bool autoSave_ = false;
    int saveOriginal_ = 0;
    int saveProcessed_ = 0;
    QString processedPath_, originalPath_, scanPath_;
};
