#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/commands.h"
#include "core/result.h"

namespace qm {

// Settles one page call. Called exactly once per call.
using Reply = std::function<void(Result<nlohmann::json>)>;

// What the platform backend offers the page. Each call is asynchronous and
// must settle its reply exactly once.
class PlatformServices {
 public:
  virtual ~PlatformServices() = default;
  // Open an address (already allowed by the link policy) with the system's
  // default handler.
  virtual void openLink(const std::string& address, Reply reply) = 0;
};

// Decodes a page message, routes it to a command or a page service, and
// settles the reply. Never throws; every malformed call is rejected.
class Bridge {
 public:
  Bridge(const CommandTable& commands, PlatformServices& services);
  void handle(std::string_view message, Reply reply);

 private:
  const CommandTable& commands_;
  PlatformServices& services_;
};

}  // namespace qm
