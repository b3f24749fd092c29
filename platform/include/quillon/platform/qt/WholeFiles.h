#pragma once
// The checked writer of WholeFile.h for Qt programs: file names as QString (in the file-name
// encoding), bytes as QByteArray, reasons as QString. Nothing of its own: every call goes to the
// one writer.
#include <QByteArray>
#include <QFile>
#include <QString>

#include "quillon/platform/WholeFile.h"

namespace quillon::platform {

// bytes whole under target, or target as it was; the system's reason in *reason otherwise.
inline bool writeWholeFile(const QString &target, const QByteArray &bytes, QString *reason = nullptr)
{
    std::string why;
    const bool ok = writeWholeFile(QFile::encodeName(target).toStdString(), bytes.constData(),
                                   std::size_t(bytes.size()), &why);
    if (!ok && reason)
        *reason = QString::fromLocal8Bit(why.c_str());
    return ok;
}

// The whole of source under target, or target as it was.
inline bool copyWholeFile(const QString &source, const QString &target, QString *reason = nullptr)
{
    std::string why;
    const bool ok = copyWholeFile(QFile::encodeName(source).toStdString(), QFile::encodeName(target).toStdString(), &why);
    if (!ok && reason)
        *reason = QString::fromLocal8Bit(why.c_str());
    return ok;
}

// bytes appended whole to path, or path as it was.
inline bool appendWhole(const QString &path, const QByteArray &bytes, QString *reason = nullptr)
{
    std::string why;
    const bool ok = appendWhole(QFile::encodeName(path).toStdString(), bytes.toStdString(), &why);
    if (!ok && reason)
        *reason = QString::fromLocal8Bit(why.c_str());
    return ok;
}

}  // namespace quillon::platform
