/*
 * Makes a new response object, held by a counted reference.
 */
#include "platform/cef/CefResponse.h"

CefRefPtr<CefResponse> CefResponse::Create()
{
    return new CefResponse;
}
