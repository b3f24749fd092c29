#pragma once
// What the endpoint handlers share: input checks, the record tables, stored pictures and the
// forms of records sent back. Each theme of endpoints lists its routes (Routes.h).
#include "FileStore.h"
#include "Sql.h"
#include "Store.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace dataserver {

// Invalid input: answered with code 1002.
struct BadInput {
    QString what;
};

// A change to an image held as deleted, or to its states and measurements: answered with
// kImageDeletedCode and a msg naming the image.
struct ImageDeleted {
    qint64 imageId;
};
constexpr int kImageDeletedCode = 1003;

// A record for a patient held as deleted (a report): answered with kImageDeletedCode as well, and a
// msg naming the patient.
struct PatientDeleted {
    qint64 patientId;
};

extern const QStringList kPatientKeys;
extern const QStringList kImageKeys;
extern const QStringList kStateTextKeys;    // held as text and sent back as text
extern const QStringList kStateNumberKeys;  // written as text and sent back as numbers
extern const QStringList kMeasureKeys;
extern const QStringList kClinicTextKeys;
extern const QStringList kPageTextKeys;

QString now();
// A time stamp for stored file names.
QString stamp();

// The body as an object: none gives {}, another JSON type is invalid input.
QJsonObject object(const QJsonValue &body);
// A text member: absent gives "", another type is invalid input.
QString text(const QJsonObject &o, const QString &key);
QString requiredText(const QJsonObject &o, const QString &key);
// An id sent by a client: a JSON string holding a positive decimal number.
qint64 idArg(const QJsonObject &o, const QString &key);
double numberArg(const QJsonObject &o, const QString &key);
// Copies the text members of keys that are present in src into dst.
void copyTexts(const QJsonObject &src, const QStringList &keys, QJsonObject &dst);
QJsonObject parseBody(const QString &json);
QString compact(const QJsonObject &o);
// Lenient readings of values the operator wrote by hand.
QString textOf(const QJsonValue &v);
qint64 numberOf(const QJsonValue &v);
Reply ok(const QJsonValue &data = QJsonObject());
// The mark a client gives a new record ("saveMark", a text; absent for older clients): kept with
// the record and listed with it, so that a client whose request got no answer finds the record.
void keepMark(const QJsonObject &request, QJsonObject &stored);
void listMark(const QJsonObject &stored, QJsonObject &listed);

// The tables and files behind the handlers. Not thread-safe: the store serialises its calls.
class StoreContext {
public:
    StoreContext(const QString &dataDir, const QString &address, Database &db, FileStore &files)
        : dataDir(dataDir), address(address), db(db), files(files)
    {
    }

    QString setting(const QString &key) const;
    void setSetting(const QString &key, const QString &value);
    // Body of a live row, or invalid input.
    QJsonObject row(const char *table, qint64 id, bool logical) const;
    void saveBody(const char *table, qint64 id, const QJsonObject &body);
    // Patient of a live image; an image held as deleted is refused (ImageDeleted), one never
    // stored is invalid input.
    qint64 imagePatient(qint64 imageId) const;
    // Body of a live image, refused as imagePatient refuses.
    QJsonObject liveImage(qint64 imageId) const;
    // The image of a live state, which must be live itself.
    qint64 stateImage(qint64 stateId) const;
    // The image of a stored measurement's state, which must be live.
    qint64 measureImage(qint64 measureId) const;
    // A picture member: "" gives false, otherwise decodable base64 of a picture (or invalid input).
    static bool picture(const QJsonObject &o, const QString &key, QByteArray *bytes);
    // Writes the original, zoom and small picture of an image record.
    void storePictures(qint64 imageId, const QByteArray &original, const QString &originalExt,
                       const QByteArray &zoom, QJsonObject &body);

    // Processing states, also written and listed by the image endpoints.
    static QJsonObject stateIn(const QJsonObject &w, QJsonObject base);
    static QJsonObject stateOut(qint64 id, const QJsonObject &b);
    qint64 insertState(qint64 imageId, const QJsonObject &body);
    QJsonArray statesOf(qint64 imageId) const;
    static QJsonObject measureOut(qint64 id, const QJsonObject &b);

    const QString dataDir;
    const QString address;
    Database &db;
    FileStore &files;
};

}  // namespace dataserver
