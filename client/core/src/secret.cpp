/*
 * Keeps secret bytes in heap buffers that are zeroed before being freed. The destructor and move
 * assignment both go through wipe(), and moves hand over the buffer without copying it. The free
 * functions zero strings and compare byte ranges.
 */
#include "quillet/core/secret.hpp"

#include <sodium.h>

#include <cstring>

namespace quillet::core {

SecretBytes::SecretBytes(size_t size) : data_(size ? new uint8_t[size]() : nullptr), size_(size) {}

SecretBytes::SecretBytes(const uint8_t* data, size_t size) : SecretBytes(size) {
  if (size != 0) std::memcpy(data_, data, size);
}

// Copies the text; the caller's own characters remain and need their own wiping.
SecretBytes SecretBytes::from_text(std::string_view text) {
  return SecretBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

SecretBytes::~SecretBytes() {
  wipe();
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    // Must come before the pointer is overwritten, or the old secret would leak unzeroed.
    wipe();
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

SecretBytes SecretBytes::clone() const {
  return SecretBytes(data_, size_);
}

void SecretBytes::wipe() {
  if (data_ != nullptr) {
    // Unlike a plain memset, this is not optimised away before the delete.
    sodium_memzero(data_, size_);
    delete[] data_;
  }
  data_ = nullptr;
  size_ = 0;
}

void wipe_string(std::string& text) {
  // Zero the whole capacity: a shorter string may still hold older characters beyond size().
  if (text.capacity() != 0) sodium_memzero(text.data(), text.capacity());
  text.clear();
}

bool equal_constant_time(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  // Lengths are not hidden: a mismatch returns early.
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace quillet::core
