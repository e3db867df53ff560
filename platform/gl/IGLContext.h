#pragma once

// A GL context of the program: the windows' contexts and the off-screen context of the tests
// and benchmarks. Drawing code takes this interface, so it runs unchanged on each of them.
// A context is used on one thread at a time: the one that made it current.
class IGLContext {
public:
    virtual ~IGLContext() = default;

    // Makes the context current on the calling thread; false when that failed (the thread then
    // has no usable context).
    virtual bool MakeCurrent() = 0;
    // Releases the context from the calling thread. With swapBuffers the frame drawn so far is
    // shown first (an off-screen context only finishes it).
    virtual void Release(bool swapBuffers) = 0;
    // The context is current on the calling thread.
    virtual bool IsCurrent() const = 0;
};
