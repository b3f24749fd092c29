#pragma once
// One editable page of a report: header (logo, patient lines, date), the image cell, the
// comment cell and the footer (clinic name, doctor, address, phone), shown as the
// [ReportSetting] items say. The editor talks to its pages by broadcasts that carry the target
// page's object name; only that page acts.
#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <opencv2/core.hpp>

#include "Records/Doctor.h"
#include "Report/ReportPaper.h"
#include "Report/ReportRecord.h"

class Attribute;
class HVKQLabel;
class Image;
class PatientPageFetch;
class IconQLabel;
class Patient;
class Patients;
class Service;
namespace Ui {
class ReportPage;
}

class ReportPage : public QWidget
{
    Q_OBJECT
public:
    ReportPage(Doctor doctor, QWidget *parent = nullptr);
    ~ReportPage() override;

    void refreshPage(Patient patient);
    // The 16 entries the page drawing reads by index (see printData in the .cpp).
    QStringList printData();
    // What the page puts on paper: the page as it is laid out now (a hidden page is laid out
    // first), texts whole and the picture in memory.
    PaperPage paperPage();
    // The report font size the page shows ([ReportSetting] FontSize as read).
    int reportFontSize() const { return reportFontSize_; }
    bool hasTextCell() const { return textCellShown_; }
    QString fontSizeText() const { return fontSizeText_; }
    QString pageSizeText() const { return pageSizeText_; }
    void imageCellStyle(int &lineType, QColor &lineColor, QColor &background) const;
    void textCellStyle(QString &size, QString &alignment, QColor &textColor, int &lineType, QColor &lineColor,
                       QColor &background) const;
    void setFitMode(const QString &mode);
    QString imageId() const { return imageId_; }
    // The image cell's picture was deleted (here, by this workstation, or on another one): the
    // cell says so and shows it no more. The page keeps naming the image (a save leaves it out
    // and says so) until the stored report no longer holds it, or the cell gets another picture
    // or is emptied.
    void markPictureDeleted(bool here = false);
    bool pictureDeleted() const;
    // A save stored the page without the deleted picture: the cell goes on saying why it is empty.
    void forgetDeletedPicture();
    static QString deletedPictureText(bool here = false);
    // The clinic and its logo picture as the page last got them from the data server.
    const Clinic &clinic() const { return clinic_; }
    QImage logo() const { return logo_; }
    // The clinic or the cell's picture is on its way from the data server (asked on a worker).
    bool loading() const;
    HVKQLabel *imageCell() const;
    Attribute *attributeDialog() const;

    // The text elided at the right to the widget's width (with the whole text as tool tip).
    static QString fitText(const QString &text, QWidget *widget);
    // The display name of an image source in an edition.
    static QString sourceName(const QString &source, const QString &edition);
    // "Name:" line of a patient: surname + name for "CH", else name + " " + surname.
    static QString patientName(const QString &surname, const QString &name, const QString &language);
    static QString sexText(const QString &sex) { return sex == "0" ? tr("M") : tr("F"); }
    // The comment cut into lines of at most width characters, each ended by "\n"; blank lines dropped.
    static QString cutLines(const QString &text, int width);

signals:
    void SendImageTextLocation(QString location);
    void SendReportModify(bool modified);
    void SendFit(QString mode);
    // loading() changed.
    void SendLoading(bool loading);
    void SendInitAttribute(QString size, QString alignment, QColor textColor, int lineType, QColor lineColor,
                           QColor background);

public slots:
    void ReceiveInitReportPage(Service *service, Patients *m_pats, QString currentPatientId, QString objectName);
    void ReceiveImageId(QString imageId);
    void ReceiveHVKQLabelClicked();
    void ReceiveGetReportData(QString name, QString &time, cv::Mat &picture, QString &imageId, QString &imageText,
                              int &imageBLType, QColor &imageBLColor, QColor &imageBGColor, QString &text,
                              QString &fontSize, QString &textAlign, QColor &textColor, int &textBLType,
                              QColor &textBLColor, QColor &textBGColor);
    void ReceiveInitReportPageFromServer(QString name, Page page);
    void ReceiveRefreshReportPages();
    void ReceiveImageAttributeData();
    void ReceiveDeleteClicked();
    void on_plainTextEdit_comment_customContextMenuRequested(const QPoint &pos);
    void on_plainTextEdit_comment_textChanged();
    void on_plainTextEdit_comment_selectionChanged();
    void AttributeClicked();
    void deleteClicked();
    void ReceiveTextAttributeData(QString size, QString alignment, QColor textColor, int lineType, QColor lineColor,
                                  QColor background);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The report font size at the page's width on every text; texts cut anew to their labels.
    void applyReportFont();
    void refitTexts();
    void buildHeader();
    // Asks the data server for the clinic and its logo on a worker; the answer fills the header
    // and the footer when it comes.
    void askClinic();
    void applyClinic();
    // The [ReportSetting] items: what is shown, the page size and the report font.
    void applyStoredSetting();
    // The cell shows image's own picture once it came from the server (its thumbnail meanwhile).
    void askPicture(const Image &image);
    PatientPageFetch *fetcher(PatientPageFetch *&fetch);
    void applyReportSetting(const QString &imageInformation, const QString &header, const QString &footer);
    bool imageBelongsToPatient(const QString &imageId) const;
    void setCellStyle(const QString &cell, const QString &state);
    void selectTextCell();
    void showNotice(const QString &title, const QString &text);
    // The label keeps the whole text and shows it cut to its width.
    static void setFitted(IconQLabel *label, const QString &text);

    Ui::ReportPage *ui;
    Service *service_ = nullptr;
    Patients *patients_ = nullptr;
    QString patientId_;
    QString imageId_;
    bool selectOnDrop_ = true;
    QString language_;
    int commentLimit_ = 2000;
    int commentLineWidth_ = 62;
    QString pageSizeText_;
    QString fontSizeText_;
    int reportFontSize_ = ReportFont::kDefault;
    bool refitting_ = false;
    bool textCellShown_ = true;  // the text cell counts as shown until the first refresh
    QString textSize_ = "11";
    QString textAlign_ = "Left";
    QColor textColor_ = Qt::black;
    int textBLType_ = 1;
    QColor textBLColor_ = QColor(0, 255, 0);
    QColor textBGColor_ = Qt::white;
    QPointer<Attribute> attribute_;
    bool textCellSelected_ = false;
    QString lastComment_;
    QString fitMode_ = "height";
    bool fitRecording_ = true;
    Doctor doctor_;
    PatientPageFetch *clinicAsk_ = nullptr;
    PatientPageFetch *pictureAsk_ = nullptr;
    Clinic clinic_;
    QImage logo_;
    bool clinicKnown_ = false;
};
