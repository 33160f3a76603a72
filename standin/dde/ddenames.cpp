#include "ddenames.h"

#include <cstdlib>

namespace velmarch::dde {

std::string defaultService()
{
    const char *value = std::getenv("VELMARCH_SERVICE");
    return value && *value ? std::string(value) : std::string(kDefaultService);
}

} // namespace velmarch::dde
