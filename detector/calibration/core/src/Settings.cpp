/*
 * Reads calibration settings from two ini files into four groups of fields: main, defect,
 * grid-line and finder. Reset methods set defaults, OpenSettingsFiles loads and caches the files,
 * and the Read methods lay file values over the fields, generally leaving a field alone when its
 * key is absent. A read makes a plain pass over the ordinary sections and, if a feature section
 * applies, a second pass taking the same keys from that one section. ReadSettings covers main,
 * defect and grid-line values, while the finder needs its own call. The last functions store one
 * tick value in a separate rec.ini.
 */
#include "morvane/Settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include <boost/filesystem.hpp>

#include "fpd/Log.h"
#include "fpd/Text.h"

namespace morvane {
namespace {

// Expects lo <= hi; with the bounds swapped the result would be hi for every v.
int clampInt(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// Reads keys of one pass: from their own section in the plain pass, all from one section
// in the feature pass.
class KeyReader {
public:
    // The parser and the file name are held by reference, so a reader must not outlive them. The
    // section name is copied, which lets callers pass a temporary string.
    KeyReader(const fpd::CIniParser &ini, const std::string &file, CLog *log, const std::string &only)
        : ini_(ini), file_(file), log_(log), only_(only) {}

    bool has(const char *sec, const std::string &key) const {
        std::string v;
        return ini_.GetString(section(sec), key, v);
    }
    // A value that is no whole number within int keeps out (the key's default), with one line.
    bool Int(const char *sec, const std::string &key, int &out) const {
        std::string text;
        switch (ini_.ReadInt(section(sec), key, out, &text)) {
        case fpd::CIniParser::IntValue::kOk: return true;
        case fpd::CIniParser::IntValue::kMissing: return false;
        case fpd::CIniParser::IntValue::kNotANumber:
            if (log_) log_->warn(u"Key %s in %s is not a number (\"%s\"): %d is used.", key, file_, text, out);
            return false;
        case fpd::CIniParser::IntValue::kOutOfRange:
            if (log_)
                log_->warn(u"Key %s in %s is out of -2147483648 ... 2147483647 (\"%s\"): %d is used.", key, file_, text,
                           out);
            return false;
        }
        return false;
    }
    bool Bool(const char *sec, const std::string &key, bool &out) const {
        // Parsing goes into a local that starts from the current value, so a bad value is logged
        // with the number that stays in force. Any non-zero number counts as true, for example 2.
        int v = out ? 1 : 0;
        if (!Int(sec, key, v)) return false;
        out = v != 0;
        return true;
    }
    bool Double(const char *sec, const std::string &key, double &out) const {
        return ini_.GetDouble(section(sec), key, out);
    }
    bool Float(const char *sec, const std::string &key, float &out) const {
        return ini_.GetFloat(section(sec), key, out);
    }
    // An int kept in a narrower field (its low bits).
    template <class T> bool Narrow(const char *sec, const std::string &key, T &out) const {
        int v = 0;
        if (!Int(sec, key, v)) return false;
        // No range check takes place: 300 stored in a uint8_t field becomes 44 (300 - 256).
        out = static_cast<T>(v);
        return true;
    }
    bool plain() const { return only_.empty(); }

private:
    // The single place where the two passes differ. With only_ empty, a key asked for in "gain" is
    // read from "gain"; with only_ set to "b_gos", the same request goes to "b_gos", whatever
    // section the caller names.
    std::string section(const char *sec) const { return only_.empty() ? std::string(sec) : only_; }
    const fpd::CIniParser &ini_;
    const std::string &file_;
    CLog *log_;
    std::string only_;
};

const char *const kLaneNames[] = {"Offset", "Gain", "OffsetAndGain", "Ghost", "Clipping"};

void readGhost(const KeyReader &r, const char *prefix, const char *suffix, GhostCoefficients &g) {
    // Key names are prefix, letter, suffix: "Cfg_PostGhost" with "_7_1" gives
    // "Cfg_PostGhostA_7_1". Each coefficient is read on its own, so a file may replace one and
    // keep the other four.
    const std::string p(prefix), s(suffix);
    r.Double("ghost", p + "A" + s, g.A);
    r.Double("ghost", p + "B" + s, g.B);
    r.Double("ghost", p + "C" + s, g.C);
    r.Double("ghost", p + "D" + s, g.D);
    r.Double("ghost", p + "K" + s, g.K);
}

// The eight non-full-field keys take effect only when all are present.
void readNffGroup(const KeyReader &r, const std::string &suffix, Margins &dummy, Margins &info) {
    const char *sides[] = {"Left", "Top", "Right", "Bottom"};
    int v[8];
    // Indexes 0 to 3 are the dummy margins and 4 to 7 the info margins, both in the order of
    // sides. For i = 6 and the suffix "_gos" the key is "Cfg_NFFInfoDummyRight_gos".
    for (int i = 0; i < 8; ++i) {
        const std::string key = std::string(i < 4 ? "Cfg_NFFDummy" : "Cfg_NFFInfoDummy") + sides[i % 4] + suffix;
        // Values gather in v first, so leaving here on a missing or unreadable key changes neither
        // margin set.
        if (!r.Int("non-full-field", key, v[i])) return;
    }
    dummy = {v[0], v[1], v[2], v[3]};
    info = {v[4], v[5], v[6], v[7]};
}

void readOdml(const KeyReader &r, MainSettings &m) {
    const char *s = "od-ml";
    r.Bool(s, "Cfg_EnableOdml", m.Cfg_EnableOdml);
    // With the feature off, the remaining od-ml keys are not read and their fields keep what the
    // reset or an earlier read gave them.
    if (!m.Cfg_EnableOdml) return;
    r.Bool(s, "Cfg_OdmlEnableWhenDark", m.Cfg_OdmlEnableWhenDark);
    r.Bool(s, "Cfg_OdmlEnableWhenGenOffset", m.Cfg_OdmlEnableWhenGenOffset);
    r.Bool(s, "Cfg_OdmlEnableWhenGenGain", m.Cfg_OdmlEnableWhenGenGain);
    r.Bool(s, "Cfg_OdmlEnableWhenGenDefect", m.Cfg_OdmlEnableWhenGenDefect);
    OdmlParameters &o = m.odml;
    // These switches are stored as uint8_t, which Bool cannot write to directly. The lambda goes
    // through a bool and normalises the stored value to 0 or 1, but only when the key was read.
    auto flag = [&](const char *key, uint8_t &f) {
        bool b = f != 0;
        if (r.Bool(s, key, b)) f = b ? 1 : 0;
    };
    flag("Cfg_OdmlEnableP", o.EnableP);
    flag("Cfg_OdmlEnableW", o.EnableW);
    flag("Cfg_OdmlIsFirstP", o.IsFirstP);
    flag("Cfg_OdmlIsDual", o.IsDual);
    flag("Cfg_OdmlEnableControlTrailing", o.EnableControlTrailing);
    flag("Cfg_OdmlEnableAutoProcessors", o.EnableAutoProcessors);
    r.Int(s, "Cfg_OdmlProcessorNum", o.ProcessorNum);
    r.Int(s, "Cfg_OdmlWK", o.WK);
    r.Int(s, "Cfg_OdmlWL", o.WL);
    r.Int(s, "Cfg_OdmlWPK", o.WPK);
    r.Double(s, "Cfg_OdmlWPT", o.WPT);
    const std::pair<const char *, uint8_t *> bytes[] = {
        {"Cfg_OdmlProX", &o.ProX}, {"Cfg_OdmlProY", &o.ProY}, {"Cfg_OdmlPP", &o.PP},     {"Cfg_OdmlPPA", &o.PPA},
        {"Cfg_OdmlPPB", &o.PPB},   {"Cfg_OdmlPS", &o.PS},     {"Cfg_OdmlWA", &o.WA},     {"Cfg_OdmlWB", &o.WB},
        {"Cfg_OdmlWC", &o.WC},     {"Cfg_OdmlWD", &o.WD},     {"Cfg_OdmlWP", &o.WP},     {"Cfg_OdmlWPA", &o.WPA},
        {"Cfg_OdmlWPB", &o.WPB},   {"Cfg_OdmlWPC", &o.WPC},   {"Cfg_OdmlWPC2", &o.WPC2}, {"Cfg_OdmlWPD", &o.WPD},
        {"Cfg_OdmlWPD2", &o.WPD2}, {"Cfg_OdmlWPF", &o.WPF},   {"Cfg_OdmlWPG", &o.WPG}};
    // Each value goes through Narrow, so just its low eight bits are kept.
    for (const auto &b : bytes) r.Narrow(s, b.first, *b.second);
    char key[32];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(key, sizeof key, "Cfg_OdmlPro_%d", i + 1);
        r.Narrow(s, key, o.Pro[i]);
    }
    // A zero first entry means that no value was given, and the clipping values fill in. With
    // 60000 before and after, Pro starts 60000, 0; with 60000 before and 50000 after, it starts
    // 60000, 50000, 0. This relies on readMainPass having read the clipping keys before it calls
    // readOdml.
    if (o.Pro[0] == 0) {
        o.Pro[0] = static_cast<uint16_t>(m.Cfg_ClippingPreValue);
        if (m.Cfg_ClippingPreValue == m.Cfg_ClippingPostValue) {
            o.Pro[1] = 0;
        } else {
            o.Pro[1] = static_cast<uint16_t>(m.Cfg_ClippingPostValue);
            o.Pro[2] = 0;
        }
    }
    for (int i = 0; i < 4; ++i) {
        std::snprintf(key, sizeof key, "Cfg_OdmlPK_%d", i + 1);
        r.Int(s, key, o.PK[i]);
        std::snprintf(key, sizeof key, "Cfg_OdmlPT_%d", i + 1);
        r.Double(s, key, o.PT[i]);
    }
    // The first member is a format string that turns i into the key's number, so "Cfg_OdmlPA_%d"
    // at i = 0 reads "Cfg_OdmlPA_1" into PA[0]. Each array needs at least four elements.
    const std::pair<const char *, uint8_t *> fours[] = {
        {"Cfg_OdmlPA_%d", o.PA}, {"Cfg_OdmlPB_%d", o.PB}, {"Cfg_OdmlPF_%d", o.PF}, {"Cfg_OdmlPG_%d", o.PG}};
    for (const auto &f : fours)
        for (int i = 0; i < 4; ++i) {
            std::snprintf(key, sizeof key, f.first, i + 1);
            r.Narrow(s, key, f.second[i]);
        }
}

// In the plain pass a twin first takes its plain key's value (when present), then its own.
template <class T>
void readTwin(const KeyReader &r, const char *sec, const std::string &key, T &plainField, T &twin,
              bool (KeyReader::*get)(const char *, const std::string &, T &) const) {
    // The result counts as well as the value: got is false for a missing or unreadable key, and
    // then the twin must not be overwritten with a plain field that was never read.
    const bool got = (r.*get)(sec, key, plainField);
    // Example: a plain pass with Cfg_MaxGainPoints = 5 and no "_dynamic" key sets both fields to
    // 5. In the feature pass the plain key changes the plain field alone, so a twin value set by
    // the plain pass survives until the feature section names the twin itself.
    if (r.plain() && got) twin = plainField;
    (r.*get)(sec, key + "_dynamic", twin);
}

}  // namespace

// Puts all groups into a defined state before a file is opened, because the Read methods leave
// fields without a key untouched.
CalibSettings::CalibSettings(CLog *log) : log_(log) {
    ResetSettings(ProductDefaults{});
    ResetFinderSettings(0);
}

// Rebuilds main, grid and defect from their defaults and then applies what depends on the product.
// The finder group, the loaded files and the mode flags are not touched; ResetFinderSettings and
// ResetSettingsFiles handle those.
void CalibSettings::ResetSettings(const ProductDefaults &p) {
    main = MainSettings{};
    grid = GridLineSettings{};
    ResetDefectSettings(p.modelFamily, p.driveMode);
    // The whole structs were replaced above, so product-specific values have to be set after that
    // point. The areas use signed coordinates, and limitMain does not clamp them.
    if (p.product == 11) {
        main.gainKeyArea = {-1280, -320, -640, 320};
        main.defectKeyArea = {-1280, -320, -640, 320};
    }
    if (p.product == 58) {
        main.Cfg_GhostIntervalTime = 300;
        // The sub-product picks the coefficient set: 0 takes the first, any other number the
        // second. Ghost keys in the file can still replace single coefficients later.
        main.ghost = p.subProduct == 0 ? GhostCoefficients{0.619, -0.2326, 0.3639, -0.0357, 1.04}
                                       : GhostCoefficients{0.7631, -0.0391, 0.2148, -0.0059, 1.0};
    }
    main.nffDummy = p.dummy;
    main.nffInfoDummy = p.statistic;
    // These four start switched on. The file can change them only while Cfg_EnableOdml is on,
    // since readOdml returns early otherwise.
    main.odml.EnableP = main.odml.EnableW = main.odml.IsFirstP = main.odml.IsDual = 1;
    // These four copies mirror main and do not follow it by themselves. ReadSettings takes them
    // again after its own passes, and a new method that changes the margins or key areas has to
    // decide whether they must be refreshed as well.
    nffDummyEffective = main.nffDummy;
    nffInfoDummyEffective = main.nffInfoDummy;
    defectKeyAreaAsRead = main.defectKeyArea;
    gainKeyAreaAsRead = main.gainKeyArea;
}

// Forgets the loaded files and the current mode but leaves the settings values alone. The empty
// calibPath makes the next OpenSettingsFiles load from disk even for the same paths, and until
// then ReadDefectSettings and ReadFinderSettings return false.
void CalibSettings::ResetSettingsFiles() {
    Cfg_EnableUpdateIni = false;
    calibIni.Clear();
    grIni.Clear();
    calibPath.clear();
    grPath.clear();
    Cfg_EnableChildDynamic = Cfg_EnableChildGos = Cfg_EnableChildPrepAcq2 = Cfg_EnableChildSoftMFS =
        Cfg_EnableChildSoftMFSA = false;
    mode = ModeFlags{};
}

void CalibSettings::ResetDefectSettings(bool modelFamily, int driveMode) {
    defect = DefectSettings{};
    // On for drive mode 0 only. This is a default, so a Cfg_EnableDoubleBadLineDefect key in the
    // file still overrides it, as the matching key does for the detail coordinates below.
    defect.Cfg_EnableDoubleBadLineDefect = driveMode == 0;
    defect.Cfg_EnableDefectDetailCoordinates = modelFamily;
}

// Restores the finder defaults. The gate size has to be passed in again on each call, because
// replacing the struct wipes the value set before and no key in readFinderPass supplies it.
void CalibSettings::ResetFinderSettings(int gateSize) {
    finder = DefectFinderParameters{};
    finder.weakCut6GridLengthY = gateSize;
    // Just the first hard cut of each set gets a range here; the second keeps the struct's own
    // default.
    for (auto &set : finder.hardCut) set[0] = {5000, 65000};
    const DefectFinderParameters::WeakCut weak[9] = {{0.01f, 6, 0, 0, 0}, {0.01f, 6, 0.001f, 10, 0},
                                                     {6, 6, 12, 12, 0},   {6, 6, 0, 0, 0},
                                                     {7, 7, 0, 0, 0},     {6, 6, 0, 0, 0},
                                                     {6, 6, 0, 0, 0},     {0, 0, 0, 0, 0},
                                                     {0, 0, 0, 0, 0}};
    // Both sets start from the same nine rows. Afterwards the third cut of the second set is
    // replaced, so 6 becomes 6.5 and 12 becomes 15 there; doing it before the copy would lose the
    // change.
    for (auto &set : finder.weakCut) std::copy(std::begin(weak), std::end(weak), set);
    finder.weakCut[1][2] = {6.5f, 6.5f, 15, 15, 0};
}

// Loads both files and the switches that decide how later reads behave. It returns false only when
// the calibration file cannot be loaded, and in that case the cached parser and paths are still
// the previous ones.
bool CalibSettings::OpenSettingsFiles(const std::string &calibIniPath, const std::string &grIniPath) {
    // The same pair of paths is answered from the cache, so edits on disk go unnoticed here.
    // ReadSettings picks them up when Cfg_EnableUpdateIni is on. The check for an empty calibPath
    // keeps a fresh object from matching empty arguments.
    if (!calibPath.empty() && calibIniPath == calibPath && grIniPath == grPath) return true;
    // Loaded into a local parser so that a failed load cannot damage calibIni.
    fpd::CIniParser calib(fpd::CIniParser::BackupRule::KeepCopy);
    if (!calib.Load(calibIniPath)) return false;
    calibIni = calib;
    grIni.Clear();
    grIni.Load(grIniPath);  // a missing gr.ini keeps the grid-line defaults
    calibPath = calibIniPath;
    grPath = grIniPath;
    // Cleared first because Bool leaves its target alone when the key is absent; otherwise the
    // switch would carry over from the file opened before.
    Cfg_EnableUpdateIni = false;
    const KeyReader r(calibIni, calibPath, log_, std::string());
    r.Bool("else", "Cfg_EnableUpdateIni", Cfg_EnableUpdateIni);
    r.Bool("else", "Cfg_EnableChildDynamic", Cfg_EnableChildDynamic);
    r.Bool("else", "Cfg_EnableChildGos", Cfg_EnableChildGos);
    r.Bool("else", "Cfg_EnableChildPrepAcq2", Cfg_EnableChildPrepAcq2);
    r.Bool("else", "Cfg_EnableChildSoftMFS", Cfg_EnableChildSoftMFS);
    r.Bool("else", "Cfg_EnableChildSoftMFSA", Cfg_EnableChildSoftMFSA);
    return true;
}

// Turns the current mode into the name of the one feature section, or an empty string for none.
// Apart from subProduct6, a mode counts only when its Cfg_EnableChild switch is on too. With gos
// and softMfs active but Cfg_EnableChildSoftMFS off, the answer is "b_gos".
std::string CalibSettings::FeatureSectionName() const {
    if (mode.subProduct6) return "b_subproduct6";
    const bool gos = mode.gos && Cfg_EnableChildGos;
    const bool prep = mode.prepAcq2 && Cfg_EnableChildPrepAcq2;
    const bool mfs = mode.softMfs && Cfg_EnableChildSoftMFS;
    const bool mfsa = mode.softMfsa && Cfg_EnableChildSoftMFSA;
    // Dynamic mode is tested before the others and combines with gos alone; prepAcq2, softMfs and
    // softMfsa have no effect on the name while it applies. In the branches below the first match
    // wins, in the order prep, mfs, mfsa.
    if (mode.dynamic && Cfg_EnableChildDynamic) return gos ? "b_dynamic_gos" : "b_dynamic";
    if (gos) {
        if (prep) return "b_gos_prepacq2";
        if (mfs) return "b_gos_mfs";
        if (mfsa) return "b_gos_mfsa";
        return "b_gos";
    }
    if (prep) return "b_prepacq2";
    if (mfs) return "b_mfs";
    if (mfsa) return "b_mfsa";
    return std::string();
}

std::string CalibSettings::chosenSection(const char *section) const {
    // Null and empty mean different things: null asks for the section that fits the mode, while an
    // empty string asks for no feature section and so for the plain pass alone.
    return section ? std::string(section) : FeatureSectionName();
}

// The fresh copy is used only while ReadSettings is running; other callers get the parser cached
// by OpenSettingsFiles.
const fpd::CIniParser &CalibSettings::activeCalibIni() const { return useFresh_ ? freshCalib_ : calibIni; }

void CalibSettings::readMainPass(const fpd::CIniParser &ini, const std::string &file, const std::string &only,
                                 bool plain) {
    // One list of keys serves both passes. The plain pass hands the reader an empty name so that
    // each key comes from its own section; the feature pass hands it the section name and the
    // "offset" or "gain" arguments are ignored. A key added here is therefore readable from both
    // places, and its name must be unique across sections.
    const KeyReader r(ini, file, log_, plain ? std::string() : only);
    MainSettings &m = main;
    // offset
    r.Int("offset", "Cfg_GenPreOffsetTmplMinSpaceMB", m.Cfg_GenPreOffsetTmplMinSpaceMB);
    r.Int("offset", "Cfg_Base", m.Cfg_Base);
    readTwin(r, "offset", "Cfg_PreOffsetTotalFrames", m.Cfg_PreOffsetTotalFrames, m.Cfg_PreOffsetTotalFrames_dynamic,
             &KeyReader::Int);
    // gain
    r.Int("gain", "Cfg_GenGainTmplMinSpaceMB", m.Cfg_GenGainTmplMinSpaceMB);
    // Two keys share the plain field. Cfg_CalcGainValueMethod is read after this one and wins when
    // both are present, but it does not reach the dynamic twin, which follows
    // Cfg_CalcGainValueByMedian and its "_dynamic" form.
    readTwin(r, "gain", "Cfg_CalcGainValueByMedian", m.Cfg_CalcGainValueMethod, m.Cfg_CalcGainValueMethod_dynamic,
             &KeyReader::Int);
    r.Int("gain", "Cfg_CalcGainValueMethod", m.Cfg_CalcGainValueMethod);
    r.Bool("gain", "Cfg_MedianGainDummyInGrid", m.Cfg_MedianGainDummyInGrid);
    r.Int("gain", "Cfg_MedianGainGridWidth", m.Cfg_MedianGainGridWidth);
    r.Int("gain", "Cfg_MedianGainGridHeight", m.Cfg_MedianGainGridHeight);
    r.Int("gain", "Cfg_MedianGainMaxThreads", m.Cfg_MedianGainMaxThreads);
    r.Int("gain", "Cfg_FixedGainReferenceVal", m.Cfg_FixedGainReferenceVal);
    readTwin(r, "gain", "Cfg_MaxGainPoints", m.Cfg_MaxGainPoints, m.Cfg_MaxGainPoints_dynamic, &KeyReader::Int);
    readTwin(r, "gain", "Cfg_MaxGainFramesInPoint", m.Cfg_MaxGainFramesInPoint, m.Cfg_MaxGainFramesInPoint_dynamic,
             &KeyReader::Int);
    r.Int("gain", "Cfg_MethodOfMultiGain", m.Cfg_MethodOfMultiGain);
    r.Int("gain", "Cfg_LastDefectInGainGroups", m.Cfg_LastDefectInGainGroups);
    r.Int("gain", "Cfg_GainKeyAreaBeginX", m.gainKeyArea.beginX);
    r.Int("gain", "Cfg_GainKeyAreaBeginY", m.gainKeyArea.beginY);
    r.Int("gain", "Cfg_GainKeyAreaEndX", m.gainKeyArea.endX);
    r.Int("gain", "Cfg_GainKeyAreaEndY", m.gainKeyArea.endY);
    r.Bool("gain", "Cfg_EnableSpliceGain", m.Cfg_EnableSpliceGain);
    r.Bool("gain", "Cfg_EnableSpliceGain4Prev", m.Cfg_EnableSpliceGain4Prev);
    r.Double("gain", "Cfg_SpliceGainObjThreshold", m.Cfg_SpliceGainObjThreshold);
    r.Int("gain", "Cfg_SpliceGainLsbThreshold", m.Cfg_SpliceGainLsbThreshold);
    r.Int("gain", "Cfg_SpliceGainGradsCoeff", m.Cfg_SpliceGainGradsCoeff);
    r.Int("gain", "Cfg_SpliceGainGradsDifferenceThreshold", m.Cfg_SpliceGainGradsDifferenceThreshold);
    r.Int("gain", "Cfg_SpliceGainLsbDifference1Threshold", m.Cfg_SpliceGainLsbDifference1Threshold);
    r.Int("gain", "Cfg_SpliceGainLsbDifference2Threshold", m.Cfg_SpliceGainLsbDifference2Threshold);
    r.Int("gain", "Cfg_SpliceGainLsbDifference3Threshold", m.Cfg_SpliceGainLsbDifference3Threshold);
    r.Int("gain", "Cfg_SpliceGainAvoidLsbMin", m.Cfg_SpliceGainAvoidLsbMin);
    r.Int("gain", "Cfg_SpliceGainAvoidLsbMax", m.Cfg_SpliceGainAvoidLsbMax);
    // Limited at once, and only when the key was read, so the default is not altered. A value of
    // 12 becomes 8 and 1 becomes 3, without a log line.
    if (r.Int("gain", "Cfg_SpliceGainFitFactors", m.Cfg_SpliceGainFitFactors))
        m.Cfg_SpliceGainFitFactors = clampInt(m.Cfg_SpliceGainFitFactors, 3, 8);
    // Outside dynamic mode the file has no say and the field is forced to 0, which also removes a
    // value left from an earlier dynamic read.
    if (mode.dynamic)
        r.Int("gain", "Cfg_EconomizeGainMemory", m.Cfg_EconomizeGainMemory);
    else
        m.Cfg_EconomizeGainMemory = 0;
    // ghost
    r.Bool("ghost", "Cfg_EnableGhost", m.Cfg_EnableGhost);
    int method = 0;
    // Method 1 brings its own coefficient preset. It must be set before readGhost runs below, so
    // that single Cfg_GhostA to Cfg_GhostK keys can still replace parts of it. A feature section
    // that names method 1 restarts from the preset, dropping coefficients from the plain pass.
    if (r.Int("ghost", "Cfg_GhostMethod", method)) {
        m.Cfg_GhostMethod = method;
        if (method == 1) m.ghost = {-10.29, -1.577, 0.7269, 0, 1.03};
    }
    r.Int("ghost", "Cfg_GhostSmoothRaidus", m.Cfg_GhostSmoothRaidus);
    r.Double("ghost", "Cfg_GhostIntervalTime", m.Cfg_GhostIntervalTime);
    r.Int("ghost", "Cfg_GhostDelayFrames", m.Cfg_GhostDelayFrames);
    readGhost(r, "Cfg_Ghost", "", m.ghost);
    readGhost(r, "Cfg_PostGhost", "", m.postGhost);
    readGhost(r, "Cfg_PostGhost", "_7_1", m.postGhost_7_1);
    readGhost(r, "Cfg_PostGhost", "_7_2", m.postGhost_7_2);
    // clipping
    r.Bool("clipping", "Cfg_EnableClipping", m.Cfg_EnableClipping);
    r.Int("clipping", "Cfg_ClippingMethod", m.Cfg_ClippingMethod);
    r.Bool("clipping", "Cfg_EnableLowClipping", m.Cfg_EnableLowClipping);
    r.Int("clipping", "Cfg_LowClippingValue", m.Cfg_LowClippingValue);
    int clip = 0;
    // The combined key takes precedence within a pass: when it is readable, both fields get its
    // value and the separate pre and post keys of that pass are ignored. A feature section without
    // the combined key can still set one side on its own.
    if (r.Int("clipping", "Cfg_ClippingValue", clip)) {
        m.Cfg_ClippingPreValue = m.Cfg_ClippingPostValue = clip;
    } else {
        r.Int("clipping", "Cfg_ClippingPreValue", m.Cfg_ClippingPreValue);
        r.Int("clipping", "Cfg_ClippingPostValue", m.Cfg_ClippingPostValue);
    }
    // parellel
    bool *autoLanes[] = {&m.Cfg_AutoParellelLanesOfOffset, &m.Cfg_AutoParellelLanesOfGain,
                         &m.Cfg_AutoParellelLanesOfOffsetAndGain, &m.Cfg_AutoParellelLanesOfGhost,
                         &m.Cfg_AutoParellelLanesOfClipping};
    int *lanes[] = {&m.Cfg_ParellelLanesOfOffset, &m.Cfg_ParellelLanesOfGain, &m.Cfg_ParellelLanesOfOffsetAndGain,
                    &m.Cfg_ParellelLanesOfGhost, &m.Cfg_ParellelLanesOfClipping};
    // The two pointer arrays and kLaneNames run in parallel, so a new entry has to go to the same
    // position in all three, and the loop bound here and in limitMain has to grow with them.
    for (int i = 0; i < 5; ++i) {
        r.Bool("parellel", std::string("Cfg_AutoParellelLanesOf") + kLaneNames[i], *autoLanes[i]);
        r.Int("parellel", std::string("Cfg_ParellelLanesOf") + kLaneNames[i], *lanes[i]);
    }
    // else
    r.Bool("else", "Cfg_EnableSaveStepImg", m.Cfg_EnableSaveStepImg);
    r.Bool("else", "Cfg_EnableSaveGhostTestData", m.Cfg_EnableSaveGhostTestData);
    r.Bool("else", "Cfg_EnableFullField", m.Cfg_EnableFullField);
    r.Bool("else", "Cfg_EnableTftGroup", m.Cfg_EnableTftGroup);
    r.Int("else", "Cfg_MinIdleTimeBeforeGenTempl", m.Cfg_MinIdleTimeBeforeGenTempl);
    r.Bool("else", "Cfg_EnableDoOffsetWithGain", m.Cfg_EnableDoOffsetWithGain);
    // Two key names feed the same field; the one read second wins when both are present.
    r.Int("else", "Cfg_EnableCalcAvgValueOfImage", m.Cfg_CalcAvgValueOfImageMethod);
    r.Int("else", "Cfg_CalcAvgValueOfImageMethod", m.Cfg_CalcAvgValueOfImageMethod);
    r.Bool("else", "Cfg_EnableHighestThreadPriority", m.Cfg_EnableHighestThreadPriority);
    r.Int("else", "Cfg_ConciseCaliTotalFrames", m.Cfg_ConciseCaliTotalFrames);
    r.Bool("else", "Cfg_EnableMicrophonyRemoval", m.Cfg_EnableMicrophonyRemoval);
    r.Double("else", "Cfg_LagThresholdPre", m.Cfg_LagThresholdPre);
    r.Double("else", "Cfg_LagThresholdPost", m.Cfg_LagThresholdPost);
    r.Int("else", "Cfg_MaxRoiThreshold", m.Cfg_MaxRoiThreshold);
    r.Float("else", "Cfg_FsyncLag", m.Cfg_FsyncLag);
    r.Bool("else", "Cfg_EnableOriginalDarkImage", m.Cfg_EnableOriginalDarkImage);
    r.Int("else", "Cfg_FsyncLossOffsetCorrectRemedy", m.Cfg_FsyncLossOffsetCorrectRemedy);
    r.Bool("else", "Cfg_EnableDynLag", m.Cfg_EnableDynLag);
    r.Int("else", "Cfg_DynLagKeyFrameCnt", m.Cfg_DynLagKeyFrameCnt);
    r.Double("else", "Cfg_DynLagFramerateMinRatio", m.Cfg_DynLagFramerateMinRatio);
    r.Double("else", "Cfg_DynLagFramerateMaxRatio", m.Cfg_DynLagFramerateMaxRatio);
    r.Bool("else", "Cfg_EnableFillDummy", m.Cfg_EnableFillDummy);
    r.Bool("else", "Cfg_EnableCalibrationByFlatImage", m.Cfg_EnableCalibrationByFlatImage);
    r.Bool("else", "Cfg_EnableRegistration", m.Cfg_EnableRegistration);
    r.Bool("else", "Cfg_EnableFinalImageAvg", m.Cfg_EnableFinalImageAvg);
    r.Int("else", "Cfg_DefKeyAreaBeginX", m.defectKeyArea.beginX);
    r.Int("else", "Cfg_DefKeyAreaBeginY", m.defectKeyArea.beginY);
    r.Int("else", "Cfg_DefKeyAreaEndX", m.defectKeyArea.endX);
    r.Int("else", "Cfg_DefKeyAreaEndY", m.defectKeyArea.endY);
    r.Int("else", "Cfg_JudgeExposureGridCnt", m.Cfg_JudgeExposureGridCnt);
    r.Int("else", "Cfg_JudgeExposureThreshold", m.Cfg_JudgeExposureThreshold);
    r.Int("else", "Cfg_ChamferingLength", m.Cfg_ChamferingLength);
    r.Bool("else", "Cfg_EnableFillChamfering", m.Cfg_EnableFillChamfering);
    r.Bool("else", "Cfg_EnableCompensate3NLines", m.Cfg_EnableCompensate3NLines);
    r.Int("else", "Cfg_Compensate3NLinesThreshLow", m.Cfg_Compensate3NLinesThreshLow);
    r.Int("else", "Cfg_Compensate3NLinesThreshHigh", m.Cfg_Compensate3NLinesThreshHigh);
    r.Int("else", "Cfg_Compensate3NLinesMaxDelta", m.Cfg_Compensate3NLinesMaxDelta);
    r.Bool("else", "Cfg_EnableTimeStatisticOfPrepareCorrection", m.Cfg_EnableTimeStatisticOfPrepareCorrection);
    r.Bool("else", "Cfg_EnableTimeStatisticOfPushImage", m.Cfg_EnableTimeStatisticOfPushImage);
    r.Bool("else", "Cfg_EnableTimeStatisticOfCorrctionFinished", m.Cfg_EnableTimeStatisticOfCorrctionFinished);
    r.Bool("else", "Cfg_EnableTimeStatisticOfDoingOffset", m.Cfg_EnableTimeStatisticOfDoingOffset);
    r.Bool("else", "Cfg_EnableTimeStatisticOfDoingGain", m.Cfg_EnableTimeStatisticOfDoingGain);
    r.Bool("else", "Cfg_EnableTimeStatisticOfDoingDefect", m.Cfg_EnableTimeStatisticOfDoingDefect);
    // non-full-field
    if (!m.Cfg_EnableFullField) {
        readNffGroup(r, "", m.nffDummy, m.nffInfoDummy);
        if (mode.gos) readNffGroup(r, "_gos", m.nffDummy, m.nffInfoDummy);
    }
    // od-ml
    readOdml(r, m);
}

// Clamps in place and writes a log line only if the value changes, so a setting in range passes
// silently. It works without a log as well.
void CalibSettings::limitLogged(int &value, int lo, int hi, const std::string &key) {
    const int limited = clampInt(value, lo, hi);
    if (limited == value) return;
    if (log_) log_->warn(u"Key %s is %d, out of %d ... %d: %d is used.", key, value, lo, hi, limited);
    value = limited;
}

// Brings the main values into range once the passes are done, so a number from a feature section
// is held to the same limits as one from the plain sections. Defaults go through it too, not just
// values found in the file.
void CalibSettings::limitMain() {
    MainSettings &m = main;
    const int big = 1000000, maxInt = 0x7fffffff;
    // The pedestal travels as a 16-bit value; the kernels limit it further to the bit depth.
    limitLogged(m.Cfg_Base, 0, 65535, "Cfg_Base");
    // A negative lane count asks for the default of four lanes and stays as it is; more lanes
    // than processors only add threads, so a count is held to them.
    int *lanes[] = {&m.Cfg_ParellelLanesOfOffset, &m.Cfg_ParellelLanesOfGain, &m.Cfg_ParellelLanesOfOffsetAndGain,
                    &m.Cfg_ParellelLanesOfGhost, &m.Cfg_ParellelLanesOfClipping};
    // The inner max keeps the limit at 1 or more even if the processor count comes back as 0. On 8
    // processors a request for 16 lanes is cut to 8, or to kMaxLanes if that is smaller.
    const int mostLanes = std::min(kMaxLanes, std::max(1, ProcessorCount()));
    for (int i = 0; i < 5; ++i) {
        const std::string key = std::string("Cfg_ParellelLanesOf") + kLaneNames[i];
        if (*lanes[i] < 0 && log_)
            log_->warn(u"Key %s is %d, below 0: the default lane count is used.", key, *lanes[i]);
        // The lowest int as the lower bound lets negative counts through, so only the upper limit
        // acts.
        limitLogged(*lanes[i], std::numeric_limits<int>::min(), mostLanes, key);
    }
    // From here on values are clamped without a log line. Where maxInt is the upper bound only the
    // lower one has an effect: a Cfg_MaxGainPoints of 0 becomes 1, and a Cfg_MaxGainFramesInPoint
    // of 1 becomes 2.
    m.Cfg_GenPreOffsetTmplMinSpaceMB = clampInt(m.Cfg_GenPreOffsetTmplMinSpaceMB, 0, big);
    m.Cfg_PreOffsetTotalFrames = clampInt(m.Cfg_PreOffsetTotalFrames, 1, 1024);
    m.Cfg_PreOffsetTotalFrames_dynamic = clampInt(m.Cfg_PreOffsetTotalFrames_dynamic, 1, 1024);
    m.Cfg_GenGainTmplMinSpaceMB = clampInt(m.Cfg_GenGainTmplMinSpaceMB, 0, big);
    m.Cfg_FixedGainReferenceVal = clampInt(m.Cfg_FixedGainReferenceVal, 0, 65535);
    m.Cfg_MaxGainPoints = clampInt(m.Cfg_MaxGainPoints, 1, maxInt);
    m.Cfg_MaxGainPoints_dynamic = clampInt(m.Cfg_MaxGainPoints_dynamic, 1, maxInt);
    m.Cfg_MaxGainFramesInPoint = clampInt(m.Cfg_MaxGainFramesInPoint, 2, maxInt);
    m.Cfg_MaxGainFramesInPoint_dynamic = clampInt(m.Cfg_MaxGainFramesInPoint_dynamic, 2, maxInt);
    m.Cfg_GhostSmoothRaidus = clampInt(m.Cfg_GhostSmoothRaidus, 0, 12);
    m.Cfg_GhostDelayFrames = clampInt(m.Cfg_GhostDelayFrames, 1, 1024);
    m.Cfg_ClippingPreValue = clampInt(m.Cfg_ClippingPreValue, 0, 65535);
    m.Cfg_ClippingPostValue = clampInt(m.Cfg_ClippingPostValue, 0, 65535);
    m.Cfg_MinIdleTimeBeforeGenTempl = clampInt(m.Cfg_MinIdleTimeBeforeGenTempl, 0, big);
    m.Cfg_MaxRoiThreshold = clampInt(m.Cfg_MaxRoiThreshold, 1, maxInt);
    m.Cfg_DynLagKeyFrameCnt = clampInt(m.Cfg_DynLagKeyFrameCnt, 1, 1024);
    m.Cfg_JudgeExposureGridCnt = clampInt(m.Cfg_JudgeExposureGridCnt, 1, 1024);
    m.Cfg_JudgeExposureThreshold = clampInt(m.Cfg_JudgeExposureThreshold, 1, 65535);
}

// Reads main, defect and grid-line settings in one go. It does not reset first: a field without a
// key keeps its present value, including one from an earlier read, so ResetSettings has to run
// beforehand when defaults should apply.
bool CalibSettings::ReadSettings(const std::string &calibIniPath, const std::string &grIniPath,
                                 const char *section) {
    if (!OpenSettingsFiles(calibIniPath, grIniPath)) return false;
    // Resolved after opening, because FeatureSectionName depends on the Cfg_EnableChild switches
    // that OpenSettingsFiles reads. The mode flags must already be set by then.
    const std::string sec = chosenSection(section);
    bool ok = true;
    useFresh_ = false;
    // With this switch on, the calibration file is parsed again on each call into a separate copy,
    // and calibIni keeps its content. The grid-line file has no such copy and is reloaded in
    // place.
    if (Cfg_EnableUpdateIni) {
        freshCalib_.Clear();
        if (freshCalib_.Load(calibPath)) {
            useFresh_ = true;
            grIni.Clear();
            grIni.Load(grPath);
        } else {
            // A failed reload skips the main passes, so main keeps its values. The steps below
            // still run, with the defect settings read from the cached calibIni, and the caller
            // gets false.
            ok = false;
        }
    }
    if (ok) {
        readMainPass(activeCalibIni(), calibPath, sec, true);
        // Second, so that the feature section's values land on top of the plain ones.
        if (!sec.empty()) readMainPass(activeCalibIni(), calibPath, sec, false);
    }
    limitMain();
    // Taken after limitMain and after both passes, so the copies show the final values of this
    // read.
    nffDummyEffective = main.nffDummy;
    nffInfoDummyEffective = main.nffInfoDummy;
    defectKeyAreaAsRead = main.defectKeyArea;
    gainKeyAreaAsRead = main.gainKeyArea;
    // Passing sec as a string, never null, makes the nested calls use the section chosen above
    // instead of working it out again. An empty string reaches them as no feature section.
    ReadDefectSettings(sec.c_str());
    ReadGridLineSettings(sec.c_str());
    // Cleared only now, because ReadDefectSettings still chooses its parser through this flag.
    useFresh_ = false;
    return ok;
}

void CalibSettings::readDefectPass(const fpd::CIniParser &ini, const std::string &file, const std::string &only,
                                   bool plain) {
    const KeyReader r(ini, file, log_, plain ? std::string() : only);
    DefectSettings &d = defect;
    const char *s = "defect";
    r.Int(s, "Cfg_GenDefectTmplMinSpaceMB", d.Cfg_GenDefectTmplMinSpaceMB);
    // With this helper a "_dynamic" field follows the plain key unless the file gives it a value
    // of its own. Keys read through r.Int or r.Bool directly have no such pair.
    readTwin(r, s, "Cfg_DoseCount", d.Cfg_DoseCount, d.Cfg_DoseCount_dynamic, &KeyReader::Int);
    readTwin(r, s, "Cfg_FramesOfHighestDose", d.Cfg_FramesOfHighestDose, d.Cfg_FramesOfHighestDose_dynamic,
             &KeyReader::Int);
    r.Bool(s, "Cfg_EnableDoubleBadLineDefect", d.Cfg_EnableDoubleBadLineDefect);
    r.Bool(s, "Cfg_EnableMarkDefectReferences", d.Cfg_EnableMarkDefectReferences);
    r.Bool(s, "Cfg_EnableOuputStepDefectPoints", d.Cfg_EnableOuputStepDefectPoints);
    r.Bool(s, "Cfg_EnableGenGainByDefect", d.Cfg_EnableGenGainByDefect);
    r.Bool(s, "Cfg_EnableDefectDetailCoordinates", d.Cfg_EnableDefectDetailCoordinates);
    r.Int(s, "Cfg_MaxCountOfTooHigh", d.Cfg_MaxCountOfTooHigh);
    readTwin(r, s, "Cfg_MaxBadPointsInLinePercent", d.Cfg_MaxBadPointsInLinePercent,
             d.Cfg_MaxBadPointsInLinePercent_dynamic, &KeyReader::Int);
    r.Bool(s, "Cfg_EnableFullGainAreaDuringFindingDefect", d.Cfg_EnableFullGainAreaDuringFindingDefect);
    readTwin(r, s, "Cfg_DefectMethod", d.Cfg_DefectMethod, d.Cfg_DefectMethod_dynamic, &KeyReader::Int);
    r.Int(s, "Cfg_ClusterDftWndRadius", d.Cfg_ClusterDftWndRadius);
    r.Int(s, "Cfg_ClusterDftRangeRadius", d.Cfg_ClusterDftRangeRadius);
    r.Int(s, "Cfg_ClusterDftMinSize", d.Cfg_ClusterDftMinSize);
    r.Int(s, "Cfg_ClusterDftMaxSize", d.Cfg_ClusterDftMaxSize);
    r.Int(s, "Cfg_ExtraLineDftMethod", d.Cfg_ExtraLineDftMethod);
    r.Int(s, "Cfg_ExtraLineDftWndRadius", d.Cfg_ExtraLineDftWndRadius);
    r.Int(s, "Cfg_ExtraLineDftRangeRadius", d.Cfg_ExtraLineDftRangeRadius);
    r.Int(s, "Cfg_ExtraLineDftMaxDelta", d.Cfg_ExtraLineDftMaxDelta);
    r.Bool(s, "Cfg_EnableSaveMergedAnyway", d.Cfg_EnableSaveMergedAnyway);
    r.Bool(s, "Cfg_EnableSaveMergedCurrently", d.Cfg_EnableSaveMergedCurrently);
    // The same helper works on bool fields, since T is deduced from them; the getter passed in
    // must be the one whose output type matches.
    readTwin(r, s, "Cfg_EnableSpliceDefect", d.Cfg_EnableSpliceDefect, d.Cfg_EnableSpliceDefect_dynamic,
             &KeyReader::Bool);
    r.Bool(s, "Cfg_EnableSpliceDefect4Prev", d.Cfg_EnableSpliceDefect4Prev);
}

// Reads the defect group alone, or as a part of ReadSettings. It returns false and changes nothing
// until OpenSettingsFiles has succeeded. A null section follows the current mode.
bool CalibSettings::ReadDefectSettings(const char *section) {
    if (calibPath.empty()) return false;
    const std::string sec = chosenSection(section);
    readDefectPass(activeCalibIni(), calibPath, sec, true);
    if (!sec.empty()) readDefectPass(activeCalibIni(), calibPath, sec, false);
    DefectSettings &d = defect;
    const int maxInt = 0x7fffffff;
    // Clamped after both passes and without logging. The percentage stays within 1 to 100, so 0
    // becomes 1 and 250 becomes 100; the two frame counts are at least 2.
    d.Cfg_GenDefectTmplMinSpaceMB = clampInt(d.Cfg_GenDefectTmplMinSpaceMB, 0, 1000000);
    d.Cfg_DoseCount = clampInt(d.Cfg_DoseCount, 1, maxInt);
    d.Cfg_DoseCount_dynamic = clampInt(d.Cfg_DoseCount_dynamic, 1, maxInt);
    d.Cfg_FramesOfHighestDose = clampInt(d.Cfg_FramesOfHighestDose, 2, maxInt);
    d.Cfg_FramesOfHighestDose_dynamic = clampInt(d.Cfg_FramesOfHighestDose_dynamic, 2, maxInt);
    d.Cfg_MaxBadPointsInLinePercent = clampInt(d.Cfg_MaxBadPointsInLinePercent, 1, 100);
    d.Cfg_MaxBadPointsInLinePercent_dynamic = clampInt(d.Cfg_MaxBadPointsInLinePercent_dynamic, 1, 100);
    return true;
}

// Reads the grid-line group from grIni. It makes no check for an open file: with a parser that
// holds no keys, the fields simply keep their values and the result is still true.
bool CalibSettings::ReadGridLineSettings(const char *section) {
    const std::string sec = chosenSection(section);
    // Pass 0 reads the "std" section and pass 1 the feature section, which is looked up in the
    // grid-line file under the same name as in the calibration file.
    for (int pass = 0; pass < (sec.empty() ? 1 : 2); ++pass) {
        const KeyReader r(grIni, grPath, log_, pass == 0 ? std::string() : sec);
        GridLineSettings &g = grid;
        const char *s = "std";
        r.Bool(s, "Cfg_GrEnableSpecialBadLines", g.Cfg_GrEnableSpecialBadLines);
        r.Int(s, "Cfg_GrSpecialBadLinesMethod", g.Cfg_GrSpecialBadLinesMethod);
        r.Int(s, "Cfg_GrClippingValue", g.Cfg_GrClippingValue);
        r.Bool(s, "Cfg_GrIndependent", g.Cfg_GrIndependent);
        // Clamps the parsed int before the cast to the field's type, so a large number ends at the
        // limit and cannot wrap. Cfg_GrMaxPeaks = 20 is stored as 8, and -5 as -1. An unreadable
        // key leaves the field alone. The generic field parameter lets one lambda serve fields of
        // different types.
        auto limited = [&](const char *key, auto &field, int lo, int hi) {
            int v = 0;
            if (r.Int(s, key, v)) field = static_cast<std::remove_reference_t<decltype(field)>>(clampInt(v, lo, hi));
        };
        limited("Cfg_GrBranch", g.Cfg_GrBranch, -1, 255);
        limited("Cfg_GrMaxPeaks", g.Cfg_GrMaxPeaks, -1, 8);
        limited("Cfg_GrDeputyPeaks", g.Cfg_GrDeputyPeaks, -1, 32);
        limited("Cfg_GrBorderMethod", g.Cfg_GrBorderMethod, -1, 255);
        limited("Cfg_GrRingingMethod", g.Cfg_GrRingingMethod, -1, 255);
        limited("Cfg_GrNoiseMethod", g.Cfg_GrNoiseMethod, -1, 255);
        limited("Cfg_GrLineRange", g.Cfg_GrLineRange, -1, 102400);
        limited("Cfg_GrScratchLine", g.Cfg_GrScratchLine, -1, 100000);
        limited("Cfg_GrMarginZone", g.Cfg_GrMarginZone, -1, 100000);
        limited("Cfg_GrBlankUnitSize", g.Cfg_GrBlankUnitSize, -1, 10000);
        limited("Cfg_GrBlankUnitCnt", g.Cfg_GrBlankUnitCnt, -1, 1000);
        limited("Cfg_GrLeftSlope", g.Cfg_GrLeftSlope, -1, 10000);
        limited("Cfg_GrRightSlope", g.Cfg_GrRightSlope, -1, 10000);
        limited("Cfg_GrBufferSize", g.Cfg_GrBufferSize, -1, 1000);
        limited("Cfg_GrNoiseDepth", g.Cfg_GrNoiseDepth, -1, 1000);
        limited("Cfg_GrMagicNum", g.Cfg_GrMagicNum, -1, 1000);
        r.Double(s, "Cfg_GrDropRange", g.Cfg_GrDropRange);
        r.Double(s, "Cfg_GrMinRatio", g.Cfg_GrMinRatio);
        r.Double(s, "Cfg_GrNoiseRatio", g.Cfg_GrNoiseRatio);
        r.Float(s, "Cfg_GrSlopeRatio", g.Cfg_GrSlopeRatio);
        r.Float(s, "Cfg_GrSlopeLow", g.Cfg_GrSlopeLow);
        r.Float(s, "Cfg_GrSlopeHigh", g.Cfg_GrSlopeHigh);
    }
    return true;
}

void CalibSettings::readFinderPass(const fpd::CIniParser &ini, const std::string &file, const std::string &only) {
    // This pass takes no plain flag: an empty section name already makes the reader use the
    // ordinary sections.
    const KeyReader r(ini, file, log_, only);
    DefectFinderParameters &f = finder;
    const char *s = "defect";
    // The finder keeps its own copy of a few keys that readMainPass also reads. Changing the field
    // in main does not change it here, and the reverse holds too.
    r.Int("offset", "Cfg_Base", f.Cfg_Base);
    r.Bool("else", "Cfg_EnableFullField", f.Cfg_EnableFullField);
    r.Int("else", "Cfg_ChamferingLength", f.Cfg_ChamferingLength);
    r.Bool(s, "Cfg_EnableOldStd", f.Cfg_EnableOldStd);
    r.Int(s, "Cfg_FindMethod", f.Cfg_FindMethod);
    r.Int(s, "Cfg_ChamferingReplaceAreaLeft", f.chamferingReplaceArea.left);
    r.Int(s, "Cfg_ChamferingReplaceAreaTop", f.chamferingReplaceArea.top);
    r.Int(s, "Cfg_ChamferingReplaceAreaRight", f.chamferingReplaceArea.right);
    r.Int(s, "Cfg_ChamferingReplaceAreaBottom", f.chamferingReplaceArea.bottom);
    r.Int(s, "Cfg_FindDefectMaxThreads", f.Cfg_FindDefectMaxThreads);
    r.Int(s, "Cfg_WeakCut6RoundNum", f.Cfg_WeakCut6RoundNum);
    r.Int(s, "Cfg_WeakCut6Method", f.Cfg_WeakCut6Method);
    r.Int(s, "Cfg_WeakCut6GridLengthSameWith", f.Cfg_WeakCut6GridLengthSameWith);
    r.Bool(s, "Cfg_WeakCut6KeepGateDividerGood", f.Cfg_WeakCut6KeepGateDividerGood);
    r.Bool(s, "Cfg_FilterBadLinesByRound2", f.Cfg_FilterBadLinesByRound2);
    r.Bool(s, "Cfg_EnablePreGridPartition", f.Cfg_EnablePreGridPartition);
    r.Bool(s, "Cfg_EnableOutputGridPartition", f.Cfg_EnableOutputGridPartition);
    r.Bool(s, "Cfg_EnableReadGridFromFile", f.Cfg_EnableReadGridFromFile);
    // Builds four keys from prefix, side and suffix, and pairs names[i] with v[i], so both arrays
    // have to stay in the order left, top, right, bottom. "Cfg_DummyLine" with words and "2" gives
    // "Cfg_DummyLineLeft2", while "Cfg_GridEdge" with letters gives "Cfg_GridEdgeL".
    auto sides = [&](const std::string &prefix, const char *const names[4], const std::string &suffix, Margins &m) {
        int *v[4] = {&m.left, &m.top, &m.right, &m.bottom};
        for (int i = 0; i < 4; ++i) r.Int(s, prefix + names[i] + suffix, *v[i]);
    };
    const char *const words[4] = {"Left", "Top", "Right", "Bottom"};
    const char *const letters[4] = {"L", "T", "R", "B"};
    sides("Cfg_FullFieldEdge", words, "", f.fullFieldEdge);
    sides("Cfg_WeakCut6Dummy", words, "", f.weakCut6Dummy);
    sides("Cfg_DummyLine", words, "", f.dummyLine[0]);
    sides("Cfg_GridEdge", letters, "", f.gridEdge[0]);
    sides("Cfg_DummyLine", words, "2", f.dummyLine[1]);
    // The key for one axis wins, and the shared key is tried only if that one is missing or
    // unreadable. With Cfg_GridLength = 128 and Cfg_GridLengthX = 64, X gets 64 and Y gets 128.
    auto fallback = [&](const char *key, const char *alt, int &field) {
        if (!r.Int(s, key, field)) r.Int(s, alt, field);
    };
    fallback("Cfg_GridLengthX", "Cfg_GridLength", f.gridLengthX[0]);
    fallback("Cfg_GridLengthY", "Cfg_GridLength", f.gridLengthY[0]);
    fallback("Cfg_GridMinLengthX", "Cfg_GridMinLength", f.gridMinLengthX);
    fallback("Cfg_GridMinLengthY", "Cfg_GridMinLength", f.gridMinLengthY);
    // The second set tries its own key, then the shared Cfg_GridLength2, then takes the first
    // set's length. That last step needs gridLengthX[0] to be read already, so these lines must
    // stay below the fallback calls.
    if (!r.Int(s, "Cfg_GridLengthX2", f.gridLengthX[1]) && !r.Int(s, "Cfg_GridLength2", f.gridLengthX[1]))
        f.gridLengthX[1] = f.gridLengthX[0];
    if (!r.Int(s, "Cfg_GridLengthY2", f.gridLengthY[1]) && !r.Int(s, "Cfg_GridLength2", f.gridLengthY[1]))
        f.gridLengthY[1] = f.gridLengthY[0];
    int *edge1[4] = {&f.gridEdge[0].left, &f.gridEdge[0].top, &f.gridEdge[0].right, &f.gridEdge[0].bottom};
    int *edge2[4] = {&f.gridEdge[1].left, &f.gridEdge[1].top, &f.gridEdge[1].right, &f.gridEdge[1].bottom};
    // The same idea for the edges, side by side: "Cfg_GridEdgeL2" if present, else the left edge
    // of the first set, which the sides call above has filled.
    for (int i = 0; i < 4; ++i)
        if (!r.Int(s, std::string("Cfg_GridEdge") + letters[i] + "2", *edge2[i])) *edge2[i] = *edge1[i];
    char key[64];
    for (int set = 0; set < 2; ++set) {
        const char *suffix = set == 0 ? "" : "2";
        for (int n = 1; n <= 2; ++n) {
            // The first set has no suffix and the second ends in "2", so n = 1 reads
            // "Cfg_StdHardCut1Min" into hardCut[0][0] and "Cfg_StdHardCut1Min2" into
            // hardCut[1][0]. Keys count from 1 and arrays from 0, hence n - 1.
            std::snprintf(key, sizeof key, "%s%dMin%s", "Cfg_StdHardCut", n, suffix);
            r.Int(s, key, f.hardCut[set][n - 1].min);
            std::snprintf(key, sizeof key, "%s%dMax%s", "Cfg_StdHardCut", n, suffix);
            r.Int(s, key, f.hardCut[set][n - 1].max);
        }
        for (int n = 1; n <= 9; ++n) {
            DefectFinderParameters::WeakCut &w = f.weakCut[set][n - 1];
            const std::pair<const char *, float *> parts[] = {{"%s%dMin%s", &w.min},
                                                              {"%s%dMax%s", &w.max},
                                                              {"%s%dEdgeMin%s", &w.edgeMin},
                                                              {"%s%dEdgeMax%s", &w.edgeMax},
                                                              {"%s%dTrim%s", &w.trim}};
            // The formats all take the same three arguments: base name, cut number and suffix. For
            // set = 1 and n = 3 the fourth entry gives "Cfg_StdWeakCut3EdgeMax2", which is stored
            // in weakCut[1][2].edgeMax.
            for (const auto &p : parts) {
                std::snprintf(key, sizeof key, p.first, "Cfg_StdWeakCut", n, suffix);
                r.Float(s, key, *p.second);
            }
        }
    }
    // Find method 8 has extra key names for the fourth weak cut of the second set. They are read
    // after the loop, so where present they replace what the general "Cfg_StdWeakCut4Min2" style
    // of keys stored in the same fields.
    if (f.Cfg_FindMethod == 8) {
        DefectFinderParameters::WeakCut &w = f.weakCut[1][3];
        r.Float(s, "Cfg_StdWeakCut4MM2", w.min);
        r.Float(s, "Cfg_StdWeakCut4D2", w.max);
        r.Float(s, "Cfg_StdWeakCut4L2", w.edgeMin);
        r.Float(s, "Cfg_StdWeakCut4G2", w.edgeMax);
        r.Int(s, "Cfg_StdWeakCut4S2", f.Cfg_StdWeakCut4S2);
    }
}

// Separate from ReadSettings, so a caller that needs the finder values has to call it too, after
// OpenSettingsFiles has succeeded; before that it returns false. It reads the cached calibration
// file and does not load it again.
bool CalibSettings::ReadFinderSettings(const char *section) {
    if (calibPath.empty()) return false;
    const std::string sec = chosenSection(section);
    readFinderPass(activeCalibIni(), calibPath, std::string());
    if (!sec.empty()) readFinderPass(activeCalibIni(), calibPath, sec);
    DefectFinderParameters &f = finder;
    limitLogged(f.Cfg_Base, 0, 65535, "Cfg_Base");
    // Negative margins are raised to 0 without a log line, unlike the base value above.
    for (Margins *m : {&f.dummyLine[0], &f.dummyLine[1], &f.weakCut6Dummy}) {
        m->left = std::max(m->left, 0);
        m->top = std::max(m->top, 0);
        m->right = std::max(m->right, 0);
        m->bottom = std::max(m->bottom, 0);
    }
    // For the grid edges only left and right are raised to 0; top and bottom stay as read.
    for (Margins *m : {&f.gridEdge[0], &f.gridEdge[1]}) {
        m->left = std::max(m->left, 0);
        m->right = std::max(m->right, 0);
    }
    return true;
}

std::string RecIniPath(const std::string &workDir) {
    std::string dir = workDir;
    // Adds a separator only where one is needed, accepting either slash: "work" and "work/" both
    // give "work/Correct/rec.ini". An empty directory gives the relative path "Correct/rec.ini",
    // not one at the root.
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    return dir + "Correct/rec.ini";
}

// Returns false and leaves tick alone when no text comes back. Text that does not start with a
// number is read as 0 and still returns true, because strtoul reports no error here.
bool ReadLastImageTime(const std::string &workDir, uint32_t &tick) {
    char16_t text[260];
    ReadLastImageTick(text, fpd::StringToWString(RecIniPath(workDir)).c_str());
    if (text[0] == u'\0') return false;
    tick = static_cast<uint32_t>(std::strtoul(fpd::WStringToString(text).c_str(), nullptr, 10));
    return true;
}

// Writes the tick and judges success by reading it back, so the results of the single steps need
// no check of their own.
bool RecordLastImageTime(const std::string &workDir, uint32_t tick) {
    const std::string path = RecIniPath(workDir);
    boost::system::error_code ec;
    // The error code overload keeps this from throwing on a file system error. The outcome is not
    // looked at, since a folder that could not be made shows up in the comparison below.
    boost::filesystem::create_directories(boost::filesystem::path(path).parent_path(), ec);
    // Large enough for the longest value, 4294967295, which takes ten digits and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%u", tick);
    WriteIniValue(u"params", u"LastImgTimeTick", fpd::StringToWString(text).c_str(),
                  fpd::StringToWString(path).c_str());
    uint32_t back = 0;
    // Both parts are needed: a readable entry may still hold an older tick if the write did not go
    // through.
    return ReadLastImageTime(workDir, back) && back == tick;
}

}  // namespace morvane
