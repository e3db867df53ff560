#pragma once

// The relief-editor page commands ("show_image_view", "async_load_image", "async_reverse",
// "async_ddto3d", "async_image_save", "async_finish"); the handlers themselves are
// ChromeBrowserCallback functions named after their commands, defined beside this header's
// source. The relief page is browser 2, shown beside the main page through the browser client's
// layout (IBrowserList::ShowImagePane).
//
// While a save of the relief preview runs ("m_bSaveImgTo3D"), the commands that would change the
// preview leave it alone: "async_load_image" and "async_ddto3d" answer false, "async_finish" does
// nothing, and a second "async_image_save" gets no answer.

// Asks a running save to stop building the relief models (it then discards the preview); the
// shutdown calls it before it waits for the workers. The next accepted save starts afresh.
void CancelReliefSave();
