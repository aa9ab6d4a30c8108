// The program's fixed texts: the version and the usage texts of every command.
#pragma once

#include <string_view>

namespace tarn {

// Set by the build from the project version.
inline constexpr std::string_view version = TARN_VERSION;

extern const std::string_view mainUsage;
extern const std::string_view uploadUsage;
extern const std::string_view initUsage;
extern const std::string_view jobsUsage;  // ends with a newline, like the others
extern const std::string_view folderNamingGuide;

}  // namespace tarn
