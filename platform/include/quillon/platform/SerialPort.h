#pragma once
// Serial ports: the listing of the machine's ports and a raw termios port.
#include "quillon/platform/Export.h"
#include <cstddef>
#include <string>
#include <vector>

namespace quillon::platform {

struct SerialPortInfo {
    std::string name;  // "COM7", "ttyUSB0"
    int number = 0;    // the port number callers report ("COM12" -> 12)
    std::string path;  // device path to open
};

// The serial ports in a stable order. With QUILLON_SERIAL_DIR set, the entries "COM<n>" of
// that folder (links to pty slaves) in numeric order, the number read from the text after the
// first three characters (0 when that is no number). Otherwise /dev/ttyACM* then /dev/ttyUSB*,
// each in numeric order, numbered 1, 2, ... in that order.
QUILLON_PLATFORM_EXPORT std::vector<SerialPortInfo> listSerialPorts();

// Number of a port name: the decimal value of the text after its first three characters.
QUILLON_PLATFORM_EXPORT int serialPortNumber(const std::string &name);

// A raw serial port on termios. Not copyable; closes itself.
class QUILLON_PLATFORM_EXPORT SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;

    // Opens read-write, not as controlling terminal; raw, 8N1, no flow control, DTR cleared
    // (ignored where the device has no modem lines), both queues purged.
    bool open(const std::string &path, unsigned baud = 921600);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    // Writes all bytes within timeoutMs; returns the count written, -1 on an error.
    long write(const void *data, std::size_t count, int timeoutMs = 1000);
    // Reads up to count bytes already queued; returns the count, -1 on an error.
    long read(void *data, std::size_t count);
    // Bytes waiting to be read, -1 when the port cannot be queried.
    long queued() const;
    // Drops everything queued in both directions.
    bool purge();
    // False once the device is gone (hang-up, EIO or lost line settings).
    bool linkAlive() const;
    // Waits without spinning until at least count bytes are queued; false on time-out or loss.
    bool waitQueued(std::size_t count, int timeoutMs) const;

    // Puts a descriptor into raw 8N1 mode at the given speed.
    static bool makeRaw(int fd, unsigned baud);

private:
    int m_fd = -1;
};

}  // namespace quillon::platform
