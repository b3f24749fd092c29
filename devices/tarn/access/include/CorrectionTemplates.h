#pragma once
// The check of correction templates before they are installed. A template's name gives the
// image size of the sensor that reads it: "gain_<w>x<h>.gn" and the factory gain
// "gain_<w>x<h>.fac.gn" must hold a w × h gain template, "defect_<w>x<h>.dft" a w × h defect
// template, whole, as the calibration module's own loader reads them (header, type, blocks and
// their lengths), made for the sensor that is to read it, with values that correct its images as
// a sensor's own template does (judged with the base the module corrects them with): a gain whose
// level lies thousands of counts above that base and whose pixels each lie near the median gain,
// a defect map that leaves most pixels unmarked.
#include <QHash>
#include <QString>
#include <QStringList>

// The module's base when its calib.ini names none.
constexpr int DefaultCorrectionBase = 100;

// What templates are judged against: the base the calibration module corrects the sensor's
// images with ("Cfg_Base" of [offset] in its work folder's calib.ini) and the sensor's serial. A
// template that names another serial is refused; with no serial here, or none in the template,
// the two are not compared.
struct TemplateJudge {
    int base = DefaultCorrectionBase;
    QString serial;
};
// The base the module corrects the images of the sensor of workFolder with: its calib.ini's
// "Cfg_Base" of [offset], read as the module reads it and limited to 0 ... 65535; the default
// when the file or the key is missing or no number.
int correctionBaseOf(const QString &workFolder);
// The judge of the templates of a correction folder ("<work folder>/Correct/<subset>", or a
// staging copy beside it) for the sensor of serial.
TemplateJudge judgeOfCorrectionFolder(const QString &correctionFolder, const QString &serial);

// What is wrong with the template at file, in a text that names the file; empty when it fits
// its name and the judge, or the name is no template's.
QString correctionTemplateFault(const QString &file, const TemplateJudge &judge);
// The first fault among files; empty when every one fits.
QString correctionTemplatesFault(const QStringList &files, const TemplateJudge &judge);
// The files directly in a folder as they are now, to tell which were written since.
class FolderFiles
{
public:
    explicit FolderFiles(const QString &folder);
    // The files of the folder that are new or were put in the place of one, by name.
    QStringList writtenSince() const;

private:
    QString folder_;
    QHash<QString, quint64> files_;  // inode by name
};

// Unpacks a correction package into folder, confined to it and bounded, then judges the
// templates it wrote. False, with the reason in why, when the package is refused or does not
// unpack, or a template of it does not fit; what it wrote then stays, so callers unpack into a
// staging copy.
bool unpackCorrectionPackage(const QString &zipFile, const QString &folder, const TemplateJudge &judge,
                             QString &why);
