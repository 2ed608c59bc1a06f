/*
 * Builds the shared answers that loggers keeping no file return for reads and clears.
 */
#include "supervisor/logging/logger.h"

namespace orvane::logging {

Error NoFileFault() { return Error::Fault(kFaultNoFile, "NO_FILE"); }

Error NoLogError() { return Error::Msg("No log"); }

TailRead NoFileTailRead() {
  TailRead r;
  r.error = NoFileFault();
  return r;
}

}  // namespace orvane::logging
