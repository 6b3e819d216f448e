#pragma once
// An owning pointer with value semantics: copying a Box copies the pointee.
// Syntax nodes hold their single boxed children through it.
#include <memory>
#include <utility>

namespace trellune {

template <class T>
class Box {
 public:
  Box() = delete;
  explicit Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
  Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) ptr_ = std::make_unique<T>(*other.ptr_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;

  T& operator*() { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  T* operator->() { return ptr_.get(); }
  const T* operator->() const { return ptr_.get(); }
  T& get() { return *ptr_; }
  const T& get() const { return *ptr_; }

  // Only a moved-from Box is empty; destructors that take trees apart
  // iteratively meet such boxes.
  bool moved_from() const noexcept { return ptr_ == nullptr; }

  friend bool operator==(const Box& a, const Box& b) { return *a.ptr_ == *b.ptr_; }

 private:
  // Never null: a moved-from Box may only be assigned to or destroyed.
  std::unique_ptr<T> ptr_;
};

}  // namespace trellune
