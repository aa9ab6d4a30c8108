// The command-line flags of one command: switches that stand alone and
// options that take the next argument as their value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace tarn {

class commandFlags {
 public:
  // A flag that stands alone and sets `on`.
  commandFlags& toggle(std::string_view name, bool& on);
  // A flag whose value is the next argument, whatever it is; the last one
  // given wins. `missing` is the error when no argument follows.
  commandFlags& option(std::string_view name, std::string& value, std::string missing);

  // Reads the arguments in order. "-h" or "--help" stops the reading and
  // yields true (help asked); any other unknown argument fails with
  // "unknown flag <arg>".
  Result<bool> parse(const std::vector<std::string>& args) const;

 private:
  struct flag {
    std::string_view name;
    bool* on = nullptr;
    std::string* value = nullptr;
    std::string missing;
  };
  std::vector<flag> flags_;
};

}  // namespace tarn
