// An owning pointer that copies what it points at when it is copied: for a part of a value
// that is rarely made, kept out of line so that the value stays small and copyable.
#pragma once

#include <cstddef>
#include <memory>

namespace vandrel {

template <class T>
class CopiedPtr {
 public:
  CopiedPtr() = default;
  CopiedPtr(const CopiedPtr& other) : p_(copy(other)) {}
  CopiedPtr(CopiedPtr&&) noexcept = default;
  CopiedPtr& operator=(const CopiedPtr& other) {
    if (this != &other) p_ = copy(other);
    return *this;
  }
  CopiedPtr& operator=(CopiedPtr&&) noexcept = default;

  T* get() const { return p_.get(); }
  T& operator*() const { return *p_; }
  T* operator->() const { return p_.get(); }
  explicit operator bool() const { return p_ != nullptr; }
  friend bool operator==(const CopiedPtr& p, std::nullptr_t) { return p.p_ == nullptr; }

  // What it points at, made (value-initialised) when it points at nothing yet.
  T& made() {
    if (!p_) p_ = std::make_unique<T>();
    return *p_;
  }

 private:
  static std::unique_ptr<T> copy(const CopiedPtr& other) {
    return other.p_ ? std::make_unique<T>(*other.p_) : nullptr;
  }
  std::unique_ptr<T> p_;
};

}  // namespace vandrel
