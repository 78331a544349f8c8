// Failures as values: a Simplified-Chinese message made where the failure is
// understood and shown unchanged at the edge. No exception crosses a module.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace common {

struct Failure {
  std::string message;

  bool operator==(const Failure&) const = default;
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

// Result of an operation that yields a value: either the value or a Failure.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : v_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // clang-format off
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T& value() & { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  // clang-format on
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  // The failure; only valid when !ok().
  const Failure& failure() const {
    assert(!ok());
    return std::get<1>(v_);
  }
  const std::string& error() const { return failure().message; }

 private:
  std::variant<T, Failure> v_;
};

// Result of an operation that yields nothing.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Failure failure) : failure_(std::move(failure)) {}
  static Status Ok() { return Status(); }

  bool ok() const { return !failure_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Failure& failure() const {
    assert(!ok());
    return *failure_;
  }
  const std::string& error() const { return failure().message; }

 private:
  std::optional<Failure> failure_;
};

}  // namespace common

// Propagates a failed Status or Result out of the calling function.
#define QORV_RETURN_IF_ERROR(expr)                         \
  do {                                                     \
    auto qorv_status_ = (expr);                            \
    if (!qorv_status_.ok()) return qorv_status_.failure(); \
  } while (0)

// Evaluates a Result; a failure is returned from the calling function (which
// returns a Status or any Result), a value is moved into `lhs`, which may
// declare it: QORV_ASSIGN_OR_RETURN(auto rows, read_rows(db));
// It expands to several statements, so it cannot be the body of an unbraced if.
#define QORV_ASSIGN_OR_RETURN(lhs, ...) \
  QORV_ASSIGN_OR_RETURN_IMPL_(QORV_CONCAT_(qorv_result_, __COUNTER__), lhs, __VA_ARGS__)

#define QORV_CONCAT_INNER_(a, b) a##b
#define QORV_CONCAT_(a, b) QORV_CONCAT_INNER_(a, b)
#define QORV_ASSIGN_OR_RETURN_IMPL_(result, lhs, ...) \
  auto result = (__VA_ARGS__);                        \
  if (!result.ok()) return result.failure();          \
  lhs = std::move(result).value()
