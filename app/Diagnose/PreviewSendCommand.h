#pragma once
// Requests a diagnosis thumbnail (and the thumbnail list) send to the page, with an image id.
enum PreviewSendCommand {
    PREVIEW_LOAD = 0,         // load the original picture
    PREVIEW_OPEN = 1,         // open the image in the view area
    PREVIEW_CLOSE = 2,        // close its view
    PREVIEW_DELETE = 3,       // delete the image (confirmed, server checked)
    PREVIEW_INFORMATION = 4,  // show the image details
    PREVIEW_REMOVED = 5,      // the server deleted the image: take it off the page
};
