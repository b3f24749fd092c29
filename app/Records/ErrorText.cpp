/*
 * Maps numeric result codes to user texts with two independent switches that keep no state. The
 * first passes its texts through tr() and has a catch-all text; the second puts the raw code in
 * front and leaves its English texts untranslated.
 */
#include "Records/ErrorText.h"

QString ErrorText::ServerErrorText(int code) const
{
    switch (code) {
    case 0:
    case 900:
        return tr("Failed to connect to the server");
    case 700:
        return tr("Server error");
    case 800:
        return tr("Response timeout");
    case 1002:
        return tr("Input error, please check the input");
    case 1010:
        return tr("What an earlier request of this save stored was deleted on another workstation; saving again makes a new one");
    case 1011:
        return tr("The patient no longer exists on the data server");
    default:
        return tr("unknown error");
    }
}

QString ErrorText::PacsErrorText(int code) const
{
    // The number comes first, so an unlisted code still shows: -2 gives "-2:Failed to create
    // connection", 7 gives just "7:".
    QString text = QString::number(code) + ":";
    switch (code) {
    case -1: text += "The underlying network failed to initialize"; break;
    case -2: text += "Failed to create connection"; break;
    case -3: text += "ASC_setTransportLayerType error"; break;
    case -4: text += "ASC_addPresentationContext error"; break;
    case -5: text += "Association Rejected:"; break;
    case -6: text += "Association Request Failed:"; break;
    case -7: text += "No acceptable Presentation Contexts"; break;
    case -8: text += "No presentation context"; break;
    case -9: text += "Worklist query failed"; break;
    default: break;
    }
    return text;
}
