#include "config.h"



#include "flags.h"
#include "platform.h"
#include "text.h"
#include "usage.h"

namespace tarn {

Result<fs::path> configDir() {
  if (std::string dir = getEnv("TARN_SCAN_CONFIG_DIR"); !dir.empty())
    return u8path(dir).lexically_normal();
  if (std::string appData = getEnv("APPDATA"); !appData.empty())
    return (u8path(appData) / "tarn-scan").lexically_normal();
  auto home = homeDir();
  if (!home) return std::unexpected(home.error());
  return (*home / "AppData" / "Roaming" / "tarn-scan").lexically_normal();
}

Result<fs::path> configPath() {
  auto dir = configDir();
  if (!dir) return dir;
  return *dir / "config.toml";
}

apiConfig parseTOML(std::string_view text) {
  apiConfig cfg;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view raw = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? text.size() + 1 : nl + 1;

    std::string line = trimSpace(raw);
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trimSpace(std::string_view(line).substr(0, eq));
    std::string value = trimSpace(std::string_view(line).substr(eq + 1));
    size_t b = value.find_first_not_of("\"'");
    if (b == std::string::npos) {
      value.clear();
    } else {
      size_t e = value.find_last_not_of("\"'");
      value = value.substr(b, e - b + 1);
    }
    if (key == "api_url") cfg.URL = value;
    else if (key == "token") cfg.Token = value;
  }
  return cfg;
}

loadedConfig loadConfig() {
  loadedConfig out;
  out.values.URL = trimSpace(getEnv("TARN_API_URL"));
  out.values.Token = trimSpace(getEnv("TARN_API_TOKEN"));
  auto path = configPath();
  if (!path) {
    out.error = path.error();
    return out;
  }
  auto text = readFile(*path);
  if (!text) {
    if (!isNotFound(text.error()) && text.error().code != std::errc::not_a_directory)
      out.error = text.error();
    return out;
  }
  apiConfig file = parseTOML(*text);
  if (out.values.URL.empty()) out.values.URL = file.URL;
  if (out.values.Token.empty()) out.values.Token = file.Token;
  return out;
}

Result<apiConfig> requireConfig() {
  loadedConfig loaded = loadConfig();
  if (loaded.error) return std::unexpected(*loaded.error);
  if (loaded.values.URL.empty() || loaded.values.Token.empty())
    return fail("missing API URL or token. Run tarn-scan init, or set TARN_API_URL and TARN_API_TOKEN");
  return apiConfig{trimTrailingSlashes(loaded.values.URL), loaded.values.Token};
}

Status saveConfig(std::string_view url, std::string_view token) {
  auto path = configPath();
  if (!path) return std::unexpected(path.error());
  if (auto st = createDirs(path->parent_path(), 0700); !st) return st;
  // The file holds a secret: narrow an older, wider file before writing to it.
  std::error_code ec;
  if (fs::exists(*path, ec)) {
    fs::permissions(*path, fs::perms::owner_read | fs::perms::owner_write, ec);
    if (ec) return std::unexpected(ioError("chmod", *path, ec));
  }
  std::string text = "api_url = " + quote(trimTrailingSlashes(url)) + "\ntoken = " + quote(token) + "\n";
  return writeFile(*path, text, 0600);
}

Status runInit(const std::vector<std::string>& args, std::ostream& out) {
  std::string url, token;
  commandFlags flags;
  flags.option("--token", token, "--token requires a value").option("--api-url", url, "--api-url requires a value");
  TRY_ASSIGN(bool help, flags.parse(args));
  if (help) {
    out << initUsage << std::flush;
    return {};
  }
  if (url.empty()) url = trimSpace(getEnv("TARN_API_URL"));
  if (token.empty()) token = trimSpace(getEnv("TARN_API_TOKEN"));
  if (token.empty()) return fail("init requires --token (or TARN_API_TOKEN)");
  if (url.empty()) url = defaultAPIURL;
  if (auto st = saveConfig(url, token); !st) return st;
  auto path = configPath();
  if (!path) return std::unexpected(path.error());
  out << "Wrote " << utf8(*path) << "\n" << std::flush;
  return {};
}

}  // namespace tarn
