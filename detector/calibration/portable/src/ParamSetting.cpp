/*
 * Reads typed settings from an INI file through CIniParser, with fallbacks for where a value may
 * stand. Open builds a fresh parser and remembers the path and a preferred section. The typed
 * getters share one lookup routine and give it a callback that asks the parser for their type.
 * Without an open file each lookup returns false.
 */
#include "portable/ParamSetting.h"

namespace fpd::portable {

bool ParamSettingBySdkIniParser::Open(const std::string &path, const std::string &preferredSection) {
    Close();
    path_ = path;
    preferred_ = preferredSection;
    ini_ = std::make_unique<CIniParser>(CIniParser::BackupRule::KeepCopy);
    return ini_->Load(path);
}

// The preferred section goes first, and within a section key goes before altKey; the first hit
// ends the search. With sections A (preferred) and B and keys k and m, the order is A/k, A/m, B/k,
// B/m. An empty preferred section is skipped, while an empty caller section is still asked, hence
// the pointer comparison.
template <class Get>
bool ParamSettingBySdkIniParser::search(const std::string &key, const std::string &section, const std::string &altKey,
                                        Get &&get) const {
    if (!IsOpen()) return false;
    for (const std::string *sec : {&preferred_, &section}) {
        if (sec->empty() && sec == &preferred_) continue;
        for (const std::string *k : {&key, &altKey})
            if (!k->empty() && get(*sec, *k)) return true;
    }
    return false;
}

bool ParamSettingBySdkIniParser::GetString(std::string &out, const std::string &key, const std::string &section,
                                           const std::string &altKey) const {
    out.clear();
    return search(key, section, altKey, [&](const std::string &s, const std::string &k) {
        return ini_->GetString(s, k, out);
    });
}

bool ParamSettingBySdkIniParser::GetDouble(double &out, const std::string &key, const std::string &section,
                                           const std::string &altKey) const {
    return search(key, section, altKey, [&](const std::string &s, const std::string &k) {
        return ini_->GetDouble(s, k, out);
    });
}

bool ParamSettingBySdkIniParser::GetFloat(float &out, const std::string &key, const std::string &section,
                                          const std::string &altKey) const {
    return search(key, section, altKey, [&](const std::string &s, const std::string &k) {
        return ini_->GetFloat(s, k, out);
    });
}

bool ParamSettingBySdkIniParser::GetBool(bool &out, const std::string &key, const std::string &section,
                                         const std::string &altKey) const {
    return search(key, section, altKey, [&](const std::string &s, const std::string &k) {
        return ini_->GetBool(s, k, out);
    });
}

bool ParamSettingBySdkIniParser::GetInt(int32_t &out, const std::string &key, const std::string &section,
                                        const std::string &altKey) const {
    return search(key, section, altKey, [&](const std::string &s, const std::string &k) {
        // The local keeps out unchanged when the lookup fails, so a caller can preload out with
        // its default.
        int v = 0;
        if (!ini_->GetInt(s, k, v)) return false;
        out = v;
        return true;
    });
}

bool ParamSettingBySdkIniParser::GetLong(int32_t &out, const std::string &key, const std::string &section,
                                         const std::string &altKey) const {
    return GetInt(out, key, section, altKey);
}

}  // namespace fpd::portable
