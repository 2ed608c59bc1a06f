/*
 * Turns a rendered manifest text into its records, prefixing any reader failure with a fixed
 * message.
 */
#include "launcher/manifest.h"

namespace orvane::launcher {

Result<GetServicesResponse> DecodeServices(std::string_view text) {
  GetServicesResponse response;
  if (Error err = json::Decode(text, &response); err.failed()) {
    return Error::Msg("parse services error: " + err.message());
  }
  return response;
}

}  // namespace orvane::launcher
