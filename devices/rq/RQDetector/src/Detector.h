#pragma once
// The one RQ detector of the process: device thread, image thread and file-saving thread.
#include "Config.h"
#include "Frames.h"
#include "ImageProcess.h"
#include "rq/RQDetector.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rq {

class CDetector {
public:
    static CDetector &Instance();
    // A host that ends without RQD_ReleaseDetector: the threads are stopped and joined.
    ~CDetector();

    bool InitDetector(const char *configFolder);
    void ReleaseDetector();
    bool GetDllVersion(char *buffer);
    bool GetHWVersion(char *buffer);
    bool SetVoltage(int value);
    // The exposure window: 1 to kMaxExposureMs; any other time is refused with a log line.
    bool SetExposureSyncTime(int milliseconds);
    void SetExposeType(int type);
    void SetCalibrationEnable(int enable) { m_calibrationEnable = std::uint8_t(enable & 0xFF) != 0; }
    void SetSaveDateType(int type) { m_saveType = type; }
    bool GenerateCalibrationTemplateFile(const char *rawFolder, const char *templatePath);
    bool LoadCalibrationTemplateFile(const char *templatePath);
    bool Exposure();
    bool PostProcAlgorithm(std::int32_t *data, int width, int height, int method);
    void RegisterEventCallBack(RQDEventCallBack cb) { m_eventCb = cb; }
    void RegisterImageValidCallBack(RQDImageCallBack cb) { m_imageCb = cb; }

    // How long the image thread waits for the exposure answer (25 s).
    void SetExposureAnswerWait(int ms) { m_answerWait = ms; }
    const std::uint8_t *ExposureParameters() const { return m_exposeParams; }

private:
    CDetector();
    struct SaveJob {
        std::vector<std::int32_t> frame;
        int width = 0, height = 0, saveType = 0;
        std::string folder, version1, id1;
    };

    // Stale input is dropped, the frame sent and its reply framed.
    bool Exchange(IPort *port, const Header &h, const std::uint8_t *payload, std::size_t n, const std::uint8_t *expect,
                  int k, int waitMs, std::uint8_t *block);
    // Counts the linked detector's requests that got nothing back; kUnanswered in a row mark
    // the link unreadable, and the device thread reports it down.
    void NoteReply(Reply reply);
    bool TurnOnDetector(IPort *port);
    bool SetInitialCfg(IPort *port);
    bool SetLowPowerMode(IPort *port);
    // Bytes 2 to 5 of the exposure parameter block from the stored window.
    void WriteExposureTicks();
    bool GetDetectorVerAndId(IPort *port);
    void DetectorDeviceThread();
    void RecvImageDataThread();
    void RecvImage();
    static void Save32bitRawDataAsRawFile(SaveJob job);
    static bool Save8bitRawDataAsBmp(const std::string &path, const std::int32_t *frame, int width, int height);
    void RaiseEvent(int code);
    void CloseLinkedPort();
    IPort *Port();

    DetectorConfig m_config;
    std::unique_ptr<CImageProcess> m_process;
    std::atomic<bool> m_running{false}, m_linked{false}, m_busy{false}, m_wake{true};
    std::atomic<bool> m_unreadable{false};
    int m_unanswered = 0;  // under m_portMutex
    std::atomic<bool> m_calibrationEnable{true};
    std::atomic<int> m_saveType{0};
    std::atomic<RQDEventCallBack> m_eventCb{nullptr};
    std::atomic<RQDImageCallBack> m_imageCb{nullptr};
    int m_portNumber = 0;
    std::mutex m_portMutex;  // held for each exchange and while the port is opened or closed
    std::unique_ptr<IPort> m_port;
    std::thread m_deviceThread, m_imageThread, m_saveThread;
    std::mutex m_sleepMutex;
    std::condition_variable m_sleep;
    std::uint32_t m_exposeMs = 0;
    std::uint8_t m_exposeParams[10] = {0x00, 0x03, 0x00, 0x50, 0x93, 0xE0, 0, 0, 0, 0};
    int m_answerWait = 25000;
    VersionInfo m_version;
    int m_frameWidth = 0, m_frameHeight = 0, m_frameBits = 0, m_frameBytes = 0;
    std::vector<std::int32_t> m_frame, m_work, m_corrected;
    std::vector<std::uint8_t> m_recv;
};

}  // namespace rq
