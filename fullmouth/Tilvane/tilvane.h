/*
 * Declares the plugin object that Qt's plugin loader creates from the metadata, and through which
 * Designer learns the widget's name, header and XML and asks for instances.
 */
#pragma once
// Qt Designer entry for the slot widget, so layout forms can place FMShowImage.
#include <QObject>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

class Tilvane : public QObject, public QDesignerCustomWidgetInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetInterface")
    Q_INTERFACES(QDesignerCustomWidgetInterface)

public:
    explicit Tilvane(QObject *parent = nullptr);

    bool isContainer() const override;
    bool isInitialized() const override;
    QIcon icon() const override;
    QString domXml() const override;
    QString group() const override;
    QString includeFile() const override;
    QString name() const override;
    QString toolTip() const override;
    QString whatsThis() const override;
    QString codeTemplate() const override;
    QWidget *createWidget(QWidget *parent) override;
    void initialize(QDesignerFormEditorInterface *core) override;

private:
    // Set by the first initialize call and not set back, so later calls return at once.
    bool m_initialized = false;
};
