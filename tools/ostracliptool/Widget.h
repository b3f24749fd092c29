// The clip tool's window: the grey threshold kept in HVKOstraSetting.ini, and a raw scan file
// decoded by Zephra and by the tool's own clipping variant.
#pragma once

#include <QString>
#include <QWidget>

#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <string>

namespace Ui {
class Widget;
}

class Widget : public QWidget
{
    Q_OBJECT
public:
    using Display = std::function<void(const std::string &name, const cv::Mat &image, int factor)>;

    // programFolder holds Config/HVKOstraSetting.ini; empty means the relative "Config/".
    explicit Widget(const QString &programFolder, QWidget *parent = nullptr);
    ~Widget() override;

    QString settingsPath() const;
    // Every window display goes through this routine (cv::imshow by default).
    void setDisplay(Display display);
    static void showInWindow(const std::string &name, const cv::Mat &image, int factor);

private slots:
    void on_pushButton_readBinFile_clicked();
    void on_pushButton_changePara_clicked();

private:
    void loadThreshold();
    void display(const std::string &name, const cv::Mat &image, int factor);

    std::unique_ptr<Ui::Widget> ui;
    QString programFolder;
    Display displayRoutine;
};
