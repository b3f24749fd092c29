#include "Detector.h"
#include <quillon/platform/WholeFile.h>

#include "Logger.h"
#include "Util.h"
#include "quillon/platform/Paths.h"
#include "quillon/platform/SerialPort.h"
#include "quillon/platform/ShorterWait.h"
#include "rq/Nimbre.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <system_error>

namespace rq {

namespace {

thread_local bool t_inCallback = false;
const char kBusyText[] = "传感器正在收取图像数据，不响应该操作";
constexpr int kUnanswered = 3;

class SerialIPort : public IPort {
public:
    bool Open(const std::string &path) { return m_port.open(path, 921600); }
    long Write(const std::uint8_t *bytes, std::size_t count, int timeoutMs) override
    {
        return m_port.write(bytes, count, timeoutMs);
    }
    bool WaitQueued(std::size_t count, int timeoutMs) override { return m_port.waitQueued(count, timeoutMs); }
    long Read(std::uint8_t *bytes, std::size_t count) override { return m_port.read(bytes, count); }
    bool Alive() const { return m_port.linkAlive(); }
    void Purge() { m_port.purge(); }

private:
    quillon::platform::SerialPort m_port;
};

}  // namespace

// The log registry is made first so that it outlives the detector.
CDetector::CDetector() { LoggerRegistry::Instance(); }

CDetector::~CDetector() { ReleaseDetector(); }

CDetector &CDetector::Instance()
{
    static CDetector detector;
    return detector;
}

void CDetector::RaiseEvent(int code)
{
    if (RQDEventCallBack cb = m_eventCb) {
        t_inCallback = true;
        cb(code);
        t_inCallback = false;
    }
}

IPort *CDetector::Port() { return m_port.get(); }

bool CDetector::InitDetector(const char *configFolder)
{
    const char *fn = "CDetector::InitDetector";
    if (m_running)
        return true;
    const std::string folder = configFolder ? configFolder : "";
    m_config.Load(folder + "/DetectorCfg.ini");
    if (std::string why = m_config.Check(); !why.empty()) {
        RQLOG(4, fn, "%s", why.c_str());
        return false;
    }
    const std::size_t pixels = std::size_t(m_config.width) * std::size_t(m_config.height);
    m_frame.assign(pixels, 0);
    m_work.assign(pixels, 0);
    m_corrected.assign(pixels, 0);
    // The packets, and never less than the 16-bit reading of the frame needs (B below 16).
    m_recv.assign(std::max(std::size_t(PacketCount(m_config.width, m_config.height, m_config.bits)) * kPacketData,
                           pixels * 2),
                  0);
    m_process = std::make_unique<CImageProcess>(m_config.width, m_config.height, m_config.bits,
                                                folder + "/NimbreFeature.xml");
    m_running = true;
    try {
        m_deviceThread = std::thread(&CDetector::DetectorDeviceThread, this);
    } catch (const std::system_error &) {
        m_running = false;
        RQLOG(0, fn, "启动设备检测线程失败");
        return false;
    }
    return true;
}

void CDetector::CloseLinkedPort()
{
    std::lock_guard<std::mutex> lock(m_portMutex);
    if (auto *p = static_cast<SerialIPort *>(m_port.get()))
        p->Purge();
    m_port.reset();
    m_linked = false;
    m_unreadable = false;
    m_unanswered = 0;
}

void CDetector::ReleaseDetector()
{
    if (t_inCallback) {
        RQLOG(4, "RQD_ReleaseDetector", "RQD_ReleaseDetector called from a callback: refused");
        return;
    }
    m_running = false;
    m_sleep.notify_all();
    for (std::thread *t : {&m_imageThread, &m_saveThread, &m_deviceThread})
        if (t->joinable())
            t->join();
    CloseLinkedPort();
    m_process.reset();
    m_wake = true;
}

bool CDetector::Exchange(IPort *port, const Header &h, const std::uint8_t *payload, std::size_t n,
                         const std::uint8_t *expect, int k, int waitMs, std::uint8_t *block)
{
    std::uint8_t local[kReplySize];
    std::uint8_t *b = block ? block : local;
    std::memset(b, 0, kReplySize);
    DiscardInput(port);
    SendFrame(port, h, payload, n);
    Reply reply = Reply::None;
    const bool ok = Com_Recv_datas(port, b, expect, k, waitMs, &reply);
    NoteReply(reply);
    return ok;
}

void CDetector::NoteReply(Reply reply)
{
    if (!m_linked)
        return;
    m_unanswered = reply == Reply::None ? m_unanswered + 1 : 0;
    if (m_unanswered >= kUnanswered)
        m_unreadable = true;
}

bool CDetector::TurnOnDetector(IPort *port)
{
    const char *fn = "CDetector::TurnOnDetector";
    if (m_wake) {
        if (!Exchange(port, kWake, nullptr, 0, kWake.b, 8, 200, nullptr))
            return false;
        m_wake = false;
        RQLOG(0, fn, "F3");
    }
    if (Exchange(port, kPowerOn, nullptr, 0, kPowerOn.b, 8, 500, nullptr)) {
        RQLOG(0, fn, "设备开启电源成功");
        return true;
    }
    RQLOG(0, fn, "设备开启电源失败");
    return false;
}

bool CDetector::SetInitialCfg(IPort *port)
{
    auto payload = ParseCmdHex(m_config.cmd);
    if (!Exchange(port, kInitialCfg, payload.data(), payload.size(), kInitialCfg.b, 8, 500, nullptr))
        return false;
    RQLOG(0, "CDetector::SetInitialCfg", "配置初始参数成功");
    return true;
}

bool CDetector::SetLowPowerMode(IPort *port)
{
    const char *fn = "CDetector::SetLowPowerMode";
    if (m_busy) {
        RQLOG(0, fn, "%s", kBusyText);
        return false;
    }
    if (Exchange(port, kLowPower, nullptr, 0, kLowPower.b, 8, 500, nullptr)) {
        RQLOG(0, fn, "设备设置为低功耗模式成功");
        return true;
    }
    RQLOG(0, fn, "设备设置为低功耗模式失败");
    return false;
}

bool CDetector::GetDetectorVerAndId(IPort *port)
{
    const char *fn = "CDetector::GetDetectorVerAndId";
    if (m_busy) {
        RQLOG(0, fn, "%s", kBusyText);
        return false;
    }
    m_version.id1.clear();
    m_version.id2.clear();
    std::uint8_t block[kReplySize];
    if (!Exchange(port, kVersion, nullptr, 0, kVersion.b, 3, 500, block))
        return false;
    m_version = ParseVersionReply(block);
    RQLOG(0, fn, "获取硬件版本号和ID成功");
    return true;
}

void CDetector::DetectorDeviceThread()
{
    const char *fn = "CDetector::DetectorDeviceThread";
    while (m_running) {
        if (!m_linked) {
            for (const auto &info : quillon::platform::listSerialPorts()) {
                if (!m_running)
                    break;
                auto port = std::make_unique<SerialIPort>();
                if (!port->Open(info.path))
                    continue;
                std::unique_lock<std::mutex> lock(m_portMutex);
                if (TurnOnDetector(port.get()) && GetDetectorVerAndId(port.get())) {
                    RQLOG(0, fn, "设备初始化成功,设备端口为COM%d", info.number);
                    // Configure before the host hears of the link, so that an exposure it
                    // starts on event 1 cannot meet these replies.
                    SetInitialCfg(port.get());
                    SetLowPowerMode(port.get());
                    m_port = std::move(port);
                    m_portNumber = info.number;
                    m_linked = true;
                    lock.unlock();
                    RaiseEvent(1);
                    break;
                }
                port->Purge();
            }
        }
        {
            std::unique_lock<std::mutex> lock(m_sleepMutex);
            m_sleep.wait_for(lock, std::chrono::milliseconds(300), [this] { return !m_running; });
        }
        if (m_linked) {
            auto *p = static_cast<SerialIPort *>(m_port.get());
            if (!p || !p->Alive() || m_unreadable) {
                if (m_unreadable)
                    RQLOG(4, fn, "%d requests in a row unanswered: the link is down", kUnanswered);
                CloseLinkedPort();
                if (m_eventCb) {
                    m_wake = true;
                    RaiseEvent(2);
                }
            }
        }
    }
}

bool CDetector::GetDllVersion(char *buffer)
{
    if (!buffer || !m_linked)
        return false;
    std::strcpy(buffer, "V5.0.0.1");
    return true;
}

bool CDetector::GetHWVersion(char *buffer)
{
    if (!buffer || !m_linked)
        return false;
    const std::string text = "V1_" + m_version.version1 + "_ID1_" + m_version.id1 + "_V2_" + m_version.version2 +
                             "_ID2_" + m_version.id2;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

bool CDetector::SetVoltage(int)
{
    if (m_busy) {
        RQLOG(0, "CDetector::SetVoltage", "%s", kBusyText);
        return false;
    }
    return true;
}

bool CDetector::SetExposureSyncTime(int milliseconds)
{
    RQLOG(0, "CDetector::SetExposureSyncTime", "time = %d", milliseconds);
    if (milliseconds <= 0 || std::uint32_t(milliseconds) > kMaxExposureMs) {
        RQLOG(4, "CDetector::SetExposureSyncTime", "time %d refused: the exposure window is 1 to %u ms",
              milliseconds, unsigned(kMaxExposureMs));
        return false;
    }
    m_exposeMs = std::uint32_t(milliseconds);
    WriteExposureTicks();
    return true;
}

void CDetector::WriteExposureTicks()
{
    const std::uint32_t ticks = ExposureTicks(m_exposeMs);
    m_exposeParams[2] = std::uint8_t(ticks >> 24);
    m_exposeParams[3] = std::uint8_t(ticks >> 16);
    m_exposeParams[4] = std::uint8_t(ticks >> 8);
    m_exposeParams[5] = std::uint8_t(ticks);
}

void CDetector::SetExposeType(int type)
{
    m_exposeParams[0] = 0;
    m_exposeParams[1] = std::uint8_t(type & 0xFF);
}

bool CDetector::GenerateCalibrationTemplateFile(const char *rawFolder, const char *templatePath)
{
    if (!m_process) {
        RQLOG(4, "CDetector::GenerateCalibrationTemplateFile", "图像处理库未加载");
        return false;
    }
    return m_process->GenerateCorrectionFile(rawFolder ? rawFolder : "", templatePath ? templatePath : "",
                                             m_frameWidth, m_frameHeight, m_config.bits);
}

bool CDetector::LoadCalibrationTemplateFile(const char *templatePath)
{
    if (!m_process) {
        RQLOG(4, "CDetector::LoadCalibrationTemplateFile", "图像处理库未加载");
        return false;
    }
    return m_process->LoadCorrectionFilePath(templatePath ? templatePath : "");
}

bool CDetector::PostProcAlgorithm(std::int32_t *data, int width, int height, int method)
{
    if (!m_running || !m_process || !data)
        return false;
    return m_process->PostProcAlgorithm(data, width, height, method);
}

bool CDetector::Exposure()
{
    const char *fn = "CDetector::Exposure";
    if (m_busy) {
        RQLOG(0, fn, "%s", kBusyText);
        return false;
    }
    if (m_imageThread.joinable())
        m_imageThread.join();  // the last run is only putting the detector to sleep
    if (m_busy.exchange(true)) {
        RQLOG(0, fn, "%s", kBusyText);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_portMutex);
        if (!TurnOnDetector(Port())) {
            RQLOG(0, fn, "传感器上电失败");
            m_busy = false;
            return false;
        }
        SetInitialCfg(Port());
        WriteExposureTicks();
        DiscardInput(Port());
        if (SendFrame(Port(), kExpose, m_exposeParams, 6) != 20) {
            m_busy = false;
            return false;
        }
    }
    RQLOG(0, fn, "请求曝光命令发送成功，进入等待曝光状态");
    RaiseEvent(4);
    try {
        m_imageThread = std::thread(&CDetector::RecvImageDataThread, this);
    } catch (const std::system_error &) {
        RQLOG(0, fn, "Create Recv Thread failed.");
        m_busy = false;
        return false;
    }
    return true;
}

void CDetector::RecvImageDataThread()
{
    RecvImage();
    m_busy = false;
    std::lock_guard<std::mutex> lock(m_portMutex);
    SetLowPowerMode(Port());
}

void CDetector::RecvImage()
{
    const char *fn = "CDetector::RecvImageDataThread";
    std::fill(m_frame.begin(), m_frame.end(), 0);
    std::fill(m_corrected.begin(), m_corrected.end(), 0);
    const int W = m_config.width, H = m_config.height, B = m_config.bits;
    std::uint8_t block[kReplySize] = {};
    Reply answer = Reply::None;
    {
        std::lock_guard<std::mutex> lock(m_portMutex);
        // Tests shorten the wait for a detector that never answers.
        Com_Recv_datas(Port(), block, kExpose.b, 8,
                       quillon::platform::shorterWaitMs("QUILLON_RQ_ANSWER_WAIT_MS", m_answerWait), &answer);
        // No answer is no exposure yet, not a sign of the link.
        if (answer != Reply::None)
            NoteReply(answer);
    }
    if (answer != Reply::Match) {
        // Only an exposure answer carries an exposure status.
        if (answer == Reply::Mismatch && (block[2] == 6 || block[2] == 7)) {
            RaiseEvent(7);
        } else {
            // Logged before the event, so a host that reads the log on the event finds it.
            RQLOG(4, fn, "请求曝光发生错误");
            RaiseEvent(8);
        }
        return;
    }
    RQLOG(0, fn, "请求曝光收到返回值，开始接受图像");
    RaiseEvent(5);

    // The detector answers every request with the next packet, so the answers to repeated
    // requests that come late are the packets that follow: they are taken in order, and input
    // is dropped before a request only while no answer is outstanding.
    const int packets = PacketCount(W, H, B);
    const Header request = PacketRequest(B);
    int outstanding = 0;
    for (int i = 0; i < packets; ++i) {
        Reply reply = Reply::None;
        for (int attempt = 0; attempt < 5 && reply != Reply::Match; ++attempt) {
            std::lock_guard<std::mutex> lock(m_portMutex);
            std::memset(block, 0, sizeof block);
            if (outstanding == 0)
                DiscardInput(Port());
            SendFrame(Port(), request, nullptr, 0);
            ++outstanding;
            Com_Recv_datas(Port(), block, kPacketReply.b, 8, 500, &reply);
            if (reply == Reply::Match) {
                --outstanding;
                std::memcpy(&m_recv[std::size_t(i) * kPacketData], block + 10, kPacketData);
            } else if (reply != Reply::None) {
                // Something came and was no packet: the detector has moved on, and a repeated
                // request would return the next packet in this one's place.
                --outstanding;
                break;
            } else {
                RQLOG(0, fn, "收图失败，将重发：%d", attempt);
            }
        }
        {
            std::lock_guard<std::mutex> lock(m_portMutex);
            NoteReply(reply);
        }
        if (reply != Reply::Match) {
            RQLOG(4, fn, "接收图像数据发生错误，已接收图像包号：%d", i);
            RaiseEvent(11);
            return;
        }
    }
    RQLOG(0, fn, "图像数据接收完成");
    RaiseEvent(6);

    m_frameWidth = W;
    m_frameHeight = H;
    m_frameBits = B;
    std::vector<std::uint16_t> pixels;
    if (!AssembleFrame(m_recv, m_frameWidth, m_frameHeight, m_config.crop, pixels))
        RQLOG(4, "CImageProcess::Corp", "裁减数据错误");
    const int w = m_frameWidth, h = m_frameHeight;
    const std::size_t count = pixels.size();

    if (m_config.saveRaw) {
        const std::string folder = GetModuleFolder() + "temp/";
        const std::string path = folder + LocalTimeText("%Y%m%d%H%M%S") + ".raw";
        if (!CreateFolderRecursive(folder) || !quillon::platform::writeWholeFile(path, pixels.data(), count * 2))
            RQLOG(4, fn, "cannot write %s", path.c_str());
    }
    for (std::size_t k = 0; k < count; ++k)
        m_work[k] = pixels[k];

    if (!m_calibrationEnable) {
        EncodeData(m_work.data(), w, h, B);
        std::memcpy(m_frame.data(), m_work.data(), count * 4);
    } else {
        RQLOG(0, fn, "开始校正");
        if (!m_process || !m_process->CorrectImageData(m_work.data(), m_corrected.data(), w, h, B)) {
            RQLOG(4, fn, "校正失败，ERRORCODE = %d", 0);
            RaiseEvent(9);
            return;
        }
        RQLOG(0, fn, "校正成功");
        if (!m_process->ProcessImageData(m_corrected.data(), w, h, B, m_work.data())) {
            RaiseEvent(10);
            return;
        }
        std::memcpy(m_frame.data(), m_work.data(), count * 4);
        RQLOG(0, fn, "启动文件保存线程");
        SaveJob job;
        job.frame.assign(m_frame.begin(), m_frame.begin() + long(count));
        job.width = w;
        job.height = h;
        job.saveType = m_saveType;
        job.folder = quillon::platform::mapDrivePath(m_config.imagePath);
        job.version1 = m_version.version1;
        job.id1 = m_version.id1;
        if (m_saveThread.joinable())
            m_saveThread.join();
        try {
            m_saveThread = std::thread(&CDetector::Save32bitRawDataAsRawFile, std::move(job));
        } catch (const std::system_error &) {
            RQLOG(0, fn, "启动文件保存线程失败");
        }
    }
    m_frameBits = 32;
    m_frameBytes = int(count * 4);
    if (RQDImageCallBack cb = m_imageCb) {
        t_inCallback = true;
        cb(w, h, 32, m_frameBytes, reinterpret_cast<const char *>(m_frame.data()));
        t_inCallback = false;
    }
}

void CDetector::Save32bitRawDataAsRawFile(SaveJob job)
{
    const char *fn = "CDetector::Save32bitRawDataAsRawFile";
    const std::string date = LocalTimeText("%Y%m%d");
    const std::string time = LocalTimeText("%Y%m%d%H%M%S");
    const std::string folder = job.folder + "/" + date;
    if (!CreateFolderRecursive(folder)) {
        RQLOG(4, fn, "cannot create folder %s", folder.c_str());
        return;
    }
    char name[512];
    std::snprintf(name, sizeof name, "V%s_%s_%d_%d_%s", job.version1.c_str(), job.id1.c_str(), job.width, job.height,
                  time.c_str());
    const std::string base = folder + "/" + name;
    if (job.saveType & 0x01) {
        const std::string path = base + ".raw";
        RQLOG(0, fn, "filename = %s", path.c_str());
        if (!quillon::platform::writeWholeFile(path, job.frame.data(), job.frame.size() * 4))
            RQLOG(4, fn, "cannot write %s", path.c_str());
    }
    if (job.saveType & 0x20)
        Save8bitRawDataAsBmp(base + ".bmp", job.frame.data(), job.width, job.height);
}

bool CDetector::Save8bitRawDataAsBmp(const std::string &path, const std::int32_t *frame, int width, int height)
{
    const char *fn = "CDetector::Save8bitRawDataAsBmp";
    RQLOG(0, fn, "filename = %s", path.c_str());
    const std::uint32_t stride = (std::uint32_t(width) + 3u) & ~3u;
    const std::uint32_t pixelBytes = stride * std::uint32_t(height);
    std::vector<std::uint8_t> head;
    auto u16 = [&](std::uint32_t v) {
        head.push_back(std::uint8_t(v));
        head.push_back(std::uint8_t(v >> 8));
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    head.push_back('B');
    head.push_back('M');
    u32(1078 + pixelBytes);
    u16(0);
    u16(0);
    u32(1078);
    u32(40);
    u32(std::uint32_t(width));
    u32(std::uint32_t(height));
    u16(1);
    u16(8);
    u32(0);
    u32(std::uint32_t(width) * std::uint32_t(height));
    u32(0);
    u32(0);
    u32(256);
    u32(0);
    for (int i = 0; i < 256; ++i) {
        head.push_back(std::uint8_t(i));
        head.push_back(std::uint8_t(i));
        head.push_back(std::uint8_t(i));
        head.push_back(0);
    }
    // Made in memory and put down whole.
    std::vector<std::uint8_t> row(stride, 0);
    for (int r = height - 1; r >= 0; --r) {
        for (int c = 0; c < width; ++c)
            row[std::size_t(c)] = std::uint8_t((std::uint32_t(frame[std::size_t(r) * std::size_t(width) + std::size_t(c)]) >> 10) & 0xFF);
        head.insert(head.end(), row.begin(), row.end());
    }
    const bool ok = quillon::platform::writeWholeFile(path, head.data(), head.size());
    if (!ok)
        RQLOG(4, fn, "打开bmp文件失败");
    if (ok)
        RQLOG(0, fn, "保存BMP图像成功");
    return ok;
}

}  // namespace rq
