#pragma once
// The interface every library plug-in implements.
#include "quillon/plugins/PluginJsonConfig.h"
#include "quillon/plugins/PluginSdkExport.h"

#include <string>
#include <vector>

#define QuillonPluginInterface_iid "bd6f03c9-ae07-4d80-96c7-e9bc886eee21"

struct QUILLON_PLUGIN_SDK_EXPORT QuillonPluginInterface
{
    QuillonPluginInterface();
    QuillonPluginInterface(const QuillonPluginInterface &other);
    QuillonPluginInterface &operator=(const QuillonPluginInterface &other);
    virtual ~QuillonPluginInterface();

    // Called once by the loader, right after loading, with the plug-in's description.
    virtual void setConfig(const PluginJsonConfig &config) = 0;
    // Copies the plug-in's description out.
    virtual bool getConfig(PluginJsonConfig &config) = 0;
    // Does the plug-in's work with the given arguments.
    virtual bool execute(const std::vector<std::string> &args) = 0;
};

// Qt code sees the interface under its id (the library itself needs no Qt).
#if defined(QT_CORE_LIB)
#include <QtCore/qobject.h>
Q_DECLARE_INTERFACE(QuillonPluginInterface, QuillonPluginInterface_iid)
#endif
