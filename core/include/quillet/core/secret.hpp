#pragma once
// Byte buffers. `SecretBytes` holds key material: fixed size once made, never copied
// implicitly, and overwritten with zeros when it goes away or is wiped.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::core {

// Non-secret bytes: envelopes, sealed keys, public keys, hashes, salts.
using Bytes = std::vector<uint8_t>;

class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(size_t size);  // zero-filled
  SecretBytes(const uint8_t* data, size_t size);
  explicit SecretBytes(std::span<const uint8_t> bytes) : SecretBytes(bytes.data(), bytes.size()) {}
  static SecretBytes from_text(std::string_view text);
  ~SecretBytes();

  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;

  // An explicit copy, for the rare place that must keep two.
  SecretBytes clone() const;
  // Zeros the bytes and releases them; size() is 0 afterwards.
  void wipe();

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<const uint8_t> span() const { return {data_, size_}; }
  std::span<uint8_t> span() { return {data_, size_}; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Overwrites a string's characters with zeros (for request bodies and passwords).
void wipe_string(std::string& text);
// Overwrites a NUL-terminated text with zeros (a copy a C library made and will free).
void wipe_c_string(char* text);

// Wipes a string holding a secret (a master password, a sign-in code) when the scope ends,
// on every path.
class StringWipe {
 public:
  explicit StringWipe(std::string& text) : text_(text) {}
  ~StringWipe() { wipe_string(text_); }
  StringWipe(const StringWipe&) = delete;
  StringWipe& operator=(const StringWipe&) = delete;

 private:
  std::string& text_;
};

// Constant-time comparison of two byte strings of equal length; false when lengths differ.
bool equal_constant_time(std::span<const uint8_t> a, std::span<const uint8_t> b);

}  // namespace quillet::core
