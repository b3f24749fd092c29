#pragma once
// Frame types the workstation sends to a Kovo device.
#include <QMetaType>

enum TCPCliSendCommand {
    TCPCLI_QUERY = 1,
    TCPCLI_OPEN = 2,
    TCPCLI_CLOSE = 3,
    TCPCLI_RECEIVED = 4,
    TCPCLI_RESEND = 5,
    TCPCLI_PROGRESS = 6,
    TCPCLI_SYNC = 7,
    TCPCLI_VERSION_LIST = 8,
    TCPCLI_PACKAGE = 9,
    TCPCLI_PUSH_VERSION = 12,
    TCPCLI_SEARCH_VERSION = 13,
};

Q_DECLARE_METATYPE(TCPCliSendCommand)
