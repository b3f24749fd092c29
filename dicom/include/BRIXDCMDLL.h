#pragma once
// BRIXDCMDLL: the DICOM bridge. Builds DICOM files of the digital intra-oral X-ray class from
// BMP images, reads DICOM files back into BMP images, tests a PACS association and queries a
// PACS modality worklist. Every file it writes is whole under its name or not written.
//
// The six exports have C linkage (plain, undecorated names) but take standard-library types,
// so the library and its callers must be built with the same compiler and standard library.
#include <string>
#include <vector>

#if defined(_WIN32)
#  if defined(BRIXDCMDLL_BUILD)
#    define BRIXDCM_API __declspec(dllexport)
#  else
#    define BRIXDCM_API __declspec(dllimport)
#  endif
#else
#  define BRIXDCM_API __attribute__((visibility("default")))
#endif

// DICOM attribute record: 35 byte strings, all empty by default.
// generateDICOM takes the texts as UTF-8 and names ISO_IR 192 in the file; a byte that is not part
// of a UTF-8 character is written as the ISO 8859-1 character of its value. readDICOM returns the
// file's bytes unchanged. A worklist answer that names its character set comes back in UTF-8 with
// specificCharacterSet "ISO_IR 192"; one that names none keeps its bytes and leaves it empty.
struct DICOMData {
    std::string modality;                         // 0  (0008,0060)
    std::string patientName;                      // 1  (0010,0010)
    std::string patientID;                        // 2  (0010,0020)
    std::string patientBirthDate;                 // 3  (0010,0030)
    std::string patientSex;                       // 4  (0010,0040)
    std::string accessionNumber;                  // 5  (0008,0050)
    std::string patientAge;                       // 6  not used by the bridge
    std::string imageComments;                    // 7  not used by the bridge
    std::string spare;                            // 8  not used by the bridge
    std::string studyDate;                        // 9  (0008,0020)
    std::string studyTime;                        // 10 (0008,0030)
    std::string scheduledProcedureStepStartDate;  // 11 worklist key (0040,0002)
    std::string seriesDate;                       // 12 (0008,0021)
    std::string seriesTime;                       // 13 (0008,0031)
    std::string acquisitionDate;                  // 14 (0008,0022), (0008,0023)
    std::string acquisitionTime;                  // 15 (0008,0032), (0008,0033)
    std::string instanceNumber;                   // 16 (0020,0011), (0020,0013)
    std::string pixelSpacing;                     // 17 (0028,0030) "row\column" in mm
    std::string studyDescription;                 // 18 (0008,1030)
    std::string luminanceValue;                   // 19 (0028,701F)
    std::string acquisitionContrast;              // 20 (0008,9209)
    std::string gammaValue;                       // 21 (0028,701A)
    std::string acquisitionDateTime;              // 22 not used by the bridge
    std::string doctor;                           // 23 (0008,0090), (0008,1050), (0008,1070)
    std::string manufacturer;                     // 24 (0008,0070)
    std::string manufacturerModelName;            // 25 (0008,1090)
    std::string softwareVersions;                 // 26 (0018,1020), (0018,9525)
    std::string institutionName;                  // 27 (0008,0080)
    std::string institutionAddress;               // 28 not used by the bridge
    std::string referringPhysicianName;           // 29 not used by the bridge
    std::string performingPhysicianName;          // 30 not used by the bridge
    std::string specificCharacterSet;             // 31 of a worklist answer's texts: "ISO_IR 192" or empty
    std::string teeth;                            // 32 tooth numbers (two-digit FDI, blank separated) of
                                                  //    the image: anatomy, laterality, orientation
    std::string studyInstanceUID;                 // 33 (0020,000D) of a worklist answer; given to
                                                  //    generateDICOM, a valid UID is the file's study
    std::string instanceKey;                      // 34 names a copy that may be made again (an image and
                                                  //    its save mark): see generateDICOM
};

// Address of a PACS.
struct PacsParameter {
    std::string callingAETitle;  // our application entity title
    std::string calledAETitle;   // the PACS's title
    std::string peerHost;        // host name or IPv4 address
    int peerPort = 0;            // TCP port
};

#if defined(__x86_64__) && defined(__GLIBCXX__)
static_assert(sizeof(DICOMData) == 1120, "DICOMData is 35 std::string members");
static_assert(sizeof(PacsParameter) == 104, "PacsParameter is three std::string members and an int");
#endif

// Result codes of establishConnection and getPacsWorklist.
//   0  success
//  -1  initialising the network failed
//  -2  creating the association parameters failed
//  -3  setting the transport layer failed
//  -4  adding the presentation context failed
//  -5  the PACS rejected the association
//  -6  the association request failed otherwise (also: peer outside the allowed network scope)
//  -7  the PACS accepted no presentation context
//  -8  the worklist context is not among the accepted ones
//  -9  the worklist C-FIND failed or ended with a failure status (getPacsWorklist only)

extern "C" {

// Writes the DICOM file dcmPath from the BMP file bmpPath and data; true when the file was written
// whole. The file is made in memory and put down whole: after a failure dcmPath holds what it held.
// Without an instanceKey every file gets new SOP Instance, Series and Study UIDs. With one, the UIDs
// are derived from the key, the patient ID, the study UID given and the pixel data, under the same
// roots: a file made again of the same key, patient, study and picture is the same instance, while
// another picture or patient gives other UIDs. A valid studyInstanceUID is the file's study either way.
BRIXDCM_API bool generateDICOM(std::string bmpPath, std::string dcmPath, DICOMData data);

// The DICOM file generateDICOM writes, made in memory into *bytes (for a caller that puts it down
// itself); true when it was made.
BRIXDCM_API bool generateDICOMBytes(std::string bmpPath, DICOMData data, std::string *bytes);

// Writes the image of the DICOM file dcmPath as the BMP file bmpPath and fills patientName,
// patientID, patientBirthDate, patientSex, studyDate, studyTime, acquisitionDate,
// acquisitionTime, instanceNumber and studyDescription of *data, and pixelSpacing with the file's
// Pixel Spacing (its Imager Pixel Spacing when only that one gives a length above 0; kept when it
// has neither); true when both succeeded. Other members keep their values; on false *data is
// untouched.
BRIXDCM_API bool readDICOM(std::string dcmPath, std::string bmpPath, DICOMData *data);

// The Number of Frames (0028,0008) of the DICOM file dcmPath: 1 when it names none or no number
// above 0, 0 when the file cannot be read as DICOM. readDICOM renders the first frame only.
BRIXDCM_API int numberOfFrames(std::string dcmPath);

// The two network calls keep nothing process-wide: calls on different threads run side by side,
// and a silent peer holds only the thread that called it. What each call waits at most:
//   connecting                                   30 s (both)
//   the answer to the association request        30 s (establishConnection), 500 s (getPacsWorklist)
//   every later read or write, each worklist answer, the release
//                                                30 s (establishConnection), 500 s (getPacsWorklist)

// Opens and releases an association proposing the modality worklist find service.
BRIXDCM_API int establishConnection(PacsParameter p);

// Sends one modality worklist C-FIND built from query; on 0 one record per answer is appended
// to results, after what it already holds: the entry's patient name, ID, sex and birth date, its
// accession number, study date and time and its Study Instance UID.
BRIXDCM_API int getPacsWorklist(PacsParameter p, DICOMData query, std::vector<DICOMData> &results);

}  // extern "C"
