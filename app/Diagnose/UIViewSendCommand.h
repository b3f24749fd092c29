#pragma once
// Commands the image area sends to the diagnosis page (its views' commands mapped onto the page).
enum UIViewSendCommand {
    VIEW_UI_CLOSE = 0,              // close the current image
    VIEW_UI_CLOSE_CURRENT = 1,      // close the current image
    VIEW_UI_MAXIMIZE = 2,           // show only the current image
    VIEW_UI_RECOVER = 3,            // show every image
    VIEW_UI_CURRENT_CHANGED = 4,    // another view became current
    VIEW_UI_NONE_5 = 5,
    VIEW_UI_NONE_6 = 6,
    VIEW_UI_MEASURE_EDIT_OFF = 7,
    VIEW_UI_MEASURE_EDIT_ON = 8,
    VIEW_UI_MEASURE_DONE = 9,       // leave the line and angle modes
    VIEW_UI_ZOOM_CHANGED = 10,
    VIEW_UI_NONE_11 = 11,
    VIEW_UI_SET_PREVIEW_IMAGE = 12, // redraw the current image's thumbnail
    VIEW_UI_NONE_13 = 13,
    VIEW_UI_STORED_STATE = 14,      // the panel takes the stored state
    VIEW_UI_NONE_15 = 15,
    VIEW_UI_APPLY_STEP = 16,        // the panel applies a step (type 6, mode 3)
    VIEW_UI_MEASURES_CHANGED = 17,  // re-list the measurement items
    VIEW_UI_FACTOR_UPDATED = 18,    // the measurement factor changed
};
