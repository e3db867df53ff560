#pragma once

#include "printerlink/CPrinterLink.h"

// Holds the link's busy flag for the lifetime of the object (see CPrinterLink::BeginSequence).
class CLinkSequence {
public:
    explicit CLinkSequence(CPrinterLink& link) : m_link(link), m_bHeld(link.BeginSequence()) {}
    ~CLinkSequence()
    {
        if (m_bHeld)
            m_link.EndSequence();
    }
    CLinkSequence(const CLinkSequence&) = delete;
    CLinkSequence& operator=(const CLinkSequence&) = delete;

    // False when another thread kept the link busy; the sequence must then not be sent.
    bool IsHeld() const { return m_bHeld; }

private:
    CPrinterLink& m_link;
    bool m_bHeld;
};
