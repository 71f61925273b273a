// The process-wide instance of a class that a library keeps for its callers (the flat viewer
// functions, the display and deinterlace bindings): made on first use, kept until the library
// unloads, and the lock that orders the calls made on it. Internal to the SDK; not installed.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>

namespace zel {
namespace common {

template <typename T>
class SharedInstance {
  public:
    SharedInstance() = default;
    SharedInstance(const SharedInstance&) = delete;
    SharedInstance& operator=(const SharedInstance&) = delete;
    // Destroying the holder at library unload destroys the object.
    ~SharedInstance() = default;

    // Runs fn(T&) with no other call on the object in progress, making the object first if there
    // is none (a failure to make it, such as std::bad_alloc, reaches the caller).
    template <typename Fn>
    void Exclusive(Fn&& fn) {
        std::unique_lock<std::shared_mutex> lock(m_mutex);
        fn(Fill());
    }

    // Runs fn(T&) beside other Shared calls, but never beside an Exclusive one; for operations the
    // class allows on one object from several threads at once.
    template <typename Fn>
    void Shared(Fn&& fn) {
        {
            std::shared_lock<std::shared_mutex> lock(m_mutex);
            if (m_pInstance) {  // once made, the object stays until unload
                fn(*m_pInstance);
                return;
            }
        }
        {
            std::unique_lock<std::shared_mutex> lock(m_mutex);
            Fill();
        }
        std::shared_lock<std::shared_mutex> lock(m_mutex);
        fn(*m_pInstance);
    }

    // As Exclusive, but only when the object exists: nothing is made, and fn is not called.
    template <typename Fn>
    void IfExists(Fn&& fn) {
        std::unique_lock<std::shared_mutex> lock(m_mutex);
        if (m_pInstance) {
            fn(*m_pInstance);
        }
    }

  private:
    // Called with the lock held exclusively.
    T& Fill() {
        if (!m_pInstance) {
            m_pInstance = std::make_unique<T>();  // throws rather than give null
        }
        return *m_pInstance;
    }

    std::shared_mutex m_mutex;
    std::unique_ptr<T> m_pInstance;
};

}  // namespace common
}  // namespace zel
