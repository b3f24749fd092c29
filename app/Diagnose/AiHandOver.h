#pragma once
// Hands the current image of the diagnosis page to the AI analysis client: the pre-processed
// picture as "TempFile/diagnosisimg.png" under the data root, and the client "AIrelease/Brevant"
// started with the picture, the patient's sex, name and age and the language, unless the client
// already runs (then the picture is left as it is and the user is told when its window shows).
#include <QString>
#include <QStringList>
#include <opencv2/core.hpp>
#include <functional>

class Patient;
class QProcess;
class QWidget;

namespace AiHandOver {

// Writing: the picture is on its way to the disk (or the last hand-over's still is); the rest is
// told once it is down. PageGone: the window went meanwhile; the picture is down, nothing started.
enum class Outcome { Started, AlreadyRunning, NoImage, EmptyPicture, SaveFailed, StartFailed, Writing, PageGone };

QString picturePath();   // <data root>/TempFile/diagnosisimg.png
QString clientFolder();  // <data root>/AIrelease

// picture, "male"/"female"/"", the name ("zh_cn": surname then name; otherwise name then
// surname, no separator), the age, "zh_cn" for the language setting "CH", else "en_us".
QStringList arguments(const Patient &patient, const QString &picture, const QString &languageSetting);

// Three channels for the client: grey copied into all three, otherwise channels 1 and 3 swapped.
cv::Mat threeChannels(const cv::Mat &picture);

// The whole hand-over for the patient's image; boxes go through the program's message look. The
// picture is written on the picture writer (a slow disk never holds the window) and the client
// started once it is down; told (when given) gets that outcome, unless process has gone. A failed
// write is told with its reason. While a hand-over's picture is written another is refused.
Outcome startAiClient(QWidget *parent, const Patient &patient, const QString &imageId, QProcess *process,
                      std::function<void(Outcome)> told = {});
// True while the picture of a hand-over is being written.
bool writing();

// Starts programPath with args unless a process of the user named exeName runs from the
// program's folder; then bringProcessToFront("Brevant").
Outcome startOrBringToFront(QWidget *parent, const QString &exeName, const QString &programPath,
                            const QStringList &args, QProcess *process);

// Ends a running client as its own end does: SIGTERM, so its window finishes or says what was
// asked, then past the bound (the client's 15 s close wait and its box; QUILLON_AI_CLIENT_END_MS
// shortens it) SIGKILL. Its output is read meanwhile, so it never waits on a full pipe.
void endAiClient(QProcess *process);

// Shows the "WARN" box when a top-level window with exactly this title exists.
void bringProcessToFront(QWidget *parent, const QString &title);

}  // namespace AiHandOver
