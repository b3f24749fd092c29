#pragma once
// The mouse-wheel rule of the main program: spin boxes, combo boxes and date edits do not react
// to the wheel, and the wheel over them does not reach their parents either. Installed once on
// the application.
#include <QObject>

class QCoreApplication;

class WheelGuard : public QObject
{
    Q_OBJECT

public:
    explicit WheelGuard(QObject *parent = nullptr);

    // Installs one guard on the application (a second call does nothing).
    static void install(QCoreApplication *app);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
