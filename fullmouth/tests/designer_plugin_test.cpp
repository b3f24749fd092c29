#include "fmshowimage.h"

#include <quillon/testing/TestSupport.h>

#include <QDir>
#include <QJsonObject>
#include <QPluginLoader>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>
#include <gtest/gtest.h>

TEST(TilvaneDesignerPlugin, LoadsWithItsInterface)
{
    QPluginLoader loader(QDir(quillon::testing::binDir()).filePath("libTilvane.so"));
    const QJsonObject meta = loader.metaData();
    EXPECT_EQ(meta.value("IID").toString(), "org.qt-project.Qt.QDesignerCustomWidgetInterface");
    EXPECT_EQ(meta.value("className").toString(), "Tilvane");

    QObject *instance = loader.instance();
    ASSERT_NE(instance, nullptr) << loader.errorString().toStdString();
    EXPECT_STREQ(instance->metaObject()->className(), "Tilvane");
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
    EXPECT_FALSE(plugin->isInitialized());
    plugin->initialize(nullptr);
    EXPECT_TRUE(plugin->isInitialized());

    QWidget parent;
    QWidget *w = plugin->createWidget(&parent);
    ASSERT_NE(qobject_cast<FMShowImage *>(w), nullptr);
    EXPECT_EQ(w->parent(), &parent);
}
