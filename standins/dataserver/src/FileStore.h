#pragma once
// The picture files of the data server under <data>/files, served at "/files/...".
#include <QByteArray>
#include <QString>

namespace dataserver {

class FileStore {
public:
    explicit FileStore(const QString &dataDir);

    // Decodes standard base64 text of an encoded picture; false when the text is not base64
    // or the bytes are no picture.
    static bool decodePicture(const QString &base64, QByteArray *bytes);

    // Writes bytes to files/<folder>/<name> and returns the served path "/files/<folder>/<name>".
    QString write(const QString &folder, const QString &name, const QByteArray &bytes);

    // Makes the small picture (PNG, longest side at most 160 pixels) of an encoded picture.
    static QByteArray makeSmall(const QByteArray &picture);

    // A PNG picture showing a line of text (the server's address card).
    static QByteArray textPicture(const QString &text);

    // The local file of a served path ('/' or '\' between its parts), or "" when the path
    // leaves the store, names no regular file, or is not a "/files/..." path.
    QString resolve(const QString &servedPath) const;

    QString root() const { return root_; }

private:
    QString root_;
};

}  // namespace dataserver
