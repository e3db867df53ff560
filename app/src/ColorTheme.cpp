/*
 * Applies a colour theme to both pages, the print settings and the scene views, redraws the views
 * and stores the name in the configuration.
 */
#include "app/ColorTheme.h"

#include "Interface/PageReply.h"
#include "base/ConfigStore.h"
#include "printing/CPrintConfig.h"
#include "workspace/CModelProcess.h"
#include "workspace/GLDraw.h"
#include "workspace/ImageModle.h"
#include "workspace/ImageWindow.h"

#include <gtk/gtk.h>

#include <mutex>

namespace {

void QueueRedraw(const void* window)
{
    if (window != nullptr)
        gtk_widget_queue_draw(GTK_WIDGET(const_cast<void*>(window)));
}

void SetSceneThemeFlags(std::int32_t flag)
{
    GLDraw::Instance()->m_nColorTheme = flag;
    ImageModle::Instance()->m_nColorTheme = flag;
}

} // namespace

void ApplyColorTheme(const std::string& theme)
{
    if (theme.empty())
        return;
    RunJSFunc(1, "Color.change", theme);
    RunJSFunc(2, "Color.change", theme);
    {
        CPrintConfig* config = CPrintConfig::Instance();
        const std::lock_guard lock(config->m_mtxInfo);
        // Written under the lock that belongs to the print settings, held only for this
        // assignment.
        config->m_strSysColor = theme;
    }
    // A name other than these two leaves the scene flags as they were, though it is still passed
    // on and stored.
    if (theme == "color-default")
        SetSceneThemeFlags(0);
    else if (theme == "color-one")
        SetSceneThemeFlags(1);
    QueueRedraw(ImageWindow::FindPageWindow());
    QueueRedraw(CModelProcess::Instance()->m_hWnd);
    SetConfigValue("Global", "Color", theme);
}
