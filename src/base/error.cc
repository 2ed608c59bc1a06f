/*
 * Builds errno failures as the context, a colon, and strerror's text.
 */
#include "base/error.h"

#include <cstring>

namespace orvane {

Error Error::Errno(const std::string& context, int err) {
  return Msg(context + ": " + std::strerror(err));
}

}  // namespace orvane
