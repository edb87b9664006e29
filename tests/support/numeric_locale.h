// The C library's number locale (LC_NUMERIC) set for the span of a scope and then restored, for
// tests of text read or written in a decimal-comma locale.
#pragma once

#include <clocale>
#include <string>

namespace vx::test {

class NumericLocale {
 public:
  // `name` such as "de_DE.UTF-8"; Ok() is false when it is not installed (nothing changes then).
  explicit NumericLocale(const char* name) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    saved_ = old ? old : "C";
    ok_ = std::setlocale(LC_NUMERIC, name) != nullptr;
  }
  ~NumericLocale() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
  NumericLocale(const NumericLocale&) = delete;
  NumericLocale& operator=(const NumericLocale&) = delete;

  bool Ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_ = false;
};

}  // namespace vx::test
