#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefString.h"

#include <utility>

// The element that has taken the focus in the page, as the page's bridge script saw it at that
// moment: a snapshot, not a live node.
class CefDOMNode : public virtual CefBaseRefCounted {
public:
    CefDOMNode(bool bEditable, CefString tagName) : m_bEditable(bEditable), m_tagName(std::move(tagName)) {}

    // True for a text field, a text area or content the page made editable, when the user may
    // type into it (not read-only, not disabled).
    bool IsEditable() const { return m_bEditable; }
    bool IsElement() const { return true; }
    // The element's tag name in upper case ("INPUT").
    CefString GetElementTagName() const { return m_tagName; }

private:
    const bool m_bEditable;
    const CefString m_tagName;
};
