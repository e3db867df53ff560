/*
 * Turns glewInit's result into a plain yes or no.
 */
#include "platform/gl/GlewStartup.h"

bool IsGlewStarted(GLenum glewInitResult)
{
    return glewInitResult == GLEW_OK || glewInitResult == GLEW_ERROR_NO_GLX_DISPLAY;
}
