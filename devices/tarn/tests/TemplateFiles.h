#pragma once
// Correction template files for the tests of the roads that install them: whole gain and defect
// templates of a size, made with the detector file container, and the wrong files a service
// engineer can put under a template's name.
#include <QByteArray>
#include <QString>
#include <vector>

namespace templatefiles {

enum class Kind { Gain, Defect };
// A whole template of the kind and size: a flat gain of value (one image, level 8000), or a
// defect map with the pixel at defect marked.
QByteArray whole(Kind kind, int width, int height, uint16_t value = 9000, int defect = 0);
// A whole template made to order: a gain of value with level at 424 (its header's base 100), or a
// defect map with the pixel at defect marked; its first amiss pixels are amissValue (gain) or
// marked (defect). A noisy gain's pixels are instead each one of noiseFactors() times the level
// above the base 100, picked at random. serial names the sensor it was made on (none when empty).
struct Made {
    Kind kind;
    int width, height;
    uint16_t value = 9000;
    int defect = 0;
    uint16_t level = 8000;
    int amiss = 0;
    uint16_t amissValue = 0;
    uint16_t headerBase = 100;
    bool noisy = false;
    const char *serial = "";
};
QByteArray made(const Made &spec);
// The file name the sensor of that size reads: "gain_1300x1800.gn", "defect_1300x1800.dft".
QString nameOf(Kind kind, int width, int height);
// Writes the gain and defect template of the size under their names into folder.
void writeTemplates(const QString &folder, int width, int height, uint16_t gainValue = 9000);

// The wrong files under the right name.
enum class Fault {
    OtherSize,      // a whole template of a sensor half as wide and high
    FewBytes,       // the right header over a quarter of the bytes
    OneByteShort,   // the right template without its last byte
    HeaderSize,     // the whole length, its header saying half as wide and high
    // Whole and of the right size, with values that cannot correct an image:
    ZeroGain,       // every gain pixel zero: a file pre-allocated and never written
    GainAtBase,     // every gain pixel at its base: no finite factor
    GainFarFromLevel,  // every gain pixel eight times its level above the base
    LevelAtBase,    // the gain's level no higher than its base
    DefectEverywhere,  // a defect map marking every pixel: erased flash
    HeaderBaseZero,    // its header's base 0 and every pixel 100: the sensor's base
    LevelJustAboveBase,  // its level one above the base
    Noise,             // pixels at random within 3.9 times the level, either way
    NinePercentDead,   // 9 % of its pixels dead
    OtherSensor,       // a whole gain made on the sensor OtherSerial
};
// The sensor a template of the fault OtherSensor was made on.
constexpr const char *OtherSerial = "PF0009999";
struct Case {
    const char *name;
    Kind kind;
    Fault fault;
};
// Every fault for both kinds, and those of the values for their kind.
std::vector<Case> faultCases();
// Whole templates of the right size that cannot correct the sensor's images: a zero gain, a
// defect map marking every pixel, and the gains of HeaderBaseZero to OtherSensor.
std::vector<Case> uncorrectableCases();
// A whole set, then the cases of uncorrectableCases(), for a table over what a road installs.
struct SetCase {
    const char *name;
    bool faulty;
    Kind kind;
    Fault fault;
};
std::vector<SetCase> wholeOrUncorrectable();
QByteArray faulty(Kind kind, Fault fault, int width, int height);
// The text the check of the installing roads gives for that file, for the connected sensor of
// serial sensor.
QString faultText(Kind kind, Fault fault, int width, int height, const QString &sensor = QString());

}  // namespace templatefiles
