/*
 * Scans the direct subfolders of one root for plug-ins, each described by its plugin.json.
 * loadPlugins only files the descriptions of programs and loads the other types as Qt plug-in
 * libraries. The lookups answer from the two maps it fills, so they find nothing before it has
 * run. A folder that fails a step is logged and skipped, and the scan goes on.
 */
#include "QuillonPluginLoaderImpl.h"

#include "quillon/plugins/PluginFiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPluginLoader>

QuillonPluginLoaderImpl::QuillonPluginLoaderImpl(const QString &pluginDirPath)
    : m_pluginDirPath(pluginDirPath)
{
}

QuillonPluginLoaderImpl::~QuillonPluginLoaderImpl() = default;

bool QuillonPluginLoaderImpl::loadPlugins()
{
    if (!QFileInfo::exists(m_pluginDirPath)) {
        qDebug().noquote() << "m_pluginDirPath = " + m_pluginDirPath + ", not exists";
        return false;
    }
    const QFileInfoList folders =
        QDir(m_pluginDirPath).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &folder : folders) {
        const QString pluginFolder = folder.absoluteFilePath();
        // A fresh object for each folder, since a failed read can leave it partly filled.
        PluginJsonConfig config;
        const QByteArray jsonPath = (pluginFolder + "/plugin.json").toUtf8();
        if (!readPluginJsonConfig(jsonPath.constData(), config)) {
            qDebug() << "read plugin config failed";
            continue;
        }
        const QString name = QString::fromStdString(config.getPluginName());
        // The name becomes a file name inside this folder: a path in it is refused.
        if (!quillon::plugins::isPlainPluginName(config.getPluginName())) {
            qDebug().noquote() << "get plugin name failed : " + name;
            continue;
        }
        if (config.getPluginType() == PluginJsonConfig::ExecutePlugin) {
            qDebug().noquote() << "read exe plugin " + name;
            // A later folder with the same name replaces the earlier program entry; library
            // plug-ins behave alike in their own map.
            m_programPlugins.insert(name, config);
            continue;
        }
        // Widget and Library types both come here. The file is named after the plug-in, not its
        // folder: the name Parvex in folder p1 gives p1/Parvex.so.
        const QString libraryFile = QString::fromStdString(
            quillon::plugins::libraryPluginFile(pluginFolder.toStdString(), config.getPluginName()));
        // Leaving scope does not unload the library. Qt keeps it and its root object until an
        // explicit unload or the program's end, so the stored pointer stays valid.
        QPluginLoader loader(libraryFile);
        QObject *root = loader.instance();
        if (!root) {
            qDebug().noquote() << "get plugin instance failed : " + name;
            continue;
        }
        QuillonPluginInterface *plugin = qobject_cast<QuillonPluginInterface *>(root);
        if (!plugin) {
            qDebug().noquote() << "cast plugin instance failed : " + name;
            continue;
        }
        // Must come before any lookup, because getPluginConfig asks the plug-in itself for its
        // description.
        plugin->setConfig(config);
        m_libraryPlugins.insert(name, plugin);
    }
    return true;
}

QuillonPluginInterface *QuillonPluginLoaderImpl::getPlugin(const char *name)
{
    if (!name || !*name)
        return nullptr;
    return m_libraryPlugins.value(QString::fromUtf8(name), nullptr);
}

bool QuillonPluginLoaderImpl::getPluginConfig(const char *name, PluginJsonConfig &config)
{
    const QString key = QString::fromUtf8(name ? name : "");
    // A library plug-in wins over a program filed under the same name.
    if (QuillonPluginInterface *plugin = m_libraryPlugins.value(key, nullptr))
        return plugin->getConfig(config);
    const auto it = m_programPlugins.constFind(key);
    if (it == m_programPlugins.constEnd())
        return false;
    config = it.value();
    return true;
}

QuillonPluginLoader *createQuillonPluginLoader(const char *pluginDir)
{
    if (!pluginDir || !*pluginDir)
        return nullptr;
    return new QuillonPluginLoaderImpl(QString::fromUtf8(pluginDir));
}

void destroyQuillonPluginLoader(QuillonPluginLoader **loader)
{
    if (!loader)
        return;
    // The loaded plug-ins are not deleted with the loader. Deleting null does nothing, so a second
    // call has no effect.
    delete *loader;
    *loader = nullptr;
}

bool readPluginJsonConfig(const char *path, PluginJsonConfig &config)
{
    if (!path || !*path)
        return false;
    QFile file(QString::fromUtf8(path));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject() || document.object().isEmpty())
        return false;
    const QJsonObject object = document.object();
    // A missing or non-string value becomes an empty string; loadPlugins later refuses an empty
    // name.
    config.setPluginName(object.value("name").toString().toStdString());
    config.setDescription(object.value("description").toString().toStdString());
    config.setVersion(object.value("version").toString().toStdString());
    // The comparison is exact, so "library" in lower case is refused, with the other fields
    // already set.
    const QString type = object.value("type").toString();
    if (type == "Widget")
        config.setPluginType(PluginJsonConfig::WidgetPlugin);
    else if (type == "Execute")
        config.setPluginType(PluginJsonConfig::ExecutePlugin);
    else if (type == "Library")
        config.setPluginType(PluginJsonConfig::LibraryPlugin);
    else
        return false;
    return true;
}
