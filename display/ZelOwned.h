// ZelOwned.h: one system resource (a descriptor, a handle) owned by one scope, for the process
// runner's platform layers (internal). Traits give the type, its empty value, how a value from the
// system becomes one to keep, and how it is released.
#pragma once

namespace zel {
namespace display {
namespace platform {

template <typename Traits>
class Owned {
  public:
    using Type = typename Traits::Type;
    Owned() = default;
    ~Owned() { Reset(); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Type Get() const { return m_value; }
    bool Open() const { return m_value != Traits::Empty(); }
    // Releases what is held and keeps value (or nothing).
    void Reset(Type value = Traits::Empty()) {
        if (Open())
            Traits::Release(m_value);
        m_value = Traits::Keep(value);
    }

  private:
    Type m_value = Traits::Empty();
};

}  // namespace platform
}  // namespace display
}  // namespace zel
