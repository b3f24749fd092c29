/*
 * Loads libTilvane.so through QPluginLoader and checks its metadata, its shared instance and the
 * answers it gives to Designer.
 */
#include "fmshowimage.h"

#include <quillon/testing/TestSupport.h>

#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>
#include <QJsonObject>
#include <QPluginLoader>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>
#include <gtest/gtest.h>

namespace {
// The slot widget library this program runs with (the built one in the program folder).
QString tilvaneLibrary()
{
    const QString bin = quillon::testing::binDir();
    if (!bin.isEmpty())
        return QDir(bin).filePath("libTilvane.so");
    // dladdr names the loaded file that holds the address of FMShowImage's meta-object. A failure
    // gives an empty path, which the file name assertion in the test then rejects.
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void *>(&FMShowImage::staticMetaObject), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}
}  // namespace

TEST(TilvaneDesignerPlugin, LoadsWithItsInterface)
{
    const QString file = tilvaneLibrary();
    ASSERT_TRUE(file.endsWith("/libTilvane.so")) << file.toStdString();
    QPluginLoader loader(file);
    const QJsonObject meta = loader.metaData();
    EXPECT_EQ(meta.value("IID").toString(), "org.qt-project.Qt.QDesignerCustomWidgetInterface");
    EXPECT_EQ(meta.value("className").toString(), "Tilvane");

    QObject *instance = loader.instance();
    ASSERT_NE(instance, nullptr) << loader.errorString().toStdString();
    EXPECT_STREQ(instance->metaObject()->className(), "Tilvane");
    // This id is the one qobject_cast goes by. It lacks the ".Qt" part of the IID in the metadata,
    // so the two strings are not interchangeable.
    EXPECT_STREQ(qobject_interface_iid<QDesignerCustomWidgetInterface *>(),
                 "org.qt-project.QDesignerCustomWidgetInterface");
    EXPECT_NE(instance->qt_metacast("org.qt-project.QDesignerCustomWidgetInterface"), nullptr);
    auto *plugin = qobject_cast<QDesignerCustomWidgetInterface *>(instance);
    ASSERT_NE(plugin, nullptr);
    // One process-wide instance.
    EXPECT_EQ(QPluginLoader(loader.fileName()).instance(), instance);

    EXPECT_EQ(plugin->name(), "FMShowImage");
    EXPECT_EQ(plugin->includeFile(), "fmshowimage.h");
    EXPECT_EQ(plugin->domXml(), "<widget class=\"FMShowImage\" name=\"fMShowImage\">\n</widget>\n");
    EXPECT_TRUE(plugin->group().isEmpty());
    EXPECT_TRUE(plugin->toolTip().isEmpty());
    EXPECT_TRUE(plugin->codeTemplate().isEmpty());
    EXPECT_TRUE(plugin->icon().isNull());
    EXPECT_FALSE(plugin->isContainer());
    // The flag is read before and after the call, in that order, because the shared instance keeps
    // it set. A null core will do, as initialize ignores its argument.
    EXPECT_FALSE(plugin->isInitialized());
    plugin->initialize(nullptr);
    EXPECT_TRUE(plugin->isInitialized());

    // Owns the created widget and deletes it when the test ends.
    QWidget parent;
    QWidget *w = plugin->createWidget(&parent);
    ASSERT_NE(qobject_cast<FMShowImage *>(w), nullptr);
    EXPECT_EQ(w->parent(), &parent);
}
