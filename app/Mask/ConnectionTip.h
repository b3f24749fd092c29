#pragma once
// A plain server-connection warning.
#include <QWidget>

class ConnectionTip : public QWidget
{
    Q_OBJECT

public:
    explicit ConnectionTip(QWidget *parent = nullptr);
};
