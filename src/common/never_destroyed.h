// An object built in place on first use and never destroyed. Job threads are
// detached and may still run while exit() destroys the statics, so whatever
// they can reach through a static lives in one of these: exit() then has
// nothing to destroy and the job reads a live object until the process ends.
//
//   const Codec& codec() {
//     static const common::NeverDestroyed<Codec> instance(Codec{...});
//     return *instance;
//   }
//
// A function-local static of this type is built once even when several
// threads ask at the same time, as every function-local static is. Any
// thread; what the object itself allows.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace common {

template <class T>
class NeverDestroyed {
 public:
  template <class... Args>
  explicit NeverDestroyed(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;
  // Trivial on purpose: exit() registers no destructor for this object.
  ~NeverDestroyed() = default;

  T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
  const T& get() const { return *std::launder(reinterpret_cast<const T*>(storage_)); }
  T& operator*() { return get(); }
  const T& operator*() const { return get(); }
  T* operator->() { return &get(); }
  const T* operator->() const { return &get(); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

static_assert(std::is_trivially_destructible_v<NeverDestroyed<std::shared_ptr<int>>>);

}  // namespace common
