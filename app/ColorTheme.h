#pragma once

#include <string>

// Switches the colour theme (called on the UI thread by the page commands that set the theme
// and report the page loaded): runs "Color.change('<theme>');" in the main page (browser 1) and
// then in the image page (browser 2), stores the theme in CPrintConfig, sets the scene colour
// flags of GLDraw and ImageModle ("color-default" clears them, "color-one" sets them, any other
// theme leaves them), queues a redraw of the 3D view and of the image page's window, and stores
// the theme under Global/"Color". An unknown theme is passed on and stored as it is; an empty
// one changes nothing.
void ApplyColorTheme(const std::string& theme);
