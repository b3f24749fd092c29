/*
 * Reads and writes typed settings in an ini file and fills the detector configuration from them.
 * CIniFile loads the file once when it is built, answers reads from memory with a default for what
 * is missing, and saves after each write. DetectorConfig::Load takes the values as they are, so
 * Check has to be called separately before the frame size and bit depth are relied on.
 */
#include "Config.h"

#include "Util.h"

#include <cstdio>
#include <cstdlib>

namespace rq {

CIniFile::CIniFile(std::string path) : m_path(std::move(path)) { m_ini.Load(m_path); }

int CIniFile::ReadInt(const std::string &section, const std::string &key, int def)
{
    int v = def;
    return m_ini.GetInt(section, key, v) ? v : def;
}

std::string CIniFile::ReadString(const std::string &section, const std::string &key, const std::string &def)
{
    std::string v;
    return m_ini.GetString(section, key, v) ? v : def;
}

int CIniFile::ReadList(const std::string &section, const std::string &key, std::list<std::string> &list,
                       const std::string &separator)
{
    // A missing key is split as empty text.
    return SplitText(ReadString(section, key, "").c_str(), list, separator);
}

bool CIniFile::WriteInt(const std::string &section, const std::string &key, int value)
{
    return WriteString(section, key, std::to_string(value));
}

bool CIniFile::WriteString(const std::string &section, const std::string &key, const std::string &value)
{
    // Each write saves the file at once, and a value that cannot be set skips the save.
    return m_ini.SetString(section, key, value, true) && m_ini.Save(m_path);
}

bool CIniFile::WriteList(const std::string &section, const std::string &key, const std::list<std::string> &list,
                         const std::string &separator)
{
    std::string joined;
    // The separator follows the last item too: a and b with a comma give "a,b,".
    for (const auto &item : list)
        joined += item + separator;
    return WriteString(section, key, joined);
}

double CIniFile::ReadDouble(const std::string &section, const std::string &key, double def)
{
    std::string v = ReadString(section, key, "");
    // An empty value counts as missing and gives the default, while text that is no number gives
    // 0.
    return v.empty() ? def : std::atof(v.c_str());
}

bool CIniFile::WriteDouble(const std::string &section, const std::string &key, double value)
{
    char buf[64];
    // Six decimals are kept, so 0.1234567 is stored as 0.123457.
    std::snprintf(buf, sizeof buf, "%f", value);
    return WriteString(section, key, buf);
}

void DetectorConfig::Load(const std::string &file)
{
    *this = DetectorConfig();
    // Set after the reset above, which would otherwise clear it.
    path = file;
    CIniFile ini(file);
    cmd = ini.ReadString("GLOBAL_CFG", "cmd", "");
    imagePath = ini.ReadString("GLOBAL_CFG", "Imagepath", "D:\\IMAGE");
    rawTempPath = ini.ReadString("GLOBAL_CFG", "RawTempPath", "RawTempPath");
    datTempPath = ini.ReadString("GLOBAL_CFG", "DatTempPath", "DatTempPath");
    width = ini.ReadInt("Detector_setting", "imagewidth", 352);
    // The spelling of the key is the one used in the settings files; with another spelling the
    // height would fall back to 425.
    height = ini.ReadInt("Detector_setting", "imageHeigth", 425);
    bits = ini.ReadInt("Detector_setting", "imagebit", 18);
    crop = ini.ReadInt("Detector_setting", "CropPixel", 0);
    saveRaw = ini.ReadInt("GLOBAL_CFG", "SaveRaw", 0) != 0;
}

std::string DetectorConfig::Check() const
{
    char buf[160];
    // Both limits are allowed: 4096 passes and 4097 does not. Only the first problem found is
    // reported, and an empty text means that there is none.
    if (width < 1 || width > 4096 || height < 1 || height > 4096) {
        std::snprintf(buf, sizeof buf, "frame size %d x %d out of bounds (1 to 4096)", width, height);
        return buf;
    }
    if (bits < 8 || bits > 20) {
        std::snprintf(buf, sizeof buf, "bits per pixel %d out of bounds (8 to 20)", bits);
        return buf;
    }
    return {};
}

}  // namespace rq
