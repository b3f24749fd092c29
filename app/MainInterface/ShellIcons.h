#pragma once
// The window-button and login pictures: the resource picture when the program carries it,
// else a drawn one of the same meaning.
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace ShellIcons {

// kind: "min", "max", "restore", "close", "help", "eye", "user", "password", "clear", "search"
QPixmap pixmap(const QString &kind, int size = 24);
QIcon icon(const QString &kind, int size = 24);

}  // namespace ShellIcons
