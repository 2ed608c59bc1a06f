// Test helpers: a raw HTTP/1.1 client over TCP or a Unix socket, and a
// runner for python3 scripts (the standard XML-RPC client) and curl.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace orvane::supervisor::testing {

struct RawResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // keys lower-cased
  std::string body;                            // de-chunked
};

// Where to connect: "tcp:127.0.0.1:port" or "unix:/path".
// Sends `request` as is, reads until the server closes, parses the reply.
// status 0 when the connection failed.
RawResponse SendRaw(const std::string& where, const std::string& request);

// A request with "Connection: close" and a Content-Length.
std::string BuildRequest(const std::string& method, const std::string& path, const std::string& body,
                         const std::vector<std::string>& headers = {});

struct ProcessOutput {
  int exit_code = -1;
  std::string out;  // standard output and standard error together
};

// Runs argv (argv[0] searched in PATH) and collects its output.
ProcessOutput RunCommand(const std::vector<std::string>& argv);
// Runs `python3 -c script args...`.
ProcessOutput RunPython(const std::string& script, const std::vector<std::string>& args = {});

// A command left running with its output on a pipe (for curl -N). The
// destructor ends it (SIGTERM) and reaps it.
class RunningCommand {
 public:
  explicit RunningCommand(const std::vector<std::string>& argv);
  ~RunningCommand();
  RunningCommand(const RunningCommand&) = delete;
  RunningCommand& operator=(const RunningCommand&) = delete;
  // Reads until the output so far holds `count` copies of `text` (waiting at
  // most `seconds` for each read); the output read so far.
  std::string ReadUntil(const std::string& text, int count, int seconds = 10);

 private:
  int pid_ = -1;
  int fd_ = -1;
  std::string out_;
};

// Whether connecting to `where` succeeds.
bool CanConnect(const std::string& where);

// Opens a connected socket to `where` (-1 on failure). Caller closes.
int ConnectTo(const std::string& where);

}  // namespace orvane::supervisor::testing
