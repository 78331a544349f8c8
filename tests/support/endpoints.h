// Endpoint records for tests.
#pragma once

#include <cstdint>
#include <string>

#include "domain/endpoint.h"

namespace testing_support {

// An enabled local-gateway endpoint at `url`.
inline domain::AiModelEndpoint local_endpoint(const std::string& url, const std::string& name = "E",
                                              std::int32_t priority = 10) {
  domain::AiModelEndpoint e;
  // The id is the priority too, so records a test stores together need different priorities to get
  // different ids.
  e.id = priority;
  e.name = name;
  e.provider_tag = "local_tarnel";
  e.endpoint_url = url;
  // Follows the name, so the default endpoint asks for "auto/m-E".
  e.model_name = "auto/m-" + name;
  e.priority = priority;
  e.enabled = true;
  e.timeout_ms = 4000;
  e.max_tokens = 256;
  e.temperature = 0.2;
  return e;
}

}  // namespace testing_support
