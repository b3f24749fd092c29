#pragma once
// The "Diagnosis" page: exposures against the detector, the check of every image, the expected
// and measured pairs of each factor type, and the factors worked out from them.
#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "PreviewDlg.h"
#include "exposuretool/Factors.h"
#include "exposuretool/ServiceToolApp.h"
#include "exposuretool/ToolConfig.h"

namespace Ui {
class CDlgDiagnosis;
}

namespace exposuretool {

class CDlgThreshold;

enum FactorType : int { kTypeCorrection = 0, kTypeCorrectionUser = 1, kTypeRegulation = 2, kTypeSensitivity = 3,
                        kTypeNone = 4 };

class CDlgDiagnosis : public QWidget, public IPreviewParent {
    Q_OBJECT
    Q_PROPERTY(QColor infoFill MEMBER infoFill_)
    Q_PROPERTY(QColor infoText MEMBER infoTextColor_)

public:
    explicit CDlgDiagnosis(CServiceToolApp &app, QWidget *parent = nullptr);
    ~CDlgDiagnosis() override;

    // The main window's "Diagnosis" button: settings, the Sensitivity offer, the correction option.
    void PageShown();
    // "Cancel", and the main window after a disconnection.
    void Reset();
    // From the SDK thread: events 4, 5, 1001, and the request data of 2019.
    void OnSdkEvent(int event, int command, int length, const void *data);
    void OnRequestData(int code, const uint8_t *data, int length);

    void ShowPosition(const QString &text) override;

    // What tests and the screenshots read.
    int Type() const { return type_; }
    int Stage() const { return stage_; }
    bool ImageValid() const { return imageValid_; }
    float Factor1() const { return f1_; }
    float Factor2() const { return f2_; }
    int Factor3() const { return f3_; }
    float RegulationValue() const { return regulation_; }
    const std::vector<int> &AverageM() const { return averageM_; }
    const QString &InfoText() const { return infoText_; }
    CDlgThreshold *Keypad() const { return keypad_.get(); }
    CPreviewDlg *Preview() const { return preview_; }
    const DiagnosisSettings &Settings() const { return settings_; }
    // The factory-table answer is awaited this long before the query counts as failed.
    void SetFactoryAnswerWait(int ms) { factoryWait_.setInterval(ms); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct ImageArrival {
        ReceivedImage image;
        ImageCheckResult check;
    };

    void Status(const QString &text, bool now = false);
    void Message(const QString &text);
    void Log(const std::string &line);
    bool HasBinding() const { return app_.binding != nullptr; }
    int KvValue() const;
    bool DoseMode() const;
    bool KvInRange() const;
    void HideFactorControls();
    void ApplyCorrectOption();
    bool SetCorrectOption(int value);
    void OfferSensitivity();
    void ChooseType(int index);
    void ChooseUnit(int index);
    void RestartStages();
    void ShowStage();
    void AdvanceStage();
    bool SendThreshold();
    void OpenKeypad(bool kv);
    bool AcceptKeypad(int mode, const QString &number);
    void PrepAcq();
    void Calculate();
    void AcceptStage();
    void CalculateFit();
    void QueryFactory();
    void CalculateRegulation();
    void CalculateSensitivity();
    void FactorCompletion();
    void FactorSet();
    bool StoreFactors(int kind);
    void ImageArrived(const ImageArrival &arrival);
    void AcquisitionDone();
    void CommandFailed(int command);
    void FactoryAnswer(float f1, int f3);
    void FactoryWaitOver();
    // Reads the measured and expected inputs of the completion and regulation checks.
    bool GrayInputs(uint16_t &measured, int &expected);
    bool DoseInputs(float &expected, float &measured);

    CServiceToolApp &app_;
    std::unique_ptr<Ui::CDlgDiagnosis> ui_;
    CPreviewDlg *preview_ = nullptr;
    QString infoText_;
    int savedOption_ = 0;
    bool optionReady_ = true;
    bool allMeasured_ = false;
    float f1_ = 0, f2_ = 0, regulation_ = 0;
    int f3_ = 0;
    uint16_t stage_ = 1;
    uint16_t averageCenter_ = 0;
    int type_ = kTypeNone;
    std::unique_ptr<CDlgThreshold> keypad_;
    std::map<float, float> dosePoints_;
    std::map<uint16_t, uint16_t> grayPoints_;
    std::vector<int> averageM_;
    DiagnosisSettings settings_;
    bool imageValid_ = false;
    bool sensitivityChecked_ = false;
    bool awaitingFactory_ = false;
    QTimer factoryWait_;
    // Read on the SDK thread.
    mutable std::mutex sdkMutex_;
    ImageCheckSettings check_;
    float panelSpl_ = 0;
    std::atomic<int> queryKv_{0};
    QColor infoFill_, infoTextColor_;
};

}  // namespace exposuretool
