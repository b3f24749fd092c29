#pragma once
// Commands the diagnosis tool bar sends to its page; the page forwards print to the main window.
enum TooLSendCommand {
    TOOL_BACK = 0,            // one processing step back
    TOOL_FORWARD = 1,         // one processing step forward
    TOOL_STATE_CHOSEN = 2,    // a stored state was chosen in the list
    TOOL_INFORMATION = 3,     // show the image information
    TOOL_STATE_ADDED = 4,     // a state was added
    TOOL_CLEAR = 5,           // clear the image area (confirmed)
    TOOL_STATE_DELETED = 6,   // a state was deleted
    TOOL_PRINT = 7,           // print the shown patient's report
    TOOL_EXPORT = 8,          // export the current image
    TOOL_DELETE_IMAGE = 9,    // delete the current image (administrators)
    TOOL_PACS = 10,           // upload the current image to PACS
    TOOL_AI = 11,             // hand the current image over to the AI analysis
};
