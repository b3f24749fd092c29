#pragma once
// DetectorCfg.ini and its reader.
#include <list>
#include <string>

#include "fpd/IniParser.h"

namespace rq {

class IOption {
public:
    virtual ~IOption() = default;
};

// Profile rules: section and key names without regard to case, a missing key gives the
// default, integers are read from their leading digits.
class CIniFile : public IOption {
public:
    explicit CIniFile(std::string path);
    virtual int ReadInt(const std::string &section, const std::string &key, int def);
    virtual std::string ReadString(const std::string &section, const std::string &key, const std::string &def);
    virtual int ReadList(const std::string &section, const std::string &key, std::list<std::string> &list,
                         const std::string &separator);
    virtual bool WriteInt(const std::string &section, const std::string &key, int value);
    virtual bool WriteString(const std::string &section, const std::string &key, const std::string &value);
    virtual bool WriteList(const std::string &section, const std::string &key, const std::list<std::string> &list,
                           const std::string &separator);
    virtual double ReadDouble(const std::string &section, const std::string &key, double def);
    virtual bool WriteDouble(const std::string &section, const std::string &key, double value);

private:
    std::string m_path;
    fpd::CIniParser m_ini;
};

struct DetectorConfig {
    std::string path;
    std::string cmd;
    std::string imagePath = "D:\\IMAGE";
    std::string rawTempPath = "RawTempPath";
    std::string datTempPath = "DatTempPath";
    bool saveRaw = false;
    int width = 352;
    int height = 425;
    int bits = 18;
    int crop = 0;

    void Load(const std::string &file);
    // Empty when the frame sizes are within bounds, else the reason.
    std::string Check() const;
};

}  // namespace rq
