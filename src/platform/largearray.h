#pragma once
// Uninitialised storage for large tables: mapped directly from the system and, where the
// system allows, backed by huge pages, so that filling hundreds of megabytes is not dominated
// by zero-filling and page faults.
#include <cstddef>
#include <new>
#include <utility>

namespace tarvolin {

void* mapLarge(std::size_t bytes);  // throws std::bad_alloc
void unmapLarge(void* p, std::size_t bytes) noexcept;

template <class T>
class LargeArray {
 public:
  LargeArray() = default;
  explicit LargeArray(std::size_t n) : n_(n) {
    if (n_ != 0) data_ = static_cast<T*>(mapLarge(n_ * sizeof(T)));
  }
  ~LargeArray() { release(); }
  LargeArray(LargeArray&& o) noexcept : data_(std::exchange(o.data_, nullptr)), n_(std::exchange(o.n_, 0)) {}
  LargeArray& operator=(LargeArray&& o) noexcept {
    if (this != &o) {
      release();
      data_ = std::exchange(o.data_, nullptr);
      n_ = std::exchange(o.n_, 0);
    }
    return *this;
  }
  LargeArray(const LargeArray&) = delete;
  LargeArray& operator=(const LargeArray&) = delete;

  T& operator[](std::size_t k) { return data_[k]; }
  const T& operator[](std::size_t k) const { return data_[k]; }
  std::size_t size() const { return n_; }

 private:
  void release() noexcept {
    if (data_) unmapLarge(data_, n_ * sizeof(T));
    data_ = nullptr;
    n_ = 0;
  }
  T* data_ = nullptr;
  std::size_t n_ = 0;
};

}  // namespace tarvolin
