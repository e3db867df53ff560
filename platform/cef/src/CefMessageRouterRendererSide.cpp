#include "platform/cef/CefMessageRouterRendererSide.h"

CefRefPtr<CefMessageRouterRendererSide>
CefMessageRouterRendererSide::Create(const CefMessageRouterConfig& config)
{
    return new CefMessageRouterRendererSide(config);
}
