// Environment changes that end with the test that made them.
//
// A test binary runs many tests in one process, repeated and shuffled: a
// variable one test sets or unsets must be back as it was for the next. A
// ScopedEnvironment remembers each variable the first time it is touched and
// puts it back (to its old value, or unset) when it ends, last touched first.
#ifndef BRIMORA_TESTS_SUPPORT_SCOPED_ENVIRONMENT_H
#define BRIMORA_TESTS_SUPPORT_SCOPED_ENVIRONMENT_H

#include <cstdlib>
#include <string>
#include <vector>

namespace brimora::testing {

class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->wasSet) {
        setenv(it->name.c_str(), it->value.c_str(), 1);
      } else {
        unsetenv(it->name.c_str());
      }
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  ScopedEnvironment& Set(const std::string& name, const std::string& value) {
    Remember(name);
    setenv(name.c_str(), value.c_str(), 1);
    return *this;
  }
  ScopedEnvironment& Unset(const std::string& name) {
    Remember(name);
    unsetenv(name.c_str());
    return *this;
  }

 private:
  struct Saved {
    std::string name;
    bool wasSet;
    std::string value;
  };
  void Remember(const std::string& name) {
    for (const Saved& s : saved_) {
      if (s.name == name) return;
    }
    const char* value = std::getenv(name.c_str());
    saved_.push_back({name, value != nullptr, value != nullptr ? value : ""});
  }

  std::vector<Saved> saved_;
};

}  // namespace brimora::testing

#endif
