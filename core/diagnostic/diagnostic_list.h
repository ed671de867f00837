// DiagnosticList: a collector's entries, in one block grown by std::realloc.
//
// A large script with a diagnostic every few bytes collects tens of millions
// of them. A doubling vector copies every entry at each growth and touches
// each page twice over (the new block, then the old one's copy); realloc can
// extend a block in place or move its pages, so each page is written once.
// An entry is trivially copyable, so its bytes are the entry wherever they
// lie.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/diagnostic/source_diagnostic.h"

namespace vaxo_core::diagnostic {

class DiagnosticList {
 public:
  using value_type = SourceDiagnostic;
  using iterator = SourceDiagnostic*;
  using const_iterator = const SourceDiagnostic*;

  DiagnosticList() noexcept = default;
  DiagnosticList(const DiagnosticList& other) { append(other.data_, other.size_); }
  DiagnosticList& operator=(const DiagnosticList& other) {
    if (this != &other) {
      size_ = 0;
      append(other.data_, other.size_);
    }
    return *this;
  }
  DiagnosticList(DiagnosticList&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  DiagnosticList& operator=(DiagnosticList&& other) noexcept {
    if (this != &other) {
      std::free(data_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  ~DiagnosticList() { std::free(data_); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  SourceDiagnostic* data() { return data_; }
  const SourceDiagnostic* data() const { return data_; }
  SourceDiagnostic* begin() { return data_; }
  SourceDiagnostic* end() { return data_ + size_; }
  const SourceDiagnostic* begin() const { return data_; }
  const SourceDiagnostic* end() const { return data_ + size_; }
  SourceDiagnostic& operator[](std::size_t i) { return data_[i]; }
  const SourceDiagnostic& operator[](std::size_t i) const { return data_[i]; }

  void push_back(const SourceDiagnostic& d) {
    if (size_ == capacity_) [[unlikely]] {
      // `d` may be one of this list's entries: read it before the block moves.
      const SourceDiagnostic copy = d;
      grow(size_ + 1);
      data_[size_++] = copy;
      return;
    }
    data_[size_++] = d;
  }
  void reserve(std::size_t wanted) {
    if (wanted > capacity_) grow_to(wanted);
  }
  // Shortens the list to `n` entries; a longer `n` leaves it as it is.
  void truncate(std::size_t n) {
    if (n < size_) size_ = n;
  }
  void clear() { size_ = 0; }

  std::vector<SourceDiagnostic> to_vector() const { return {begin(), end()}; }
  friend bool operator==(const DiagnosticList& a, const DiagnosticList& b) { return equal(a, b.data_, b.size_); }
  friend bool operator==(const DiagnosticList& a, const std::vector<SourceDiagnostic>& b) {
    return equal(a, b.data(), b.size());
  }

 private:
  static_assert(std::is_trivially_copyable_v<SourceDiagnostic> && std::is_trivially_destructible_v<SourceDiagnostic>,
                "entries are moved with their block");

  static bool equal(const DiagnosticList& a, const SourceDiagnostic* b, std::size_t n) {
    if (a.size_ != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!(a.data_[i] == b[i])) return false;
    }
    return true;
  }
  void append(const SourceDiagnostic* from, std::size_t n) {
    reserve(size_ + n);
    if (n != 0) std::memcpy(static_cast<void*>(data_ + size_), from, n * sizeof(SourceDiagnostic));
    size_ += n;
  }
  // Geometric growth, to at least `wanted`.
  void grow(std::size_t wanted) { grow_to(std::max(wanted, capacity_ < 8 ? 8 : 2 * capacity_)); }
  void grow_to(std::size_t capacity) {
    if (capacity > static_cast<std::size_t>(-1) / sizeof(SourceDiagnostic)) throw std::bad_alloc();
    void* block = std::realloc(data_, capacity * sizeof(SourceDiagnostic));
    if (block == nullptr) throw std::bad_alloc();
    data_ = static_cast<SourceDiagnostic*>(block);
    capacity_ = capacity;
  }

  SourceDiagnostic* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace vaxo_core::diagnostic
