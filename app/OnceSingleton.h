#pragma once

#include <cstring>
#include <mutex>
#include <new>

// Base of the process-wide service objects: the one T is made on first use and destroyed once at
// the end of the run.
//
//   class CPrintConfig : public OnceSingleton<CPrintConfig> { ... };
//   CPrintConfig::Instance()->...
//
// T must be default-constructible by OnceSingleton<T> (declare it a friend when the constructor
// is private) and must not call its own Instance while it is being constructed.
template <class T> class OnceSingleton {
public:
    virtual ~OnceSingleton() = default;

    // Creates the object on the first call; every caller, also a concurrent one, gets the same
    // fully constructed object. Null after Destroy.
    static T* Instance()
    {
        std::call_once(s_created, [] { s_instance = Create(); });
        return s_instance;
    }

    // Deletes the object (when there is one) and clears the pointer; only the first call does
    // anything. Must not run while other threads still use the object.
    static void Destroy()
    {
        std::call_once(s_destroyed, [] {
            T* instance = s_instance;
            s_instance = nullptr;
            delete instance;
        });
    }

protected:
    OnceSingleton() = default;

private:
    // The object's storage is zero-filled before it is constructed, so members that its
    // constructor leaves alone start as zero.
    static T* Create()
    {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                      "over-aligned singletons are not supported");
        void* storage = ::operator new(sizeof(T));
        std::memset(storage, 0, sizeof(T));
        // The compiler may treat stores into an object's storage before its construction as
        // dead; this barrier keeps the zero bytes.
        asm volatile("" : : "r"(storage) : "memory");
        try {
            return ::new (storage) T();
        } catch (...) {
            ::operator delete(storage);
            throw;
        }
    }

    inline static T* s_instance = nullptr;
    inline static std::once_flag s_created;
    inline static std::once_flag s_destroyed;
};
