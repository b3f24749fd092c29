#pragma once
// The picture label of the image cell: draws its picture anew at the label's size on every resize.
#include <QImage>
#include <QLabel>
#include <opencv2/core.hpp>

class QLabelResize : public QLabel
{
    Q_OBJECT
public:
    explicit QLabelResize(QWidget *parent = nullptr);
    void setMat(cv::Mat mat);
    // Shows the picture scaled into the label keeping its aspect ratio, centred.
    void showMat();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    cv::Mat mat_;
    QImage image_;
};
