#pragma once
// A small value-or-error type: failures are values, never exceptions across a layer.
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quillet::core {

template <class E>
struct Err {
  E value;
};

template <class E>
Err<std::decay_t<E>> err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}

namespace detail {
template <class X>
inline constexpr bool is_err = false;
template <class E>
inline constexpr bool is_err<Err<E>> = true;
}  // namespace detail

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  // A value of another type that converts to T (a JSON value for a command's answer). The
  // constraint keeps it from hiding the copy and move constructors.
  // NOLINTBEGIN(bugprone-forwarding-reference-overload)
  template <class U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, T> && !detail::is_err<std::remove_cvref_t<U>> &&
           std::is_convertible_v<U&&, T>) Result(U&& value)
      : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}  // NOLINT
  // NOLINTEND(bugprone-forwarding-reference-overload)
  template <class E2>
  Result(Err<E2> e) : v_(std::in_place_index<1>, E(std::move(e.value))) {}  // NOLINT
  // A result whose value converts to T, error kept.
  template <class U>
  requires(!std::is_same_v<U, T> && std::is_convertible_v<U&&, T>)
      Result(Result<U, E>&& other)  // NOLINT
      : v_(other ? std::variant<T, E>(std::in_place_index<0>, T(std::move(other).value()))
                 : std::variant<T, E>(std::in_place_index<1>, std::move(other).error())) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class E2>
  Result(Err<E2> e) : error_(E(std::move(e.value))), failed_(true) {}  // NOLINT

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_{};
  bool failed_ = false;
};

}  // namespace quillet::core
