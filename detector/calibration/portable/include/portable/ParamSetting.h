/*
 * Gives the engine typed, read-only access to its settings through an abstract reader and one
 * implementation that sits on the SDK's ini parser. A caller opens a path together with a
 * preferred section, checks IsOpen, then asks for values with a key, a section and an alternative
 * key. The path and the preferred section live in the base, the parser in the implementation.
 */
#pragma once
// Where the portable engine reads its "Cfg_" settings: a preferred (mode) section first,
// then the section the reader names; in each, the key and then an alternative key.
#include <memory>
#include <string>

#include "fpd/IniParser.h"

namespace fpd::portable {

class ParamSetting {
public:
    virtual ~ParamSetting() = default;
    virtual bool Open(const std::string &path, const std::string &preferredSection) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual const std::string &GetPath() const { return path_; }
    virtual const std::string &GetPreferredSection() const { return preferred_; }
    // True when found; GetString empties its output on a miss, the others leave it as it was.
    virtual bool GetString(std::string &out, const std::string &key, const std::string &section,
                           const std::string &altKey) const = 0;
    // Since a miss leaves out untouched, a caller can store its default there first and ignore the
    // result: a value preset to 1.5 is still 1.5 afterwards.
    virtual bool GetDouble(double &out, const std::string &key, const std::string &section,
                           const std::string &altKey) const = 0;
    virtual bool GetFloat(float &out, const std::string &key, const std::string &section,
                          const std::string &altKey) const = 0;
    virtual bool GetBool(bool &out, const std::string &key, const std::string &section,
                         const std::string &altKey) const = 0;
    virtual bool GetInt(int32_t &out, const std::string &key, const std::string &section,
                        const std::string &altKey) const = 0;
    // Fills the same 32-bit type as GetInt.
    virtual bool GetLong(int32_t &out, const std::string &key, const std::string &section,
                         const std::string &altKey) const = 0;

protected:
    std::string path_, preferred_;
};

class ParamSettingBySdkIniParser : public ParamSetting {
public:
    bool Open(const std::string &path, const std::string &preferredSection) override;
    // Drops only the parser. path_ and preferred_ keep their last values, so IsOpen, not GetPath,
    // tells whether there are settings to read.
    void Close() override { ini_.reset(); }
    // A parser without sections counts as not open, so an existing but empty file gives false.
    bool IsOpen() const override { return ini_ && ini_->GetSectionCount() > 0; }
    bool GetString(std::string &out, const std::string &key, const std::string &section,
                   const std::string &altKey) const override;
    bool GetDouble(double &out, const std::string &key, const std::string &section,
                   const std::string &altKey) const override;
    bool GetFloat(float &out, const std::string &key, const std::string &section,
                  const std::string &altKey) const override;
    bool GetBool(bool &out, const std::string &key, const std::string &section,
                 const std::string &altKey) const override;
    bool GetInt(int32_t &out, const std::string &key, const std::string &section,
                const std::string &altKey) const override;
    bool GetLong(int32_t &out, const std::string &key, const std::string &section,
                 const std::string &altKey) const override;

private:
    template <class Get> bool search(const std::string &key, const std::string &section, const std::string &altKey,
                                     Get &&get) const;
    // Sole owner of the parser, which makes the class non-copyable; null before the first Open and
    // after Close.
    std::unique_ptr<CIniParser> ini_;
};

}  // namespace fpd::portable
