/*
 * Throws instead of returning, so a failed check also ends its caller.
 */
#include "utils/fatal.h"

namespace vandrel {

void fatal(const std::string& message) {
  throw FatalError(message);
}

}  // namespace vandrel
