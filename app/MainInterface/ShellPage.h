#pragma once
// Base of the pages and tool bars the main window builds after login. It keeps the names and
// arguments of the relayed calls a page received, in order, so that the wiring can be checked
// before a page does its own work with them.
#include <QStringList>
#include <QMetaType>
#include <QVariant>
#include <QWidget>

// The RQ detector adapter travels between pages as an opaque pointer.
class RQDSensor;
Q_DECLARE_OPAQUE_POINTER(RQDSensor *)

class ShellPage : public QWidget
{
    Q_OBJECT
public:
    explicit ShellPage(QWidget *parent = nullptr) : QWidget(parent) {}

    // "Name(arg1,arg2,...)" per received call.
    const QStringList &received() const { return received_; }
    void clearReceived() { received_.clear(); }

protected:
    void note(const QString &name, const QVariantList &args = {})
    {
        QStringList parts;
        for (const QVariant &arg : args)
            parts << arg.toString();
        received_ << name + "(" + parts.join(",") + ")";
    }

private:
    QStringList received_;
};
