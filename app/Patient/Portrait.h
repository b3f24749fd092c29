#pragma once
// The patient portrait as the patient pages show it.
#include <QImage>
#include <QString>

class QLabel;

namespace Portrait {

// The default portrait file under the data root.
QString defaultPath();
// Shows the picture scaled into the label (aspect kept, smooth), centred.
void show(QLabel *label, const QImage &image);

}  // namespace Portrait
