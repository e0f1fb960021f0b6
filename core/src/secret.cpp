#include "quillet/core/secret.hpp"

#include <sodium.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace quillet::core {

namespace {

// The system calls themselves: AddressSanitizer replaces mlock and munlock with functions
// that do nothing, and the tests run under it.
bool lock_page(uintptr_t page, uintptr_t size) {
  return ::syscall(SYS_mlock, page, size) == 0;
}
void unlock_page(uintptr_t page, uintptr_t size) {
  ::syscall(SYS_munlock, page, size);
}

// Keeps the pages under key buffers out of swap. Buffers are small and share pages with each
// other and with ordinary heap data, and mlock does not nest: each page is locked when its
// first buffer arrives and unlocked when its last one goes. A page that cannot be locked (the
// limit on locked memory is reached) is used all the same.
class LockedPages {
 public:
  static LockedPages& instance() {
    // Never destroyed: buffers in static objects may go after it would have.
    static LockedPages* pages = new LockedPages;
    return *pages;
  }

  void add(const void* data, size_t size) {
    std::lock_guard lock(mutex_);
    for_each_page(data, size, [this](uintptr_t page) {
      Page& entry = pages_[page];
      if (entry.users++ == 0) {
        entry.locked = lock_page(page, page_size_);
      }
    });
  }

  void remove(const void* data, size_t size) {
    std::lock_guard lock(mutex_);
    for_each_page(data, size, [this](uintptr_t page) {
      auto found = pages_.find(page);
      if (found == pages_.end()) return;
      if (--found->second.users > 0) return;
      if (found->second.locked) unlock_page(page, page_size_);
      pages_.erase(found);
    });
  }

 private:
  struct Page {
    size_t users = 0;
    bool locked = false;
  };

  template <class F>
  void for_each_page(const void* data, size_t size, F f) {
    const auto start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = start & ~(page_size_ - 1);
    const uintptr_t last = (start + size - 1) & ~(page_size_ - 1);
    for (uintptr_t page = first; page <= last; page += page_size_) f(page);
  }

  const uintptr_t page_size_ = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  std::mutex mutex_;
  std::unordered_map<uintptr_t, Page> pages_;
};

}  // namespace

SecretBytes::SecretBytes(size_t size) : data_(size ? new uint8_t[size]() : nullptr), size_(size) {
  if (data_ != nullptr) LockedPages::instance().add(data_, size_);
}

SecretBytes::SecretBytes(const uint8_t* data, size_t size) : SecretBytes(size) {
  if (size != 0) std::memcpy(data_, data, size);
}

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
    sodium_memzero(data_, size_);
    LockedPages::instance().remove(data_, size_);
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

void wipe_c_string(char* text) {
  if (text != nullptr) sodium_memzero(text, std::strlen(text));
}

bool equal_constant_time(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace quillet::core
