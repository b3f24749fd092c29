#pragma once
// The main program's DICOM object: fills the bridge's DICOMData record from a patient, an
// image, the clinic, the settings and the edition; wraps the bridge's exports; and reads
// uncompressed DICOM files into an image matrix with its own small reader.
#include <QString>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include <BRIXDCMDLL.h>

#include "Records/Clinic.h"
#include "Records/Image.h"
#include "Records/Patient.h"

class QDICOM
{
public:
    QDICOM();

    // Fills data from m_pat, m_image, the clinic record, the settings and the clock.
    void initDICOMData(DICOMData &data);
    // The part of initDICOMData that does not ask the data server.
    void fillDICOMData(DICOMData &data, const Clinic &clinic);

    // Writes dcmPath from the BMP file imagePath with a record filled by initDICOMData.
    bool generateDICOM(std::string imagePath, std::string dcmPath);
    // The same as a copy that may be sent again: the bridge derives the file's UIDs from the key,
    // the patient, the study and the picture, so the same copy made again is the same instance.
    // A valid studyInstanceUID (a worklist entry's) is the file's study.
    bool generateDICOM(std::string imagePath, std::string dcmPath, const std::string &instanceKey,
                       const std::string &studyInstanceUID);
    // The same file made in memory, for a caller that puts it down itself (with a key, a copy that
    // may be made again, as above).
    bool generateDICOMBytes(std::string imagePath, std::string *bytes, const std::string &instanceKey = std::string(),
                            const std::string &studyInstanceUID = std::string());
    // The bridge's reader: the BMP file bmpPath and ten members of *data.
    bool readDICOM(std::string dcmPath, std::string bmpPath, DICOMData *data);
    // The bridge's frame count of a file: 1 for a single picture, 0 when it cannot be read.
    int numberOfFrames(const std::string &dcmPath);
    // The bridge's association test and worklist search. Calls on different threads run side
    // by side; the bounds of each wait are those of the bridge (30 s for the test, 500 s for
    // the search).
    int establishConnection(PacsParameter p);
    int getPacsWorklist(PacsParameter p, DICOMData query, std::vector<DICOMData> &results);

    // A person name in the "^" form of DICOM, family name first: surname and name as its two
    // components. A name alone is taken as the whole name: kept when it is in that form already,
    // otherwise (outside language "CH") its last word is the family name.
    static QString personName(const QString &surname, const QString &name, const QString &language);
    // The components of a DICOM person name as shown: with language "CH" family name first, run
    // together with the given name only where both are Han characters, otherwise the given names
    // before the family name, blank separated.
    static QString shownPersonName(const QString &personName, const QString &language);
    // The family name and the given names (given and middle name, blank separated) of the same
    // component group as shownPersonName; a name of one component is taken as the given name.
    static void splitPersonName(const QString &personName, const QString &language, QString *family,
                                QString *given);
    // The text of a member of a record: UTF-8 when the record names ISO_IR 192 (a worklist answer
    // that named its character set), otherwise read by the program's text setting.
    static QString recordText(const DICOMData &record, const std::string &member);
    // Two-digit FDI numbers, blank separated, of the teeth of a tooth location string of the
    // "Adult" or "Child" chart.
    static std::string toothNumbers(const QString &toothLocation, const QString &patientType);

    // The own reader: decodes an uncompressed DICOM file into an 8-bit one-channel or a
    // three-channel (blue, green, red) matrix. A file that cannot be read leaves image unchanged;
    // so does compressed pixel data (the bridge's readDICOM decodes RLE, JPEG and JPEG-LS), with
    // an information line naming its transfer syntax.
    void readDICOM(std::string path, cv::Mat &image);

    Patient m_pat;
    Image m_image;
};
