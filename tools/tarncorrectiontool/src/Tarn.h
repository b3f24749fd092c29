#pragma once
// The tool's process-wide Tarn sensor over the SDK core, and the search pass of its check thread.
#include <QObject>
#include <QThread>
#include <QTimer>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>

class TobrinAccess;

struct TarnReading {
    cv::Mat image;
    QString serial;
    int triggerMode = 0;
    int triggerThreshold = 0;
};

class Tarn : public QObject
{
    Q_OBJECT
public:
    explicit Tarn(QObject *parent = nullptr);
    ~Tarn() override;

    static Tarn *instance();
    // The SDK core's name (tests load a stand-in without an entry point).
    static void setLibraryName(const QString &name);

    void init(const QString &rootFolder);
    int connectSensor(const QString &workFolder, bool watch);
    bool tryConnect(bool watch);
    void disconnectSensor();
    int setCorrectOption();
    int setTrigger(int mode, int threshold);
    TarnReading readData();
    bool watching() const { return pollTimer_.isActive(); }

    static void sdkEventCallback(int detectorId, int event, int level, const char *message, int param1, int param2,
                                 int dataLength, void *data);
    void InitIntraoralImage(const void *data, int length);

signals:
    void sig_state(int state);

public slots:
    void slot_timeout();

private:
    QTimer pollTimer_;
    QString rootFolder_;
    std::unique_ptr<TobrinAccess> access_;
    std::mutex imageMutex_;
    cv::Mat image_;
};

class TarnCheckThread : public QThread
{
    Q_OBJECT
public:
    TarnCheckThread(const QString &edition, const QString &rootFolder, QObject *parent = nullptr);

signals:
    void sig_tarnStateThread(int state, QString serial);
    void sig_tarnProIDThread(QString serial);

protected:
    void run() override;

private:
    QString rootFolder_, edition_, workRoot_;
};
