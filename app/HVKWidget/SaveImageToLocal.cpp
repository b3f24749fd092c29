#include "HVKWidget/SaveImageToLocal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QRegularExpression>
#include <opencv2/imgcodecs.hpp>
#include <atomic>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "HVKWidget/patientcollectionpreview.h"
#include "Tools/MyLogger.h"
#include "Tools/PictureWrite.h"
#include "Tools/QTools.h"
#include "Tools/SafeWrite.h"
#include "ui_SaveImageToLocal.h"

namespace {
const QString kLogTag = QStringLiteral("SaveImageToLocal");

// Writes data whole under path or leaves what was there: a short or failed write (a full disk)
// is a failure with the system's reason, never a truncated file.
bool writeWhole(const QString &path, const QByteArray &data, QString *error)
{
    return SafeWrite::toDevice(
        path, [&data](QIODevice &out, QString *) { return out.write(data) == data.size(); }, error);
}

bool writePicture(const QString &path, const cv::Mat &picture, QString *error)
{
    if (picture.empty()) {
        *error = QStringLiteral("no picture for %1").arg(path);
        return false;
    }
    std::vector<uchar> png;
    try {
        if (!cv::imencode(".png", picture, png)) {
            *error = QStringLiteral("the picture for %1 cannot be encoded").arg(path);
            return false;
        }
    } catch (const cv::Exception &e) {
        *error = QString::fromStdString(e.msg);
        return false;
    }
    return writeWhole(path, QByteArray(reinterpret_cast<const char *>(png.data()), int(png.size())), error);
}

// Pictures come back as they were written: 16-bit stays 16-bit.
cv::Mat readPicture(const QString &path)
{
    if (path.isEmpty())
        return cv::Mat();
    return cv::imread(path.toLocal8Bit().toStdString(), cv::IMREAD_UNCHANGED);
}

// A float as the decimal it was given as (0.02, not 0.0199999995529651).
double floatNumber(float v)
{
    return QString::number(double(v), 'g', 7).toDouble();
}

// What the save to the data server needs beyond the eleven texts; an index written before these
// keys existed reads as the thumbnail's defaults.
struct NumberField {
    const char *key;
    double (*get)(const PatientCollectionPreview &);
    void (*set)(PatientCollectionPreview &, double);
};
const NumberField kNumberFields[] = {
    {"measurementFactor", [](const PatientCollectionPreview &p) { return floatNumber(p.measurementFactor); },
     [](PatientCollectionPreview &p, double v) { p.measurementFactor = float(v); }},
    {"rotation", [](const PatientCollectionPreview &p) { return double(p.rotation); },
     [](PatientCollectionPreview &p, double v) { p.rotation = int(v); }},
    {"contrast", [](const PatientCollectionPreview &p) { return double(p.contrast); },
     [](PatientCollectionPreview &p, double v) { p.contrast = int(v); }},
    {"luminance", [](const PatientCollectionPreview &p) { return double(p.luminance); },
     [](PatientCollectionPreview &p, double v) { p.luminance = int(v); }},
    {"gamma", [](const PatientCollectionPreview &p) { return floatNumber(p.gamma); },
     [](PatientCollectionPreview &p, double v) { p.gamma = float(v); }},
    {"kpFirstPasses", [](const PatientCollectionPreview &p) { return double(p.kpFirstPasses); },
     [](PatientCollectionPreview &p, double v) { p.kpFirstPasses = int(v); }},
    {"kpSecondPasses", [](const PatientCollectionPreview &p) { return double(p.kpSecondPasses); },
     [](PatientCollectionPreview &p, double v) { p.kpSecondPasses = int(v); }},
};

// The thirteen text fields of a thumbnail under their index keys. "saveMark" holds the record's
// modification time, as indexes written before the save had a mark of its own have it; the mark
// is "saveKey". An index written before either reads them as empty.
struct TextField {
    const char *key;
    QString PatientCollectionPreview::*field;
};
const TextField kTextFields[] = {
    {"patientId", &PatientCollectionPreview::patientId},
    {"itemId", &PatientCollectionPreview::itemId},
    {"toothCode", &PatientCollectionPreview::toothCode},
    {"toothLocation", &PatientCollectionPreview::toothLocation},
    {"voltage", &PatientCollectionPreview::voltage},
    {"current", &PatientCollectionPreview::current},
    {"exposureTime", &PatientCollectionPreview::exposureTime},
    {"dose", &PatientCollectionPreview::dose},
    {"source", &PatientCollectionPreview::source},
    {"patientType", &PatientCollectionPreview::patientType},
    {"imageTime", &PatientCollectionPreview::imageTime},
    {"saveMark", &PatientCollectionPreview::modifyTime},
    {"saveKey", &PatientCollectionPreview::saveMark},
};

// The save mark of a kept image whose index has none: made of its id, which is random and no other
// workstation's, so the retries of its save here are one save and never another workstation's.
QString derivedSaveMark(const QString &itemId)
{
    static const QUuid space(QStringLiteral("6f1c2e0a-3b7d-4c59-9e21-5a8d0f4b7c13"));
    return QUuid::createUuidV5(space, QStringLiteral("image ") + itemId).toString(QUuid::WithoutBraces);
}
}  // namespace

struct SaveImageToLocal::OnDisk {
    std::mutex mutex;
    QSet<QString> ids;
    bool contains(const QString &id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ids.contains(id);
    }
    void insert(const QString &id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ids.insert(id);
    }
    void remove(const QString &id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ids.remove(id);
    }
};

namespace {
enum class IndexState { Missing, Unopened, Malformed, Read };

// The texts of the elements of a JSON document that parsed as an array, as they stand in it
// (first to last character).
QList<QByteArray> elementTexts(const QByteArray &text)
{
    QList<QByteArray> elements;
    const int open = text.indexOf('[');
    int depth = 0, start = -1, last = -1;
    bool inString = false;
    for (int i = open + 1; i < text.size(); ++i) {
        const char c = text.at(i);
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            last = i;
            continue;
        }
        if (depth == 0 && (c == ',' || c == ']')) {
            if (start >= 0)
                elements << text.mid(start, last - start + 1);
            start = -1;
            if (c == ']')
                return elements;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if (start < 0)
            start = i;
        last = i;
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
            ++depth;
        else if (c == ']' || c == '}')
            --depth;
    }
    return QList<QByteArray>();
}

// True when path is a link whose file (there or not) lies outside the folder dir.
bool leadsOutside(const QString &dir, const QString &path)
{
    const QFileInfo link(path);
    if (!link.isSymLink())
        return false;
    QString target = link.canonicalFilePath();
    if (target.isEmpty())
        target = link.symLinkTarget();
    return QFileInfo(QFileInfo(target).absolutePath()).canonicalFilePath() != QFileInfo(dir).canonicalFilePath();
}

// The index's entries, and the text of each as the file holds it.
IndexState readIndex(const QString &dir, QJsonArray *array, QList<QByteArray> *texts)
{
    QFile index(dir + QStringLiteral("images.json"));
    if (!index.exists())
        return IndexState::Missing;
    if (!index.open(QIODevice::ReadOnly))
        return IndexState::Unopened;
    const QByteArray text = index.readAll();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return IndexState::Malformed;
    *array = document.array();
    *texts = elementTexts(text);
    if (texts->size() != array->size()) {
        // Not split as the parser read it: each entry as the JSON library writes it.
        texts->clear();
        for (const QJsonValue &value : *array) {
            const QByteArray one = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
            *texts << one.mid(1, one.size() - 2);
        }
    }
    return IndexState::Read;
}

// The index as the JSON library writes an array indented, with each element's text as given.
QByteArray indexText(const QList<QByteArray> &elements)
{
    QByteArray out("[\n");
    for (int i = 0; i < elements.size(); ++i)
        out += "    " + elements.at(i) + (i + 1 < elements.size() ? ",\n" : "\n");
    return out + "]\n";
}

// An entry of this program's own, as the JSON library writes it as an element of the index.
QByteArray elementText(const QJsonObject &object)
{
    QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
    text.chop(1);
    return text.replace("\n", "\n    ");
}

// The files the index's entries name for their pictures.
QSet<QString> namedFiles(const QJsonArray &array)
{
    QSet<QString> named;
    for (const QJsonValue &value : array) {
        const QJsonObject object = value.toObject();
        for (const char *key : {"img", "initImg"}) {
            const QString path = object.value(QLatin1String(key)).toString();
            if (!path.isEmpty())
                named.insert(QFileInfo(path).absoluteFilePath());
        }
    }
    return named;
}

void logIndexState(IndexState state)
{
    if (state == IndexState::Missing)
        MyLogger::log_qInfo(kLogTag, "QFile::no_exists(/images/saveImages/images.json)", "");
    else if (state == IndexState::Unopened)
        MyLogger::log_qInfo(kLogTag, "read json file failed(/images/saveImages/images.json)", "");
}

// Deletes the scratch files of whole-file writes last changed before since (an earlier run's),
// but none an entry of the index names.
void removeUnfinishedIn(const QString &folder, const QDateTime &since, const QSet<QString> &named)
{
    // The scratch name of a whole-file write beside its target: ".<name>.<tag>.part<suffix>".
    static const QRegularExpression unfinished(QStringLiteral("^\\..+\\.[0-9a-f]{8}\\.part(\\.png|\\.json)?$"));
    const QDir dir(folder);
    for (const QFileInfo &file : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (!unfinished.match(file.fileName()).hasMatch() || file.lastModified() >= since ||
            named.contains(file.absoluteFilePath()))
            continue;
        if (QFile::remove(file.filePath()))
            MyLogger::log_qInfo(kLogTag, "removed an unfinished file: ", file.fileName());
        else
            MyLogger::log_qWarning(kLogTag, "an unfinished file cannot be removed: ", file.fileName());
    }
}
}  // namespace

// One entry of the index with its pictures, read on any thread.
struct SaveImageToLocal::Read {
    QJsonObject object;
    cv::Mat img, initImg;

    // False when the entry cannot be held: not an object, an id that cannot name a file, or no
    // picture.
    bool load(const QJsonValue &value)
    {
        object = value.toObject();
        const QString id = object.value(QStringLiteral("itemId")).toString();
        if (!usableId(id)) {
            MyLogger::log_qWarning(kLogTag, "stored image id not usable as a file name, skipped: ", id);
            return false;
        }
        img = readPicture(object.value(QStringLiteral("img")).toString());
        initImg = readPicture(object.value(QStringLiteral("initImg")).toString());
        if (initImg.empty() && !img.empty())
            initImg = img.clone();
        return !img.empty() && !initImg.empty();
    }
    PatientCollectionPreview *thumbnail(QWidget *parent) const
    {
        auto *preview = new PatientCollectionPreview(QString(), parent);
        for (const TextField &t : kTextFields)
            preview->*t.field = object.value(QLatin1String(t.key)).toString();
        if (preview->saveMark.isEmpty())
            preview->saveMark = derivedSaveMark(preview->itemId);
        preview->nLuminance = object.value(QStringLiteral("nLuminance")).toInt(0);
        for (const NumberField &n : kNumberFields) {
            const QJsonValue v = object.value(QLatin1String(n.key));
            if (v.isDouble())
                n.set(*preview, v.toDouble());
        }
        preview->img = img;
        preview->initImg = initImg;
        return preview;
    }
};

// The index's entries this run cannot read (an entry of another version, a field missing, no
// picture): every write of the index keeps them as they stood in it, ahead of the held list.
struct SaveImageToLocal::Unread {
    std::mutex mutex;
    QList<QByteArray> texts;
    // The index on disk could not be read at all: the first write sets it aside, not over it.
    bool unusable = false;

    void setUnusable()
    {
        std::lock_guard<std::mutex> lock(mutex);
        unusable = true;
    }
    bool takeUnusable()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(unusable, false);
    }

    void set(const QList<QByteArray> &entries)
    {
        std::lock_guard<std::mutex> lock(mutex);
        texts = entries;
    }
    QList<QByteArray> entries()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return texts;
    }
};

// What a read on the writer shares with the store and with the writes handed over meanwhile.
struct SaveImageToLocal::Reading {
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    // The index's entries as they stand in it, in its order, each with its id once read (none for
    // one not read): a write made during the read keeps them.
    QList<QPair<QString, QByteArray>> index;
    // Entries read and not yet taken by the GUI thread, whether a take is due there, and the
    // outcome once the writer is done (-1 before).
    std::deque<std::shared_ptr<Read>> ready;
    bool takePosted = false;
    int outcome = -1;

    void keep(const QList<QPair<QString, QByteArray>> &entries)
    {
        std::lock_guard<std::mutex> lock(mutex);
        index = entries;
    }
    // Whether the GUI thread is to be asked to take.
    bool add(std::shared_ptr<Read> entry)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ready.push_back(std::move(entry));
        return !std::exchange(takePosted, true);
    }
    QList<QPair<QString, QByteArray>> indexEntries()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return index;
    }
};

SaveImageToLocal::SaveImageToLocal(QWidget *parent)
    : QWidget(parent),
      ui(new Ui::SaveImageToLocal),
      onDisk(std::make_shared<OnDisk>()),
      unread(std::make_shared<Unread>())
{
    ui->setupUi(this);
}

SaveImageToLocal::~SaveImageToLocal()
{
    if (reading)
        reading->cancelled = true;
    delete ui;
}

QString SaveImageToLocal::folder()
{
    return QTools::getDataRoot() + QStringLiteral("/images/saveImages/");
}

bool SaveImageToLocal::usableId(const QString &id)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return pattern.match(id).hasMatch();
}

bool SaveImageToLocal::writePictures(const QString &folder, const QString &itemId, const cv::Mat &img,
                                     const cv::Mat &initImg, QString *why)
{
    if (!usableId(itemId)) {
        *why = QStringLiteral("the image id cannot name a file");
        return false;
    }
    if (!QDir().mkpath(folder)) {
        *why = QStringLiteral("the folder cannot be made");
        return false;
    }
    const QString imgPath = folder + itemId + QStringLiteral(".png");
    const QString initPath = folder + itemId + QStringLiteral("_zoom.png");
    if (writePicture(imgPath, img, why) && writePicture(initPath, initImg, why))
        return true;
    QFile::remove(imgPath);
    QFile::remove(initPath);
    return false;
}

void SaveImageToLocal::notePictures(const QString &itemId)
{
    onDisk->insert(itemId);
}

void SaveImageToLocal::setCollectionPreviews(const QList<PatientCollectionPreview *> &list, Written done)
{
    if (&list != &previews)
        previews = list;
    WriteCollectionPreviewJson(std::move(done));
}

void SaveImageToLocal::WriteCollectionPreviewJson(Written done)
{
    // What the writer needs, taken now: the list may change before it runs.
    struct Entry {
        QString itemId;
        QJsonObject object;
        cv::Mat img, initImg;
    };
    const QString dir = folder();
    QVector<Entry> entries;
    bool usable = true;
    for (PatientCollectionPreview *preview : previews) {
        if (!preview)
            continue;
        if (!usableId(preview->itemId)) {
            MyLogger::log_qWarning(kLogTag, "image id not usable as a file name, not stored: ", preview->itemId);
            usable = false;
            continue;
        }
        Entry e;
        e.itemId = preview->itemId;
        for (const TextField &t : kTextFields)
            e.object.insert(QLatin1String(t.key), preview->*t.field);
        e.object.insert(QStringLiteral("nLuminance"), preview->nLuminance);
        for (const NumberField &n : kNumberFields)
            e.object.insert(QLatin1String(n.key), n.get(*preview));
        e.object.insert(QStringLiteral("img"), dir + preview->itemId + QStringLiteral(".png"));
        e.object.insert(QStringLiteral("initImg"), dir + preview->itemId + QStringLiteral("_zoom.png"));
        // Pictures not on disk yet are encoded on the writer from a copy of their own.
        if (!onDisk->contains(preview->itemId)) {
            e.img = preview->img.clone();
            e.initImg = preview->initImg.clone();
        } else {
            e.img = preview->img;
            e.initImg = preview->initImg;
        }
        entries.append(std::move(e));
    }
    const std::shared_ptr<OnDisk> known = onDisk;
    const std::shared_ptr<Unread> kept = unread;
    const std::shared_ptr<Reading> during = reading;
    auto failure = std::make_shared<QString>();
    PictureWrite::run(
        this,
        [dir, entries, usable, known, kept, during, failure](QString *reason) {
            if (!QDir().mkpath(dir)) {
                *reason = QStringLiteral("the folder cannot be made");
                MyLogger::log_qWarning(kLogTag, "the store's folder cannot be made: ", dir);
                return false;
            }
            // An index that is a link to a file outside the store is neither written through nor
            // set aside: it stays as it is, and so does what it leads to.
            if (leadsOutside(dir, dir + QStringLiteral("images.json"))) {
                *reason = QStringLiteral("the index leads outside the store");
                MyLogger::log_qWarning(kLogTag, "the index leads outside the store, not written: ",
                                       dir + QStringLiteral("images.json"));
                return false;
            }
            bool complete = usable;
            QList<QByteArray> array;
            // Handed over while the index was read (before this on the lane): its entries stay,
            // in its order and ahead of the new ones, as once the read is in; else those a read
            // could not hold.
            if (during) {
                QSet<QString> handed;
                for (const Entry &e : entries)
                    handed.insert(e.itemId);
                for (const auto &entry : during->indexEntries())
                    if (!handed.contains(entry.first))
                        array.append(entry.second);
            } else {
                array = kept->entries();
            }
            for (const Entry &e : entries) {
                // An entry is listed only with both of its pictures on disk: an index entry without
                // them would promise an image the store does not have. Pictures on disk already are
                // not written again (an image's pictures never change), so a full disk cannot cost
                // an earlier entry.
                const QString imgPath = dir + e.itemId + QStringLiteral(".png");
                const QString initPath = dir + e.itemId + QStringLiteral("_zoom.png");
                if (!known->contains(e.itemId) || !QFileInfo(imgPath).isFile() || !QFileInfo(initPath).isFile()) {
                    QString why;
                    if (!writePictures(dir, e.itemId, e.img, e.initImg, &why)) {
                        MyLogger::log_qWarning(kLogTag, "the pictures were not written, not stored: ",
                                               e.itemId + ": " + why);
                        if (failure->isEmpty())
                            *failure = why;
                        complete = false;
                        continue;
                    }
                    known->insert(e.itemId);
                }
                array.append(elementText(e.object));
            }
            // An index that could not be read is kept beside the new one, for whoever can mend it.
            QString why;
            const QString indexPath = dir + QStringLiteral("images.json");
            if (kept->takeUnusable() && QFileInfo::exists(indexPath)) {
                const QString aside = indexPath + QStringLiteral(".unreadable-") +
                                      QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
                if (!QFile::rename(indexPath, aside)) {
                    kept->setUnusable();
                    MyLogger::log_qWarning(kLogTag, "the unreadable index cannot be set aside, not replaced: ", indexPath);
                    *reason = QStringLiteral("the index cannot be set aside");
                    return false;
                }
                MyLogger::log_qWarning(kLogTag, "the unreadable index was set aside: ", aside);
            }
            // The index is replaced only by a complete one: a crash or a full disk leaves the previous.
            if (!writeWhole(indexPath, indexText(array), &why)) {
                MyLogger::log_qWarning(kLogTag, "the index was not written: ",
                                       dir + QStringLiteral("images.json: ") + why);
                *reason = why;
                return false;
            }
            *reason = *failure;
            return complete;
        },
        [this, done = std::move(done)](bool written, const QString &reason) {
            error = written ? QString() : reason;
            if (done)
                done(written, error);
        },
        PictureWrite::Lane::OfflineStore);
}

void SaveImageToLocal::removePictures(const QString &itemId)
{
    if (!usableId(itemId))
        return;
    onDisk->remove(itemId);
    const QString dir = folder();
    PictureWrite::run(nullptr,
                      [dir, itemId](QString *) {
                          QFile::remove(dir + itemId + QStringLiteral(".png"));
                          QFile::remove(dir + itemId + QStringLiteral("_zoom.png"));
                          return true;
                      },
                      {}, PictureWrite::Lane::OfflineStore);
}

void SaveImageToLocal::readInBackground()
{
    if (reading)
        return;
    MyLogger::log_qInfo(kLogTag, "ReadCollectionPreviewJson << start", "");
    reading = std::make_shared<Reading>();
    const std::shared_ptr<Reading> state = reading;
    const std::shared_ptr<OnDisk> known = onDisk;
    const std::shared_ptr<Unread> kept = unread;
    const QString dir = folder();
    // Files this run writes are changed after this; the file system's clock may lag a little.
    const QDateTime since = QDateTime::currentDateTimeUtc().addSecs(-2);
    const QPointer<SaveImageToLocal> self(this);
    auto outcome = std::make_shared<IndexState>(IndexState::Missing);
    PictureWrite::run(
        this,
        [state, known, kept, dir, since, self, outcome](QString *) {
            QJsonArray array;
            QList<QByteArray> texts;
            *outcome = readIndex(dir, &array, &texts);
            if (*outcome == IndexState::Malformed || *outcome == IndexState::Unopened)
                kept->setUnusable();
            if (*outcome != IndexState::Read)
                return true;
            removeUnfinishedIn(dir, since, namedFiles(array));
            QList<QPair<QString, QByteArray>> index;
            QList<QByteArray> notRead;
            for (int i = 0; i < array.size(); ++i) {
                // A store gone during the read: what it did not read stays for the writes handed
                // over before.
                auto entry = std::make_shared<Read>();
                if (state->cancelled || !entry->load(array.at(i))) {
                    index.append({QString(), texts.at(i)});
                    notRead << texts.at(i);
                    continue;
                }
                const QString id = entry->object.value(QStringLiteral("itemId")).toString();
                index.append({id, texts.at(i)});
                known->insert(id);
                QCoreApplication *app = QCoreApplication::instance();
                if (state->add(entry) && app)
                    QMetaObject::invokeMethod(
                        app, [self] {
                            if (self)
                                self->takeRead();
                        },
                        Qt::QueuedConnection);
            }
            state->keep(index);
            kept->set(notRead);
            return true;
        },
        [this, state, outcome](bool, const QString &) {
            logIndexState(*outcome);
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                state->outcome = *outcome == IndexState::Read ? 1 : 0;
            }
            takeRead();
        },
        PictureWrite::Lane::OfflineStore);
}

void SaveImageToLocal::takeRead()
{
    if (!reading)
        return;
    // A few milliseconds of thumbnails a turn: a store of hundreds never holds the loop.
    QElapsedTimer turn;
    turn.start();
    for (;;) {
        std::shared_ptr<Read> entry;
        int outcome = -1;
        {
            std::lock_guard<std::mutex> lock(reading->mutex);
            if (reading->ready.empty()) {
                reading->takePosted = false;
                outcome = reading->outcome;
            } else {
                entry = std::move(reading->ready.front());
                reading->ready.pop_front();
            }
        }
        if (!entry) {
            if (outcome >= 0)
                endRead(outcome == 1);
            return;
        }
        readBack.append(entry->thumbnail(this));
        if (turn.elapsed() >= 5) {
            QTimer::singleShot(0, this, &SaveImageToLocal::takeRead);
            return;
        }
    }
}

void SaveImageToLocal::endRead(bool read)
{
    // What was read comes first, in the index's order; an id handed over meanwhile is the newer.
    QSet<QString> handed;
    for (const PatientCollectionPreview *q : previews)
        if (q)
            handed.insert(q->itemId);
    QList<PatientCollectionPreview *> list;
    for (PatientCollectionPreview *p : readBack) {
        if (handed.contains(p->itemId))
            delete p;
        else
            list.append(p);
    }
    previews = list + previews;
    readBack.clear();
    reading.reset();
    if (read)
        MyLogger::log_qInfo(kLogTag, "ReadCollectionPreviewJson << end", "");
    emit indexIn(read);
}
