#pragma once

#include <GL/glew.h>

// GLEW is started with glewInit once a context is current. After an EGL context glewInit answers
// GLEW_ERROR_NO_GLX_DISPLAY, as it finds no GLX display, but it has loaded every GL entry point
// and glewIsSupported answers correctly; that code therefore counts as success, as GLEW_OK does.
// Any other code is a failure: the entry points are not there.
bool IsGlewStarted(GLenum glewInitResult);
