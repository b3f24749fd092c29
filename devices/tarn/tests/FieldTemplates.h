#pragma once
// Correction templates made by the calibration module in its template flows from the frames of a
// field-mode e4sim sensor, and the module's offset, gain and defect corrections written out on
// the sensor's raw pixels, for the real-chain tests of the Tarn programs.
#include <QString>
#include <QStringList>
#include <functional>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "e4sim/E4Sim.h"

class TobrinAccess;

namespace fieldtemplates {

// The calibration's base level, its clipping level (the module's default) and the doses of the
// flat fields, for the templates and for the image.
constexpr int Base = 100;
constexpr int ClipLevel = 13000;
constexpr int FlatDose = 20000, ImageDose = 8000;
// Settings that keep the template flows short: two flat frames for the gain, a lower dose and two
// frames of the highest for the defects (the work folder's calib.ini).
extern const char *const ShortFlows;
// Points the model work folders at the panel's command port, with the full log (the module logs
// each frame it takes) and the short flows.
void pointModelFolders(const QStringList &folders, quint16 port);
// Sets the driver's image wait (Cfg_TotalAcqTimeout) in the folders' config.ini; returns the bound
// of a setting the sensor's exposures hold off, which follows from it.
int setImageWait(const QStringList &folders, int ms);

// The gain and then the defect template made in the module's flows over access: flat frames at one
// dose, then frames at rising doses. imageCount counts the images that reached the host;
// beforeGeneration, when given, runs once the gain flow holds its frames, before it generates.
void makeTemplates(TobrinAccess *access, e4sim::E4Sim &sim, const std::function<int()> &imageCount,
                   const std::function<void()> &beforeGeneration = {});
// The defect template alone, made in the module's flow from frames at rising doses.
void makeDefectTemplate(TobrinAccess *access, e4sim::E4Sim &sim, const std::function<int()> &imageCount);
// The gain template alone, made in the module's flow from flat frames at dose.
void makeGainTemplate(TobrinAccess *access, e4sim::E4Sim &sim, const std::function<int()> &imageCount, int dose,
                      const std::function<void()> &beforeGeneration = {});

struct Templates {
    std::vector<uint16_t> gain;   // the flat field of the gain template
    int level = 0;                // the level the gain corrects to
    std::vector<uint8_t> defects; // the defect map, nonzero for a defective pixel
};
// Reads the gain and defect template of the sensor's size from folder.
bool loadTemplates(const QString &folder, const e4sim::Geometry &g, Templates &t, std::string &why);
// The pixels marked defective, and those e4sim makes defective.
std::vector<uint32_t> markedPixels(const Templates &t);
std::vector<uint32_t> fieldDefects(const e4sim::Geometry &g);

// The exposure of frame number frame at ImageDose with its dark frame, corrected by the formula: the
// dark frame subtracted with the base added, the flat-field gain to the template's level, every
// defective pixel (each with eight good neighbours) the rounded-up mean of its neighbours, and the
// clipping.
cv::Mat correctedExposure(const e4sim::Geometry &g, uint32_t frame, const Templates &t);

// Number of frames the calibration module took in its template flows, from its log in workFolder.
int templateFrames(const QString &workFolder);

// The number of the sensor's last frame.
uint32_t lastFrame(e4sim::E4Sim &sim);

}  // namespace fieldtemplates
