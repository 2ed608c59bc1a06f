/*
 * Returns build-time constants from the generated orvane_build_info.h and, chosen at compile time
 * from predefined compiler macros, the Go-style names of the target OS and architecture. GOARCH
 * joins the architecture name with the GOARM value through AdjustArch.
 */
#include "base/build_info.h"

#include "orvane_build_info.h"

namespace orvane {

std::string_view BuildVersion() { return ORVANE_VERSION; }
std::string_view BuildGOARM() { return ORVANE_GOARM; }

// Any system not listed here reports "unknown".
std::string_view GOOS() {
#if defined(__linux__)
  return "linux";
#elif defined(__APPLE__)
  return "darwin";
#elif defined(__FreeBSD__)
  return "freebsd";
#elif defined(__NetBSD__)
  return "netbsd";
#elif defined(__OpenBSD__)
  return "openbsd";
#else
  return "unknown";
#endif
}

std::string_view BuildArch() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "386";
#elif defined(__arm__)
  return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
  // Only 64-bit RISC-V and little-endian 64-bit PowerPC are named; other variants of these fall
  // through to "unknown".
  return "riscv64";
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
  return "ppc64le";
#elif defined(__s390x__)
  return "s390x";
#else
  return "unknown";
#endif
}

std::string AdjustArch(std::string_view arch, std::string_view goarm) {
  std::string out(arch);
  // For example, AdjustArch("arm", "7") gives "armv7", while AdjustArch("amd64", "7") stays
  // "amd64" and an empty goarm leaves any name unchanged.
  if (arch.starts_with("arm") && !goarm.empty()) out += "v" + std::string(goarm);
  return out;
}

std::string GOARCH() { return AdjustArch(BuildArch(), BuildGOARM()); }

}  // namespace orvane
