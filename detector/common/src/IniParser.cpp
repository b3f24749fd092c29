#include "fpd/IniParser.h"

#include <quillon/platform/WholeFile.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <boost/filesystem.hpp>

namespace fpd {

namespace {

bool sameName(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x == y) continue;
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

bool copyOver(const std::string &from, const std::string &to) {
    boost::system::error_code ec;
    boost::filesystem::copy_file(from, to, boost::filesystem::copy_options::overwrite_existing, ec);
    return !ec;
}

}  // namespace

bool CIniParser::FindSection(const std::string &name, int &index) const {
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (sameName(names_[i], name)) {
            index = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

bool CIniParser::FindKey(int sectionIndex, const std::string &key, int &index) const {
    if (sectionIndex < 0 || sectionIndex >= static_cast<int>(sections_.size())) return false;
    const auto &keys = sections_[sectionIndex].keys;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (sameName(keys[i], key)) {
            index = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

void CIniParser::AddSection(const std::string &name) {
    int idx;
    if (FindSection(name, idx)) return;
    names_.push_back(name);
    sections_.emplace_back();
}

bool CIniParser::AddComment(int sectionIndex, const std::string &text) {
    if (sectionIndex < 0 || sectionIndex >= static_cast<int>(sections_.size())) return false;
    sections_[sectionIndex].comments.push_back(text);
    return true;
}

void CIniParser::Clear() {
    names_.clear();
    sections_.clear();
    headComments_.clear();
}

std::vector<std::string> CIniParser::Keys(int i) const {
    return i >= 0 && i < static_cast<int>(sections_.size()) ? sections_[i].keys : std::vector<std::string>();
}

std::vector<std::string> CIniParser::Comments(int i) const {
    return i >= 0 && i < static_cast<int>(sections_.size()) ? sections_[i].comments : std::vector<std::string>();
}

bool CIniParser::Parse(const std::string &path) {
    path_ = path;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string current;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::size_t pos = line.find_first_of(";#[=");
        if (pos == std::string::npos) continue;
        char marker = line[pos];
        if (marker == ';' || marker == '#') {
            std::string text = line.substr(pos + 1);
            if (names_.empty()) {
                headComments_.push_back(text);
            } else {
                int idx;
                if (FindSection(current, idx)) AddComment(idx, text);
            }
        } else if (marker == '[') {
            std::size_t close = line.rfind(']');
            if (close == std::string::npos || close <= pos) continue;
            current = line.substr(pos + 1, close - pos - 1);
            AddSection(current);
        } else {
            SetString(current, line.substr(0, pos), line.substr(pos + 1), true);
        }
    }
    return !names_.empty();
}

bool CIniParser::Load(const std::string &path) {
    if (rule_ == BackupRule::TempFile) return Parse(path);
    // Keep what the object held, so that a second parse from the backup does not add the
    // damaged file's comments twice.
    auto heads = headComments_;
    auto names = names_;
    auto sections = sections_;
    if (Parse(path)) return true;
    if (!copyOver(path + ".bak", path)) return false;
    headComments_ = std::move(heads);
    names_ = std::move(names);
    sections_ = std::move(sections);
    return Parse(path);
}

bool CIniParser::GetString(const std::string &section, const std::string &key, std::string &out) const {
    int s, k;
    if (!FindSection(section, s) || !FindKey(s, key, k)) {
        out.clear();
        return false;
    }
    out = sections_[s].values[k];
    return true;
}

CIniParser::IntValue CIniParser::ParseInt(const std::string &text, int &out) {
    size_t i = 0, end = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (i < end && blank(text[i])) ++i;
    while (end > i && blank(text[end - 1])) --end;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == end) return IntValue::kNotANumber;
    long long v = 0;
    bool tooLarge = false;
    for (; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return IntValue::kNotANumber;
        if (!tooLarge) v = v * 10 + (text[i] - '0');
        if (v > 2147483648LL) tooLarge = true;
    }
    if (negative) v = -v;
    if (tooLarge || v > 2147483647LL || v < -2147483648LL) return IntValue::kOutOfRange;
    out = static_cast<int>(v);
    return IntValue::kOk;
}

CIniParser::IntValue CIniParser::ReadInt(const std::string &section, const std::string &key, int &out,
                                         std::string *text) const {
    std::string v;
    if (!GetString(section, key, v)) return IntValue::kMissing;
    if (text) *text = v;
    return ParseInt(v, out);
}

bool CIniParser::GetInt(const std::string &section, const std::string &key, int &out) const {
    return ReadInt(section, key, out) == IntValue::kOk;
}

bool CIniParser::GetDouble(const std::string &section, const std::string &key, double &out) const {
    std::string v;
    if (!GetString(section, key, v)) return false;
    out = std::atof(v.c_str());
    return true;
}

bool CIniParser::GetFloat(const std::string &section, const std::string &key, float &out) const {
    double d;
    if (!GetDouble(section, key, d)) return false;
    out = static_cast<float>(d);
    return true;
}

bool CIniParser::GetBool(const std::string &section, const std::string &key, bool &out) const {
    int v;
    if (!GetInt(section, key, v)) return false;
    out = v != 0;
    return true;
}

bool CIniParser::SetString(const std::string &section, const std::string &key, const std::string &value, bool create) {
    int s;
    if (!FindSection(section, s)) {
        if (!create) return false;
        names_.push_back(section);
        sections_.emplace_back();
        s = static_cast<int>(names_.size()) - 1;
    }
    int k;
    if (FindKey(s, key, k)) {
        sections_[s].values[k] = value;
        return true;
    }
    if (!create) return false;
    sections_[s].keys.push_back(key);
    sections_[s].values.push_back(value);
    return true;
}

bool CIniParser::SetInt(const std::string &section, const std::string &key, int value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", value);
    return SetString(section, key, buf, true);
}

bool CIniParser::SetDouble(const std::string &section, const std::string &key, double value) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%f", value);
    return SetString(section, key, buf, true);
}

// The whole text is made in memory and put down whole: the file holds the new settings or,
// when the disk refuses, the ones it held.
bool CIniParser::writeTo(const std::string &path) const {
    std::string text;
    auto line = [&](const std::string &a, const std::string &b = std::string(), const std::string &c = std::string()) {
        text += a;
        text += b;
        text += c;
        text += "\r\n";
    };
    for (const auto &c : headComments_) line(";", c);
    if (!headComments_.empty()) line("");
    for (std::size_t i = 0; i < names_.size(); ++i) {
        line("[", names_[i], "]");
        for (const auto &c : sections_[i].comments) line(";", c);
        for (std::size_t k = 0; k < sections_[i].keys.size(); ++k) line(sections_[i].keys[k], "=", sections_[i].values[k]);
        line("");
    }
    return quillon::platform::writeWholeFile(path, text);
}

bool CIniParser::Save(const std::string &path) {
    if (rule_ == BackupRule::KeepCopy) return Save(path, false);
    const std::string temp = path + ".bak";
    if (!writeTo(temp)) return false;  // an incomplete ".bak" never replaces the target
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

bool CIniParser::Save(const std::string &path, bool makeBackup) {
    if (makeBackup) copyOver(path, path + ".bak");
    path_ = path;
    return writeTo(path);
}

}  // namespace fpd
