// A test fixture that writes a supervisor configuration, loads it into a
// real Supervisor (short waits, exits caught) and runs python3 clients.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http_testutil.h"
#include "process_testutil.h"
#include "supervisor/supervisor.h"

namespace orvane::supervisor::testing {

using process::testing::ScratchDir;

// Writes a configuration, loads it into a Supervisor and offers clients.
class SupervisorFixture : public ::testing::Test {
 protected:
  // Each test gets its own configuration path inside the scratch directory; Load writes to it.
  void SetUp() override { conf_ = dir_.File("supervisord.conf"); }
  // Declared later, exits_, exit_cv_ and exit_mu_ would otherwise be destroyed before sup_.
  // Resetting sup_ here keeps the exit hook's mutex alive while the Supervisor is torn down.
  void TearDown() override { sup_.reset(); }

  // The stream is a temporary, so the file is flushed and closed before Load reads it.
  void Write(const std::string& text) { std::ofstream(conf_) << text; }

  void Load(const std::string& text) {
    Write(text);
    SupervisorOptions o;
    o.process = services_.Options(1000);
    // The short settle and shutdown waits keep the tests fast.
    o.listener_settle = std::chrono::milliseconds(50);
    o.shutdown_delay = std::chrono::milliseconds(200);
    // The hook records the status and wakes WaitExits, so the test process keeps running where an
    // exit would happen.
    o.exit = [this](int status) {
      std::lock_guard<std::mutex> l(exit_mu_);
      exits_.push_back(status);
      exit_cv_.notify_all();
    };
    sup_ = NewSupervisor(conf_, o);
    // Reload reads the written file. A failure stops Load with its message.
    Supervisor::ReloadResult r = sup_->Reload();
    ASSERT_TRUE(r.error.ok()) << r.error.message();
  }

  std::string Url() { return "http://" + sup_->GetXMLRPC().BoundAddress("tcp") + "/RPC2"; }

  // Runs python statements with `p` bound to a proxy of the TCP server.
  std::string Py(const std::string& body) {
    // The call helper turns an XML-RPC Fault into the text "fault <code> <string>", so a script
    // can print faults inline and keep going.
    std::string script =
        "import sys, xmlrpc.client\n"
        "p = xmlrpc.client.ServerProxy(sys.argv[1])\n"
        "def call(f, *a):\n"
        "    try:\n"
        "        return f(*a)\n"
        "    except xmlrpc.client.Fault as e:\n"
        "        return 'fault %d %s' % (e.faultCode, e.faultString)\n" +
        body;
    // Only the combined output is returned; the exit code is ignored.
    ProcessOutput out = RunPython(script, {Url()});
    return out.out;
  }

  // The exit statuses asked for, once there is one (or after 10 s).
  std::vector<int> WaitExits() {
    std::unique_lock<std::mutex> l(exit_mu_);
    // The wait returns as soon as one status is recorded, or after 10 s with a possibly empty
    // vector.
    exit_cv_.wait_for(l, std::chrono::seconds(10), [this] { return !exits_.empty(); });
    return exits_;
  }

  ScratchDir dir_;
  process::testing::TestServices services_;
  std::string conf_;
  std::unique_ptr<Supervisor> sup_;
  std::mutex exit_mu_;
  std::condition_variable exit_cv_;
  std::vector<int> exits_;
};

// a10 autostarts, and a2 writes its two streams to files under dir. b has autostart=false and
// stays Stopped until started. Group web holds a2 and b. Port 0 lets the system pick a free TCP
// port, and %(here)s stands for the configuration file's directory.
inline std::string BaseConfig(const std::string& dir) {
  return "[supervisord]\n"
         "logfile=%(here)s/supervisord.log\n"
         "pidfile=%(here)s/supervisord.pid\n"
         "loglevel=debug\n"
         "identifier=testsup\n"
         "[inet_http_server]\n"
         "port=127.0.0.1:0\n"
         "[unix_http_server]\n"
         "file=%(here)s/ctl.sock\n"
         "[program:a10]\n"
         "command=/bin/sleep 1000\n"
         "startsecs=0\n"
         "autorestart=false\n"
         "[program:a2]\n"
         "command=/bin/sh -c 'echo hello-out; echo hello-err >&2; exec /bin/sleep 1000'\n"
         "startsecs=0\n"
         "autorestart=false\n"
         "stdout_logfile=" + dir + "/a2.out\n"
         "stderr_logfile=" + dir + "/a2.err\n"
         "[program:b]\n"
         "command=/bin/sleep 1000\n"
         "startsecs=0\n"
         "autostart=false\n"
         "autorestart=false\n"
         "[group:web]\n"
         "programs=a2,b\n";
}

}  // namespace orvane::supervisor::testing
