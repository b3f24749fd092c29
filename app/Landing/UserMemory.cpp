/*
 * Keeps the remembered logins as a JSON array on disk and matches them with the server's staff
 * list. Reading prefers bytes still waiting in the background writer over the file, so a list just
 * written is seen at once. The other functions work only on the lists passed in, so a change made
 * by merging or by marking a login lasts only once the caller writes the list.
 */
#include "Landing/UserMemory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "Global/Global.h"
#include "Tools/MyLogger.h"
#include "Tools/BackgroundWrite.h"

namespace UserMemory {

QString filePath() { return Global::dataPath("/Config/Users.json"); }

bool read(QList<DocEntry> &docs)
{
    // Emptied before any check, so no early return leaves the caller with entries from before.
    docs.clear();
    QByteArray bytes;
    if (!BackgroundWrite::pendingBytes(filePath(), &bytes)) {
        QFile file(filePath());
        if (!file.exists()) {
            MyLogger::log_qInfo("Landing", "QFile::no_exists(/Config/Users.json)", QString());
            return false;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            MyLogger::log_qInfo("Landing", "read json file failed(/Config/Users.json)", QString());
            return false;
        }
        bytes = file.readAll();
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || doc.isNull())
        return false;
    // Parsing is lenient: a missing key or a value that is not a string becomes an empty string,
    // so a "flag" stored as the number 1 does not read as "1".
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject o = v.toObject();
        docs.append({o.value("guid").toString(), o.value("flag").toString(), o.value("autoLanding").toString(),
                     o.value("name").toString(), o.value("lastLogin").toString()});
    }
    return true;
}

bool write(const QList<DocEntry> &docs, QString *error)
{
    // An empty list leaves the stored one untouched; forgetting everyone goes through clear().
    if (docs.isEmpty())
        return true;
    QJsonArray array;
    for (const DocEntry &d : docs)
        array.append(QJsonObject{{"guid", d.guid}, {"flag", d.remember}, {"autoLanding", d.autoLanding},
                                 {"name", d.name}, {"lastLogin", d.lastLogin}});
    // Whole or as it was, put down by the file's writer: a full disk never leaves the remembered
    // logins cut short, and a failure is told by the writer's failure handler.
    if (error)
        error->clear();
    BackgroundWrite::bytes(filePath(), QJsonDocument(array).toJson(QJsonDocument::Indented));
    return true;
}

void clear()
{
    // Without a file or a pending write there is nothing to forget, and no empty file is created.
    if (BackgroundWrite::handedOrOnDisk(filePath()))
        BackgroundWrite::bytes(filePath(), QByteArray());
}

int mergeServerUsers(QList<DocEntry> &docs, const std::vector<Doctor> &doctors, const QString &defaultPassword)
{
    // Counts rows of doctors, not of docs. With two entries marked as last that match rows 0 and
    // 2, the later row wins and 2 is returned.
    int last = -1;
    for (int i = 0; i < int(doctors.size()); ++i) {
        const Doctor &d = doctors[std::size_t(i)];
        bool known = false;
        for (const DocEntry &e : docs)
            known = known || e.guid == d.id;
        // A new entry has no lastLogin, so it cannot become the last user below.
        if (!known)
            docs.append({d.id, d.password == defaultPassword ? "1" : "0", "0", d.name, QString()});
        for (const DocEntry &e : docs) {
            if (e.guid == d.id && e.name == d.name && e.lastLogin == "1")
                last = i;
        }
    }
    return last;
}

const DocEntry *entryFor(const QList<DocEntry> &docs, const Doctor &doctor)
{
    // The result points into docs and is valid only until that list is changed.
    for (const DocEntry &e : docs) {
        if (e.guid == doctor.id && e.name == doctor.name)
            return &e;
    }
    return nullptr;
}

void markLogin(QList<DocEntry> &docs, const QString &guid, bool remember, bool autoLanding, const QString &name)
{
    // Clears the mark on every entry before setting it, so an unknown guid leaves no last user at
    // all.
    for (DocEntry &e : docs) {
        e.lastLogin = "0";
        if (e.guid == guid) {
            e.remember = remember ? "1" : "0";
            e.autoLanding = autoLanding ? "1" : "0";
            e.lastLogin = "1";
            e.name = name;
        }
    }
}

bool hasAdministrator(const std::vector<Doctor> &doctors)
{
    for (const Doctor &d : doctors) {
        if (d.userType >= 1)
            return true;
    }
    return false;
}

Doctor findUser(const std::vector<Doctor> &doctors, const QString &name, const QString &password)
{
    for (const Doctor &d : doctors) {
        if (d.name == name && d.password == password)
            return d;
    }
    return Doctor();
}

bool checkPassword(const std::vector<Doctor> &doctors, const QString &name, const QString &password)
{
    for (const Doctor &d : doctors) {
        if (d.name == name && d.password == password)
            return true;
    }
    return false;
}

}  // namespace UserMemory
