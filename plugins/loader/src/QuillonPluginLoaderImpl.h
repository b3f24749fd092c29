/*
 * Keeps what a scan of the root found in two maps and answers lookups by name from them.
 */
#pragma once
#include "quillon/plugins/QuillonPluginLoader.h"

#include <QMap>
#include <QString>

class QuillonPluginLoaderImpl : public QuillonPluginLoader
{
public:
    explicit QuillonPluginLoaderImpl(const QString &pluginDirPath);
    ~QuillonPluginLoaderImpl() override;

    bool loadPlugins() override;
    QuillonPluginInterface *getPlugin(const char *name) override;
    bool getPluginConfig(const char *name, PluginJsonConfig &config) override;

private:
    /* Not owned: Qt keeps the root objects behind these pointers. */
    QMap<QString, QuillonPluginInterface *> m_libraryPlugins;
    QMap<QString, PluginJsonConfig> m_programPlugins;
    QString m_pluginDirPath;
};
