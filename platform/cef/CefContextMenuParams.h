#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefString.h"

#include <cstdint>
#include <utility>

// What lies under the point a context menu was asked for (bits, combined with |).
enum cef_context_menu_type_flags_t : uint32_t {
    CM_TYPEFLAG_NONE = 0,
    // Always set: the menu is for a point of a page.
    CM_TYPEFLAG_PAGE = 1 << 0,
    // A sub-frame. WebKit does not tell which frame was hit, so the stand-in never sets it.
    CM_TYPEFLAG_FRAME = 1 << 1,
    CM_TYPEFLAG_LINK = 1 << 2,
    // An image, a video or an audio element.
    CM_TYPEFLAG_MEDIA = 1 << 3,
    CM_TYPEFLAG_SELECTION = 1 << 4,
    CM_TYPEFLAG_EDITABLE = 1 << 5,
};

// Where and on what a context menu was asked for; made by the browser, read by the client's
// context-menu handler. Fixed once made, so callable from any thread.
class CefContextMenuParams : public virtual CefBaseRefCounted {
public:
    using TypeFlags = cef_context_menu_type_flags_t;

    struct Fields {
        int x = 0;
        int y = 0;
        uint32_t typeFlags = CM_TYPEFLAG_NONE;
        CefString linkUrl;
        CefString sourceUrl;
        CefString pageUrl;
        CefString frameUrl;
    };

    explicit CefContextMenuParams(Fields fields) : m_fields(std::move(fields)) {}

    // The point in view coordinates.
    virtual int GetXCoord() { return m_fields.x; }
    virtual int GetYCoord() { return m_fields.y; }
    virtual TypeFlags GetTypeFlags() { return static_cast<TypeFlags>(m_fields.typeFlags); }
    // The link's target; empty unless CM_TYPEFLAG_LINK.
    virtual CefString GetLinkUrl() { return m_fields.linkUrl; }
    // The address of the image or media element; empty unless CM_TYPEFLAG_MEDIA.
    virtual CefString GetSourceUrl() { return m_fields.sourceUrl; }
    virtual CefString GetPageUrl() { return m_fields.pageUrl; }
    // The address of the main frame: the stand-in knows no other.
    virtual CefString GetFrameUrl() { return m_fields.frameUrl; }
    virtual bool IsEditable() { return (m_fields.typeFlags & CM_TYPEFLAG_EDITABLE) != 0; }

private:
    const Fields m_fields;
};
