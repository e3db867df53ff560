#include "workspace/ImageWindow.h"

CefRefPtr<ImageWindow> ImageWindow::Create(ImageBrowserProvider& provider)
{
    return new ImageWindow(provider);
}

ImageWindow::ImageWindow(ImageBrowserProvider& provider)
    : PageWindow({.bForwardWheel = false, .bNoticeBeforeMove = false}), m_provider(provider)
{
}

CefRefPtr<CefBrowser> ImageWindow::GetPageBrowser()
{
    return m_provider.GetBrowser();
}
