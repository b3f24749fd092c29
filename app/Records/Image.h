#pragma once
// One X-ray image of a patient: server metadata, picture addresses, stored processing states
// and the working matrices. A value type.
#include <QMetaType>
#include <QSize>
#include <QString>
#include <QVector>
#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "Diagnose/ImageData.h"
#include "Diagnose/SImageStatus.h"

class Image
{
public:
    Image() = default;

    int StatusCount() const;
    // The stored state at the index, which becomes the current state; past the end a default
    // state with id "NULL" and the current state is left alone.
    SImageStatus StatusAt(int index);
    // Appends, sorts by id (decimal ids by value, others as text); with two or more states the first
    // becomes current and applied.
    bool AddStatus(SImageStatus status);
    // Erases the first state after the first one whose id matches; the first is never removed.
    bool RemoveStatus(const QString &id);
    // keepId: the state takes the current state's id and replaces the first stored state.
    // In every case it becomes the current state.
    bool UpdataStatus(SImageStatus *status, bool keepId);
    // Overwrites every stored state with the same id.
    bool UpdataStatus(SImageStatus status);
    // True when the state differs from every stored state after the first.
    bool IsStatusNew(const SImageStatus &status) const;

    SImageStatus GetCurrentStatus() const;
    SImageStatus GetAppliedStatus() const;
    void SetAppliedStatus(SImageStatus status);

    cv::Mat GetOriginalMat() const;
    cv::Mat GetSmallMat() const;
    cv::Mat GetZoomMat() const;
    cv::Mat GetWorkingCopy() const;
    QSize GetOriginalSize() const;  // columns, rows
    bool SetOriginalMat(cv::Mat mat);
    bool SetSmallMat(const cv::Mat &mat);
    // The image's own small picture (downloaded, or made here from its picture): marked loaded, so
    // that no thumbnail download starts for it or replaces it. An empty one is not loaded.
    bool SetLoadedSmallMat(const cv::Mat &mat);
    bool SetZoomMat(const cv::Mat &mat);
    bool AssignSmallMat(const cv::Mat &mat);

    int GetProcessingType() const;
    QString GetProcessingSource() const;

    bool IsPendingSave() const { return pendingSave; }
    void SetPendingSave(bool on) { pendingSave = on; }
    bool IsStatusReplaced() const { return statusReplaced; }
    void SetStatusReplaced(bool on) { statusReplaced = on; }

    // The original run through the processing chain with the applied state, rotated and flipped.
    cv::Mat getExportImage();

    QString id;                 // "id"
    QString toothType;          // "toothType"
    QString toothLocation;      // "toothLocation"
    QString voltage;            // "voltage"
    QString current;            // "current"
    QString exposureTime;       // "exposureTime"
    QString dose;               // "dose"
    QString imageTime;          // "imageTime"
    QString modifyTime;         // "modifyTime"
    QString saveMark;           // "saveMark": the mark of the save that made it, when the server lists one
    QString imageType;          // "imageType"
    QString annotation;         // "annotation"
    QString extraText1;
    QString extraText2;
    QString patientType;        // "patientType"
    QString imageAnalysis;      // "imageAnalysis"
    QString source;             // "source"
    QString instructions;       // "instructions"
    QString thumbnailUrl;       // the thumbnail's address when there is one, else the zoom picture's
    QString zoomImageUrl;       // base address + "zoomImage"
    QString smallImageUrl;      // base address + "smallImage"
    QString originalImageUrl;   // base address + "originalImage"
    int nLuminance = -1;        // "nLuminance"
    float measurementFactor = 0.02f;  // "measurementFactor": millimetres per pixel
    QString device;             // "device"
    int loadIndex = 0;
    QVector<QString> statusIds; // ids of the states in arrival order
    bool smallImageLoaded = false;
    bool zoomImageLoaded = false;
    int value28 = 12;
    int value29 = 0;
    int value30 = 0;
    int value31 = 12;
    bool flag32 = false;
    bool flag33 = false;
    bool flag34 = false;
    bool pendingSave = false;
    bool statusReplaced = false;
    int value37 = 12;
    std::vector<SImageStatus> statuses;  // sorted by id
    std::vector<int32_t> numbers;
    int value40 = -1;
    int value41 = -1;
    ImageData data;
    float zoomRatio = 1.0f;     // display zoom, 1.0 for 100 %
};

Q_DECLARE_METATYPE(Image)
