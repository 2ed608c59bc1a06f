// orvane-manifest: render, check and decode services manifests.
#include <iostream>

#include "launcher/manifest_tool.h"

int main(int argc, char** argv) {
  return orvane::launcher::ManifestToolMain(argc, argv, std::cout, std::cerr);
}
