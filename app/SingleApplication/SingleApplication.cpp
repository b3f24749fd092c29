/*
 * Decides at start-up whether this process is the first copy, then carries text from later copies
 * to it. The copy that creates the segment polls it once a second; a copy that attaches to an
 * existing one only writes. Text goes from sendMessage through the segment to checkForMessage,
 * which emits messageAvailable, and the application object relays that signal under the same name.
 */
#include "SingleApplication/SingleApplication.h"

#include <QTimer>
#include <cstring>

#include "Landing/ShellMessage.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"

SharedMessageChannel::SharedMessageChannel(const QString &key, int size, QObject *parent)
    : QObject(parent), memory(key)
{
    // Attaching comes first because its success is what marks this process as a later copy;
    // creating is tried only when it fails.
    if (memory.attach(QSharedMemory::ReadWrite)) {
        running = true;
        return;
    }
    running = false;
    if (memory.create(qMax(1, size), QSharedMemory::ReadWrite)) {
        created = true;
        memory.lock();
        std::memset(memory.data(), 0, static_cast<size_t>(memory.size()));
        static_cast<char *>(memory.data())[0] = '0';
        memory.unlock();
    } else {
        // Both flags stay false here, so no timer starts and sendMessage returns false.
        MyLogger::log_qDebug("SingleApplication", "Unable to create single instance.", QVariant());
    }
}

bool SharedMessageChannel::sendMessage(const QString &message)
{
    if (!running)
        return false;
    const QByteArray bytes = "1" + message.toUtf8() + "0";
    memory.lock();
    // With 1024 bytes, text above 1022 bytes of UTF-8 loses its end and the trailing "0".
    const int n = qMin(memory.size(), bytes.size());
    std::memcpy(memory.data(), bytes.constData(), static_cast<size_t>(n));
    // Ends the text before leftovers of a longer one: "hi" written over "hello" leaves "1hi0", a
    // NUL, then "o0".
    if (n < memory.size())
        static_cast<char *>(memory.data())[n] = '\0';
    memory.unlock();
    return true;
}

QByteArray SharedMessageChannel::contents()
{
    if (!memory.isAttached())
        return QByteArray();
    memory.lock();
    const QByteArray bytes(static_cast<const char *>(memory.constData()), memory.size());
    memory.unlock();
    return bytes;
}

void SharedMessageChannel::checkForMessage()
{
    if (!created)
        return;
    const QByteArray bytes = contents();
    if (bytes.isEmpty() || bytes[0] == '0')
        return;
    QByteArray text = bytes.mid(1);
    const int nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    // The trailing "0" marks the end of the message when it fitted in the segment.
    if (text.endsWith('0'))
        text.chop(1);
    emit messageAvailable(QString::fromUtf8(text));
    memory.lock();
    // Only the flag is reset; the old text stays in the segment.
    static_cast<char *>(memory.data())[0] = '0';
    memory.unlock();
}

SingleApplication::SingleApplication(int &argc, char **argv, const QString &key)
    : QApplication(argc, argv)
{
    channel = new SharedMessageChannel(key, SharedMessageChannel::kDefaultSize, this);
    connect(channel, &SharedMessageChannel::messageAvailable, this, &SingleApplication::messageAvailable);
    if (!channel->isRunning() && channel->isCreated()) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &SingleApplication::checkForMessage);
        timer->start(1000);
    }
}

bool SingleApplication::isRunning() const
{
    return channel->isRunning();
}

bool SingleApplication::sendMessage(const QString &message)
{
    return channel->sendMessage(message);
}

void SingleApplication::checkForMessage()
{
    channel->checkForMessage();
}

QString SingleApplication::programName(const QString &edition)
{
    if (edition == "2")
        return "Moxen";
    if (edition == "3")
        return "Kelvar";
    // Any other edition, an empty one included, gets this name.
    return "Quillon";
}

QString SingleApplication::runningNotice(const QString &edition)
{
    return programName(edition) + " " + tr("is alreadly running!");
}

// The received text is ignored; the notice depends only on the stored edition.
void SingleApplication::receiveMessage(QString &)
{
    const QString edition = SettingStore().GetOEMSetting();
    ShellMessage::information(nullptr, programName(edition), runningNotice(edition));
}
