#pragma once
// Fixtures shared by the DICOM bridge tests: BMP files made in memory, peers on loopback ports.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dicomtest {

using Bytes = std::vector<std::uint8_t>;

// BMP files, rows given top-down. 8-bit: grey palette, one byte a pixel. 24-bit: R,G,B a pixel.
// 16-bit: 5-5-5 words.
Bytes bmp8(int width, int height, const Bytes &pixels);
Bytes bmp24(int width, int height, const Bytes &rgb);
Bytes bmp16(int width, int height, const std::vector<std::uint16_t> &words);
// Only the two headers of an uncompressed BMP, as a file claims them.
Bytes bmpHeaders(std::int32_t width, std::int32_t height, std::uint16_t bpp, std::uint32_t compression = 0);

void writeFile(const std::string &path, const Bytes &bytes);
Bytes readFile(const std::string &path);
bool fileExists(const std::string &path);

// An uncompressed 16-bit grey DICOM file (12 bits stored) of width x height with a gradient.
bool writeSixteenBitDicom(const std::string &path, int width, int height);

// DCMTK's compression tools and the options that make each write a file the installed DCMTK
// decodes again.
struct Compression {
    const char *name;
    const char *tool;
    const char *option;
    bool lossless;
};
extern const Compression kCompressions[4];
// Runs the tool of c on in, writing out; true when it wrote the file.
bool compress(const Compression &c, const std::string &in, const std::string &out, QString *output = nullptr);

// Text of a top-level attribute of a DICOM file ("<missing>" when absent).
std::string attribute(const std::string &dcmPath, std::uint16_t group, std::uint16_t element);

// The UIDs that make a file one instance of one series of one study.
struct Uids {
    std::string instance, study, series;
    bool operator==(const Uids &o) const { return instance == o.instance && study == o.study && series == o.series; }
    bool operator<(const Uids &o) const
    {
        return instance != o.instance ? instance < o.instance : study != o.study ? study < o.study : series < o.series;
    }
};
Uids uids(const std::string &dcmPath);
// The UIDs of every file of a folder, in the order of the numbers that name them ("1.dcm", "2.dcm"
// of lostanswerscp), other names after them by name.
std::vector<Uids> uidsInFolder(const QString &folder);

// The storage peer "lostanswerscp <port> <folder> [<lose>]": keeps every data set it is sent as
// <folder>/<n>.dcm and aborts instead of answering the first <lose> stores.
QString lostAnswerScp();

// A peer program started with its listening sockets bound to 127.0.0.1.
class Peer
{
public:
    ~Peer();
    // Starts program (found with findSystemProgram, or a full path) and waits until the program itself
    // listens on port (the one freeLoopbackPort holds for it); false when it ends before, or another
    // program's listener holds the port.
    bool start(const QString &program, const QStringList &args, quint16 port, const QString &workDir = {});
    void stop();
    QString output();

private:
    std::unique_ptr<QProcess> process_;
};

// A peer that takes connections and never says a word: a loopback listening socket nobody
// accepts from (not inherited by programs started later). Closing it resets the connections
// waiting on it.
class SilentPeer
{
public:
    SilentPeer();
    ~SilentPeer();
    SilentPeer(const SilentPeer &) = delete;
    SilentPeer &operator=(const SilentPeer &) = delete;
    void close();
    quint16 port() const { return port_; }

private:
    int fd_ = -1;
    quint16 port_ = 0;
};

// Runs a program to its end; returns its exit code (or -1) and its merged output.
int run(const QString &program, const QStringList &args, QString *output = nullptr, const QString &workDir = {});

}  // namespace dicomtest
