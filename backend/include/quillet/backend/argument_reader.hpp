#pragma once
// A call's arguments as the page sends them, JSON text, read without leaving a copy of their
// secrets behind, and held in a tree that wipes those secrets when it goes away.
#include <span>
#include <string>
#include <utility>

#include "quillet/core/json.hpp"
#include "quillet/core/result.hpp"

namespace quillet::backend {

// A call's JSON arguments. The secret members in it (at any depth) are wiped when it goes away,
// however the call ended.
class ArgumentTree {
 public:
  explicit ArgumentTree(core::Json json) : json_(std::move(json)) {}
  ~ArgumentTree() { wipe(); }
  ArgumentTree(ArgumentTree&&) noexcept = default;  // the moved-from tree is null
  ArgumentTree& operator=(ArgumentTree&& other) noexcept {
    if (this != &other) {
      wipe();
      json_ = std::move(other.json_);
    }
    return *this;
  }
  ArgumentTree(const ArgumentTree&) = delete;
  ArgumentTree& operator=(const ArgumentTree&) = delete;

  core::Json& json() { return json_; }
  const core::Json& json() const { return json_; }
  // Zeros the secret members now; the tree keeps its shape.
  void wipe();

 private:
  core::Json json_;
};

// Parses a call's JSON text leaving no copy of its secret members anywhere but in the tree:
// they are decoded once and blanked out of `text` (so `text` changes; the caller still
// wipes it). A secret that is not a valid JSON string is an error.
core::Result<core::Json, std::string> parse_arguments(std::span<char> text);
// True when some member of `args` (at any depth) is a secret string.
bool has_secret_arguments(const core::Json& args);

}  // namespace quillet::backend
