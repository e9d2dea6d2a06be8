#include "core/host_api.h"

#include <deque>
#include <functional>
#include <mutex>
#include <unordered_set>

#include "core/plugin_services.h"

namespace selvane::core {

namespace {

struct HostClientContext {
  PluginServices* services;  // null once cut loose
  std::string pluginId;
  HostApi api;
};

// Process-lifetime storage, never destroyed, so that a table outlives every static destructor.
struct Registry {
  std::mutex mutex;
  std::deque<HostClientContext> contexts;
  std::unordered_set<const void*> known;
};

Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// Runs f(services, pluginId) while the context is bound, under the registry lock; the services
// copy their hook under their own lock there, and the hook runs after both are released.
template <typename Result, typename Ask>
Result ask(void* context, Result noContext, Ask&& askServices) {
  std::function<Result()> answer;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!context || !r.known.count(context)) return noContext;
    auto* c = static_cast<HostClientContext*>(context);
    if (!c->services) return noContext;
    answer = askServices(*c->services, c->pluginId);
  }
  return answer ? answer() : noContext;
}

double SELVANE_CALL hostCentre(void* context) {
  return ask<double>(context, 0.0, [](PluginServices& s, const std::string&) {
    return s.centreHookCopy();
  });
}

double SELVANE_CALL hostRate(void* context) {
  return ask<double>(context, 0.0, [](PluginServices& s, const std::string&) {
    return s.rateHookCopy();
  });
}

int64_t SELVANE_CALL hostClock(void* context) {
  return ask<int64_t>(context, int64_t{0}, [](PluginServices& s, const std::string&) {
    return s.clockHookCopy();
  });
}

int SELVANE_CALL hostRequestTune(void* context, double hz) {
  return ask<int>(context, SELVANE_TUNE_BAD_CONTEXT, [hz](PluginServices& s, const std::string& id) {
    return s.tuneDecision(id, hz);
  });
}

}  // namespace

const HostApi* newHostClientContext(PluginServices* services, const std::string& pluginId) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  HostClientContext& c = r.contexts.emplace_back();
  c.services = services;
  c.pluginId = pluginId;
  c.api = HostApi{sizeof(HostApi), 0, &c, hostCentre, hostRate, hostRequestTune, hostClock};
  r.known.insert(&c);
  return &c.api;
}

void detachHostClientContexts(PluginServices* services) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (HostClientContext& c : r.contexts)
    if (c.services == services) c.services = nullptr;
}

}  // namespace selvane::core
