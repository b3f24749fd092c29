#pragma once
// The processing panel beside the diagnosis image area: rotation and mirroring, brightness,
// contrast, gamma, relief, edges, the grey-level window, negative, pseudo-colour, the presets,
// the KP sensor levels, magnifier and flashlight, zoom, measuring, units, calibration and the
// list of measurement items. It keeps a copy of the current image's state, turns each control
// change into a processing step of the model and tells the page with a command.
#include <QString>
#include <QWidget>

#include "Diagnose/SImageStatus.h"
#include "Records/Image.h"

class DiagnoseInfo;
class Patient;
class QPushButton;
class QSlider;
class Service;

namespace Ui {
class DiagnoseInterfaceProcessing;
}

enum UIProcessingSendCommand {
    PROCESSING_REFRESH = 0,         // the image area and the tool bar redraw
    PROCESSING_SHOW_CURRENT = 1,
    PROCESSING_SHOW_ALL = 2,
    PROCESSING_RATIO_ZOOM = 3,      // "setRatioZoom"
    PROCESSING_FIT_ZOOM = 4,        // "selfAdaptionZoom"
    PROCESSING_MEASURE_LINE = 5,    // "measurementL"
    PROCESSING_MEASURE_ANGLE = 6,   // "measurementA"
    PROCESSING_MEASURE_DELETE = 7,  // "measurementDelete"
    PROCESSING_THUMBNAIL = 8,       // the thumbnail is refreshed
};

class DiagnoseInterfaceProcessing : public QWidget
{
    Q_OBJECT

public:
    DiagnoseInterfaceProcessing(DiagnoseInfo *model, Service *service, QWidget *parent = nullptr);
    ~DiagnoseInterfaceProcessing() override;

    void initInterfaceProcessing(Patient *patient);
    void widgetInit(bool isLoad);
    void updateProcessingWidget(SImageStatus state, bool tool);
    void toolUpdateProcessingWidget(int index);
    void toolStepBack();
    void toolStepForward();
    void toolSyncState();
    void reloadImageState();
    void refreshFromStoredState();
    void applyViewStep(int type, int mode);
    void setProcessingEnabled(bool enabled);

    void setMeasureEditEnabled(bool enabled);
    void stopMeasuring();
    void showImageZoom();
    void updateAnnotationList();

    // The panel's copy of the current image's state.
    const SImageStatus &currentStatus() const { return status; }
    bool sectionShown(int index) const { return index >= 0 && index < 9 && sectionOpen[index]; }

signals:
    void interfaceProcessingCommand(UIProcessingSendCommand command);
    void SendRQDPro(int kind, int level, bool final);
    // A calibration is asked; calibrationAnswered tells its end.
    void SendUpdateMeasurementFactor(float length, QString unit);

public slots:
    void ReceiveImageCorrection(bool &ok);
    // The calibration asked ended; ok when the server stored the factor.
    void calibrationAnswered(bool ok);

    void on_pushButton_display_clicked();
    void on_pushButton_image_correction_clicked();
    void on_pushButton_measuring_clicked();
    void on_pushButton_view_clicked();
    void on_pushButton_enhance_clicked();
    void on_pushButton_sharpening_clicked();
    void on_pushButton_intelligent_clicked();
    void on_pushButton_histogram_clicked();
    void on_pushButton_annotation_clicked();

    void on_pushButton_turn_left_clicked();
    void on_pushButton_turn_right_clicked();
    void on_pushButton_right2left_clicked();
    void on_pushButton_up2down_clicked();
    void on_pushButton_full_screen_clicked() {}
    void on_pushButton_applyColormap_clicked();
    void on_pushButton_reversal_clicked();
    void on_pushButton_HD_clicked() { presetClicked(1); }
    void on_pushButton_HD2_clicked() { presetClicked(2); }
    void on_pushButton_HD3_clicked() { presetClicked(3); }
    void on_pushButton_magnifier_clicked() { lensClicked(true); }
    void on_pushButton_flashlight_clicked() { lensClicked(false); }

    void lowerValueChangedSlot(int value);
    void upperValueChangedSlot(int value);

    void on_comboBox_zoom_currentIndexChanged(int index);
    void on_horizontalSlider_zoom_valueChanged(int value);
    void on_pushButton_original_zoom_clicked();
    void on_pushButton_self_adaption_clicked();
    void on_pushButton_mul_line_clicked();
    void on_pushButton_mul_angle_clicked();
    void on_pushButton_reference_clicked();
    void on_pushButton_delete_measurement_clicked();
    void on_comboBox_unit_currentTextChanged(const QString &text);
    void on_pushButton_calibration_clicked();
    void on_comboBox_calibration_currentIndexChanged(int index);
    void on_doubleSpinBox_calibration_textChanged(const QString &text);

private:
    void applyProcessing(int type, int mode);
    void setHD();
    void refreshToggleStyles();
    void setHDStyle(int hd);
    void setToolTips();
    void refreshHistogram(const QString &caller);
    void toggleSection(int index, QWidget *section);
    void connectSliders();
    // The state field and the number label of a slider (the range slider writes both handles).
    void writeSlider(QSlider *slider, bool label);
    int sliderType(QSlider *slider) const;
    void sliderPressed(QSlider *slider);
    void sliderValueChanged(QSlider *slider);
    void sliderReleased(QSlider *slider);
    void kpValueChanged(QSlider *slider, bool final);
    void presetClicked(int preset);
    void lensClicked(bool magnifier);
    void geometryStep(int stepRotate, int stepFlip, void (*change)(SImageStatus &), int type);
    void measuringClicked(bool line);
    void restoreUnit();
    bool checkCalibrationLength();
    bool calibrating = false;   // a calibration waits for its answer
    int calibrationUnit = 0;    // the unit of the calibration asked
    QString currentImageId() const;
    Image currentImage() const;
    static void setLook(QPushButton *button, bool on);

    Ui::DiagnoseInterfaceProcessing *ui;
    Patient *patient = nullptr;
    DiagnoseInfo *model;
    SImageStatus status;
    Image image;
    bool busy = false;
    bool sliderGuard = true;
    bool sectionOpen[9] = {true, true, true, true, true, true, true, true, true};
    bool lineMeasuring = false;
    bool angleMeasuring = false;
    bool unitProcessing = true;
};
