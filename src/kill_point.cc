#include "kill_point.h"

#include <cstdlib>
#include <string>

#include "platform.h"

namespace tarn {
namespace {

struct killPlan {
  std::string step;
  long remaining = 0;  // arrivals left before the kill
};

killPlan readPlan() {
  killPlan plan;
  std::string setting = getEnv("TARN_SCAN_KILL_AT");
  if (setting.empty()) return plan;
  auto colon = setting.rfind(':');
  plan.step = setting.substr(0, colon);
  plan.remaining = colon == std::string::npos ? 1 : std::strtol(setting.c_str() + colon + 1, nullptr, 10);
  return plan;
}

}  // namespace

void killPoint(std::string_view step) {
  // Read once per process: the environment does not change during a run.
  static killPlan plan = readPlan();
  if (plan.step.empty() || plan.step != step) return;
  if (--plan.remaining == 0) killThisProcess();
}

}  // namespace tarn
