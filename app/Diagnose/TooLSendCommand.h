#pragma once
// Commands the diagnosis tool bar sends to its page and the page forwards to the main window.
enum TooLSendCommand {
    TOOL_PRINT = 7,  // print the shown patient's report
};
