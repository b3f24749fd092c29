#pragma once
// A small INI reader and writer shared by the panel driver and the calibration module.
// Lines are read as they stand: nothing is trimmed, the first of ";#[=" decides what a
// line is, names and keys match without regard to ASCII case and keep the spelling they
// were first met with. All text is narrow (UTF-8, stored byte for byte).
//
// Two backup rules, chosen at construction:
//  - TempFile (panel driver): Save(path) writes "<path>.bak" and renames it over the path;
//    Load never looks at the ".bak".
//  - KeepCopy (calibration module): Save(path, true) first copies the existing file to
//    "<path>.bak"; Load restores "<path>.bak" over a file that yields no section and parses
//    it instead.
#include <string>
#include <vector>

namespace fpd {

class CIniParser {
public:
    enum class BackupRule { TempFile, KeepCopy };

    explicit CIniParser(BackupRule rule = BackupRule::TempFile) : rule_(rule) {}
    virtual ~CIniParser() = default;

    bool Load(const std::string &path);
    bool Parse(const std::string &path);
    // TempFile rule: write by way of "<path>.bak". KeepCopy rule: Save(path, false).
    bool Save(const std::string &path);
    // Writes in place; with makeBackup the existing file is first copied to "<path>.bak".
    bool Save(const std::string &path, bool makeBackup);

    // How an integer value reads: missing, a whole decimal number within int (blanks around
    // it allowed), or refused as no number or out of int's range.
    enum class IntValue { kMissing, kOk, kNotANumber, kOutOfRange };
    static IntValue ParseInt(const std::string &text, int &out);
    // out is set only for kOk; text receives the stored value whenever the key is present.
    IntValue ReadInt(const std::string &section, const std::string &key, int &out, std::string *text = nullptr) const;

    bool GetString(const std::string &section, const std::string &key, std::string &out) const;
    // True for a value that ReadInt reads as kOk; any other value leaves out as it was, so
    // that the caller's default stays.
    bool GetInt(const std::string &section, const std::string &key, int &out) const;
    bool GetDouble(const std::string &section, const std::string &key, double &out) const;
    bool GetFloat(const std::string &section, const std::string &key, float &out) const;
    bool GetBool(const std::string &section, const std::string &key, bool &out) const;
    bool SetString(const std::string &section, const std::string &key, const std::string &value, bool create);
    bool SetInt(const std::string &section, const std::string &key, int value);
    bool SetDouble(const std::string &section, const std::string &key, double value);

    int GetSectionCount() const { return static_cast<int>(names_.size()); }
    void Clear();
    void AddSection(const std::string &name);
    bool AddComment(int sectionIndex, const std::string &text);
    bool FindSection(const std::string &name, int &index) const;
    bool FindKey(int sectionIndex, const std::string &key, int &index) const;

    const std::string &Path() const { return path_; }
    const std::vector<std::string> &HeadComments() const { return headComments_; }
    const std::vector<std::string> &SectionNames() const { return names_; }
    // Keys, values and comments of a section, in stored order (empty for a bad index).
    std::vector<std::string> Keys(int sectionIndex) const;
    std::vector<std::string> Comments(int sectionIndex) const;

private:
    struct Section {
        std::vector<std::string> keys, values, comments;
    };
    bool writeTo(const std::string &path) const;

    BackupRule rule_;
    std::string path_;
    std::vector<std::string> headComments_;
    std::vector<std::string> names_;
    std::vector<Section> sections_;
};

}  // namespace fpd
