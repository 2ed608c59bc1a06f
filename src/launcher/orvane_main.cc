#include "base/log.h"

int main() {
  orvane::applog::Info("orvane: start-up is not built yet");
  return 0;
}
