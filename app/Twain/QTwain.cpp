#include "Twain/QTwain.h"

#include "Tools/MyLogger.h"
#include "Twain/CDIB.h"

#include <cstring>

namespace {
const char *const kSource = "QTwain.cpp";
}

QTwain::QTwain(QWidget *parent) : QTwainInterface(parent), CTwain(nullptr)
{
    events.setInterval(kEventIntervalMs);
    connect(&events, &QTimer::timeout, this, [this] { processMessage(TwainWindowMessage {window, 0, 0, 0}); });
}

QTwain::~QTwain()
{
    events.stop();
    CloseDSM();
}

void QTwain::setParentWidget(QWidget *parent)
{
    widget = parent;
    if (parent != nullptr)
        openManager();
}

bool QTwain::openManager()
{
    // The window that owns the connection: the top-level widget of the kept one.
    if (widget != nullptr)
        initTwain(widget->window());
    return isValid();
}

bool QTwain::isValid()
{
    return isLoaded();
}

bool QTwain::listSources()
{
    sourceList.clear();
    clearSourceSelected();
    if (managerOpen()) {
        TW_IDENTITY identity {};
        if (callTwain(applicationIdentity(), nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST,
                      &identity)) {
            setCurrentSource(identity);
            sourceList.append(identity);
            identity = TW_IDENTITY {};
            while (callTwain(applicationIdentity(), nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT,
                             &identity)) {
                setCurrentSource(identity);
                sourceList.append(identity);
                identity = TW_IDENTITY {};
            }
            setSourceSelected();
        }
    }
    emit ScanSources(sourceList);
    return sourceSelected();
}

bool QTwain::selectSource(int index)
{
    if (index < 0 || index >= sourceList.size())
        return false;
    setCurrentSource(sourceList.at(index));
    return true;
}

bool QTwain::acquire()
{
    if (!managerOpen() || !sourceOpen()) {
        if (!openSource())
            return false;
    }
    // A source stays enabled after its transfers until it asks to close: an acquisition after a
    // picture, a failed or a cancelled transfer takes it back first, for its image count can be
    // set only then.
    if (sourceEnabled()) {
        if (transferPending())
            cancelTransfer();
        if (!disableSource())
            return false;
        followSource();
    }
    if (!setImageCount(-1))
        return false;
    const bool enabled = enableSource();
    followSource();
    if (enabled)
        MyLogger::log_qWarning(kSource, "acquire() !", "");
    return enabled;
}

bool QTwain::processMessage(TwainWindowMessage msg)
{
    processSourceMessage(msg);
    followSource();
    return false;
}

void QTwain::followSource()
{
    if (sourceEnabled()) {
        if (!events.isActive())
            events.start();
    } else {
        events.stop();
    }
}

void QTwain::CopyImage(TW_HANDLE dib, const TW_IMAGEINFO &)
{
    // The block's own size bounds what the DIB may claim; a DIB that does not fit gives an empty pixmap.
    QPixmap pixmap;
    int bits = 0;
    if (const void *data = memLock(dib)) {
        pixmap = dibToPixmap(data, memSize(dib));
        DibInfoHeader header;
        if (memSize(dib) >= sizeof header) {
            std::memcpy(&header, data, sizeof header);
            bits = header.biBitCount;
        }
        memUnlock(dib);
    }
    // A depth the conversion does not take is named as such, not as broken data.
    if (pixmap.isNull() && bits != 0 && !CDIB::depthTaken(bits)) {
        MyLogger::log_qWarning(kSource, "picture of a depth not taken, bits per pixel = ", bits);
        emit depthNotTaken(bits);
        return;
    }
    MyLogger::log_qWarning(kSource, "emit  dibAcquired", "");
    emit dibAcquired(pixmap);
}

void QTwain::onTransferFailed(bool cancelled)
{
    emit transferFailed(cancelled);
}

void QTwain::onSourceClosed()
{
    emit sourceClosed();
}
