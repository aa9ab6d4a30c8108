// Where the API URL and token come from: environment variables over a small
// per-user configuration file, written by the init command.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "fs.h"

namespace tarn {

inline constexpr std::string_view defaultAPIURL = "https://api.tarnscan.com";
inline constexpr std::string_view lanExampleURL = "https://scans.shop.lan:8443";

struct apiConfig {
  std::string URL;
  std::string Token;
};

Result<fs::path> configDir();
Result<fs::path> configPath();

// Never fails.
apiConfig parseTOML(std::string_view text);

// Environment values, filled in from the file. On an error the environment
// values come along with it.
struct loadedConfig {
  apiConfig values;
  std::optional<Error> error;
};
loadedConfig loadConfig();

Status saveConfig(std::string_view url, std::string_view token);

// Both values, URL without trailing "/", or the "missing API URL or token" error.
Result<apiConfig> requireConfig();

Status runInit(const std::vector<std::string>& args, std::ostream& out);

}  // namespace tarn
