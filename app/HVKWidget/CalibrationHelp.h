#pragma once
// The calibration manual: one picture per page file, laid out by a flow layout.
#include <QDialog>

class QLabel;
class QScrollArea;
class FlowLayout;

class CalibrationHelp : public QDialog
{
    Q_OBJECT

public:
    explicit CalibrationHelp(QWidget *parent = nullptr);

    // Adds one page per entry of the manual folder of the current language, in name order.
    void loadPages();
    void addPage(const QString &path);
    void setLabelImage(QLabel *label, const QString &path);
    // The manual folder of the current language under the data root.
    static QString pagesFolder();

    FlowLayout *flowLayout() const { return layout; }

private:
    QScrollArea *scrollArea = nullptr;
    QWidget *scrollArea_widget = nullptr;
    FlowLayout *layout = nullptr;
};
