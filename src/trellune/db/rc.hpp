#pragma once
// A shared handle with a plain (non-atomic) reference count: the engine is
// single-threaded, and handles are copied on every query stage.
#include <cstddef>
#include <memory>
#include <utility>

namespace trellune {

template <class T>
class Rc {
 public:
  Rc() = default;
  template <class... Args>
  static Rc make(Args&&... args) {
    Rc r;
    r.box_ = std::make_unique<Box>(Box{1, T(std::forward<Args>(args)...)}).release();
    return r;
  }
  Rc(const Rc& o) : box_(o.box_) {
    if (box_) ++box_->count;
  }
  Rc(Rc&& o) noexcept : box_(std::exchange(o.box_, nullptr)) {}
  Rc& operator=(Rc o) noexcept {
    std::swap(box_, o.box_);
    return *this;
  }
  ~Rc() { drop(); }

  explicit operator bool() const { return box_ != nullptr; }
  const T& operator*() const { return box_->value; }
  const T* operator->() const { return &box_->value; }
  const T* get() const { return box_ ? &box_->value : nullptr; }
  std::size_t use_count() const { return box_ ? box_->count : 0; }

  // Mutable access for the one holder; the caller makes sure it is alone
  // (make_private).
  T& unique_mut() { return box_->value; }

  // Replaces this handle by a fresh copy when anyone else holds the value,
  // so that changes never show through other handles.
  void make_private() {
    if (box_ && box_->count > 1) *this = make(box_->value);
  }

  friend bool operator==(const Rc& a, const Rc& b) { return a.box_ == b.box_; }

 private:
  struct Box {
    std::size_t count;
    T value;
  };
  void drop() {
    if (box_ && --box_->count == 0) std::unique_ptr<Box> gone(box_);
    box_ = nullptr;
  }
  Box* box_ = nullptr;
};

}  // namespace trellune
