#pragma once

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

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
        if (T* instance = s_instance.load(std::memory_order_acquire))
            return instance;
        const std::lock_guard lock(s_mutex);
        if (s_instance.load() == nullptr && !s_destroyed)
            s_instance.store(Create(), std::memory_order_release);
        return s_instance.load();
    }

    // Deletes the object (when there is one) and clears the pointer; only the first call does
    // anything. Must not run while other threads still use the object.
    static void Destroy()
    {
        T* instance = nullptr;
        {
            const std::lock_guard lock(s_mutex);
            if (s_destroyed)
                return;
            s_destroyed = true;
            instance = s_instance.exchange(nullptr);
        }
        delete instance;
    }

    // Forgets the object, also a destroyed one, so that the next Instance makes a new one. The old
    // object is kept alive and never destroyed, as at the end of a run, so a thread that still
    // holds it stays safe. Only for test programs that run many tests in one process, between
    // tests.
    static void ResetForTests()
    {
        const std::lock_guard lock(s_mutex);
        if (s_instance.load() != nullptr)
            Retired().push_back(s_instance.load());
        s_instance.store(nullptr);
        s_destroyed = false;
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

    // Objects that ResetForTests forgot; held here so that they stay reachable. The list itself
    // is never destroyed: the leak check at exit runs after the static objects are gone.
    static std::vector<T*>& Retired()
    {
        static auto* retired = new std::vector<T*>;
        return *retired;
    }

    // Held while the object is made, destroyed or forgotten.
    inline static std::mutex s_mutex;
    inline static std::atomic<T*> s_instance{nullptr};
    inline static bool s_destroyed = false;
};
