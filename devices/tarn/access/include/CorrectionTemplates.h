#pragma once
// The check of correction templates before they are installed. A template's name gives the
// image size of the sensor that reads it: "gain_<w>x<h>.gn" and the factory gain
// "gain_<w>x<h>.fac.gn" must hold a w × h gain template, "defect_<w>x<h>.dft" a w × h defect
// template, whole, as the calibration module's own loader reads them (header, type, blocks and
// their lengths), with values that can correct an image: a gain whose pixels lie above the base
// it was made with and near its level, a defect map that leaves most pixels unmarked.
#include <QString>
#include <QStringList>

// What is wrong with the template at file, in a text that names the file; empty when it fits
// its name or the name is no template's.
QString correctionTemplateFault(const QString &file);
// The first fault among files; empty when every one fits.
QString correctionTemplatesFault(const QStringList &files);
// Unpacks a correction package into folder, confined to it and bounded, then checks the
// templates it wrote. False, with the reason in why, when the package is refused or does not
// unpack, or a template of it does not fit its name; what it wrote then stays, so callers unpack
// into a staging copy.
bool unpackCorrectionPackage(const QString &zipFile, const QString &folder, QString &why);
