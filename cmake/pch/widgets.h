// Precompiled for targets with windows: the Qt core, picture and widget classes most files include,
// and OpenCV's core where the target has it.
#include "qt.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#if __has_include(<opencv2/core.hpp>)
#include <opencv2/core.hpp>
#endif
