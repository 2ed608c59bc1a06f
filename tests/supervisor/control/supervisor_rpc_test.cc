// A real Supervisor loaded from a configuration file, with real children,
// controlled by python3's xmlrpc.client over TCP and the Unix socket.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "http_testutil.h"
#include "supervisor_fixture.h"

namespace orvane::supervisor {
namespace {

using process::testing::WaitForFileText;
using testing::BaseConfig;
using testing::SupervisorFixture;

TEST_F(SupervisorFixture, SupervisorWideMethods) {
  Load(BaseConfig(dir_.path().string()));
  // The second line calls the method under a differently capitalised name to show that alias
  // answers too.
  std::string out = Py(
      "print(p.supervisor.getVersion(), p.supervisor.getAPIVersion(), p.supervisor.getSupervisorVersion())\n"
      "print(p.Supervisor.GetSupervisorVersion())\n"
      "print(p.supervisor.getIdentification())\n"
      "print(sorted(p.supervisor.getState().items()))\n"
      "print(p.supervisor.getPID())\n"
      "print('success to listen on address' in p.supervisor.readLog(0, 0))\n"
      "print(call(p.supervisor.readLog, -1, 5))\n"
      "print(p.supervisor.clearLog())\n"
      "print(repr(p.supervisor.readLog(0, 0)[:0]))\n"
      "print(p.supervisor.restart())\n");
  // getPID equals the test's own pid because the Supervisor runs in-process. readLog with offset
  // -1 gives fault 3 BAD_ARGUMENTS, and after clearLog readLog still returns a string.
  EXPECT_EQ(out,
            "3.0 3.0 3.0\n3.0\ntestsup\n[('statecode', 1), ('statename', 'RUNNING')]\n" +
                std::to_string(getpid()) + "\nTrue\nfault 3 BAD_ARGUMENTS\nTrue\n''\nTrue\n");
  // restart() only marks the Supervisor as restarting; the test process carries on.
  EXPECT_TRUE(sup_->IsRestarting());
  std::ifstream pid(dir_.File("supervisord.pid"));
  std::string pid_text((std::istreambuf_iterator<char>(pid)), std::istreambuf_iterator<char>());
  // The pidfile holds the pid digits with no trailing newline.
  EXPECT_EQ(pid_text, std::to_string(getpid()));
}

TEST_F(SupervisorFixture, ProcessInfoAndStartStop) {
  Load(BaseConfig(dir_.path().string()));
  // The calls run in order on one Supervisor, so each step sees the states the previous steps
  // left.
  std::string out = Py(
      "info = p.supervisor.getProcessInfo('a10')\n"
      "print(sorted(info.keys()))\n"
      "print(info['name'], info['group'], info['statename'], info['state'], info['stop'], info['pid'] > 0,"
      " info['start'] <= info['now'], info['spawnerr'] == '', info['logfile'] == info['stdout_logfile'])\n"
      "print([i['name'] for i in p.supervisor.getAllProcessInfo()])\n"
      "print(p.supervisor.getProcessInfo('web:a2')['group'])\n"
      "print(call(p.supervisor.getProcessInfo, 'web:*'))\n"
      "print(call(p.supervisor.getProcessInfo, 'nope'))\n"
      "print(p.supervisor.getProcessInfo('b')['statename'], p.supervisor.getProcessInfo('b')['start'])\n"
      "print(p.supervisor.startProcess('b'), p.supervisor.getProcessInfo('b')['statename'])\n"
      "print(p.supervisor.startProcess('b'))\n"
      "print(call(p.supervisor.startProcess, 'nope'))\n"
      "print(p.supervisor.stopProcess('web:*'), p.supervisor.getProcessInfo('a2')['statename'],"
      " p.supervisor.getProcessInfo('b')['statename'])\n"
      "print(call(p.supervisor.stopProcess, 'nope'))\n"
      "print(p.supervisor.startProcessGroup('web')[0]['group'], len(p.supervisor.startProcessGroup('web')))\n"
      "print([i['statename'] for i in p.supervisor.stopProcessGroup('web')])\n"
      "print(p.supervisor.startProcessGroup('none'))\n"
      "print(sorted((r['name'], r['status'], r['description']) for r in p.supervisor.startAllProcesses()))\n"
      "print(len(p.supervisor.stopAllProcesses(True)))\n"
      "print([i['statename'] for i in p.supervisor.getAllProcessInfo()])\n"
      "print(p.supervisor.startProcess('a10', False))\n");
  // Reading the expected lines: a10 shows state 20 and stop 0 because it has never stopped.
  // getProcessInfo refuses "web:*" while stopProcess accepts it. b reports start 0 while Stopped,
  // and starting it twice returns True both times. Each startProcessGroup call returns 2 results,
  // and an unknown group gives an empty list. startAllProcesses reports status 80 "OK" per
  // program.
  EXPECT_EQ(out,
            "['description', 'exitstatus', 'group', 'logfile', 'name', 'now', 'pid', 'spawnerr', 'start', "
            "'state', 'statename', 'stderr_logfile', 'stdout_logfile', 'stop']\n"
            "a10 a10 Running 20 0 True True True True\n"
            "['a10', 'a2', 'b']\n"
            "web\n"
            "fault -32500 Application Error: no process named web:*\n"
            "fault -32500 Application Error: no process named nope\n"
            "Stopped 0\n"
            "True Running\n"
            "True\n"
            "fault -32500 Application Error: fail to find process nope\n"
            "True Exited Exited\n"
            "fault -32500 Application Error: fail to find process nope\n"
            "web 2\n"
            "['Exited', 'Exited']\n"
            "[]\n"
            "[('a10', 80, 'OK'), ('a2', 80, 'OK'), ('b', 80, 'OK')]\n"
            "3\n"
            "['Exited', 'Exited', 'Exited']\n"
            "True\n");
}

TEST_F(SupervisorFixture, SignalsStdinEventsAndLogs) {
  // The listener appends one "eventname|payload" line per event to this file.
  std::string fifo_log = dir_.File("events.txt");
  std::string listener = dir_.File("listener.py");
  // The listener script prints READY, reads a header line of "key:value" tokens, then reads
  // exactly len bytes. It appends the event and answers "RESULT 2\nOK" before waiting again.
  std::ofstream(listener) << "import sys\n"
                             "while True:\n"
                             "    sys.stdout.write('READY\\n'); sys.stdout.flush()\n"
                             "    h = dict(x.split(':') for x in sys.stdin.readline().split())\n"
                             "    data = sys.stdin.read(int(h['len']))\n"
                             "    with open(sys.argv[1], 'a') as f: f.write(h['eventname'] + '|' + data + '\\n')\n"
                             "    sys.stdout.write('RESULT 2\\nOK'); sys.stdout.flush()\n";
  // cat copies its stdin to cat.out. The listener is subscribed only to REMOTE_COMMUNICATION.
  Load(BaseConfig(dir_.path().string()) +
       "[program:cat]\ncommand=/bin/cat\nstartsecs=0\nautorestart=false\nstdout_logfile=" + dir_.File("cat.out") +
       "\n[eventlistener:ev]\ncommand=python3 " + listener + " " + fifo_log +
       "\nevents=REMOTE_COMMUNICATION\nstartsecs=0\n");
  // Waiting until a2 has written both lines ensures the log reads below see "hello-out" and
  // "hello-err".
  ASSERT_TRUE(WaitForFileText(dir_.File("a2.out"), "hello-out"));
  ASSERT_TRUE(WaitForFileText(dir_.File("a2.err"), "hello-err"));
  EXPECT_EQ(Py("print(p.supervisor.sendProcessStdin('cat', 'typed line\\n'))\n"), "True\n");
  // The text sent over RPC arriving in cat's stdout log shows it reached the child's stdin.
  EXPECT_TRUE(WaitForFileText(dir_.File("cat.out"), "typed line"));
  std::string out = Py(
      "print(call(p.supervisor.sendProcessStdin, 'nope', 'x'))\n"
      "print(p.supervisor.readProcessStdoutLog('a2', 0, 0))\n"
      "print(p.supervisor.readProcessStderrLog('web:a2', 0, 0))\n"
      "print(call(p.supervisor.readProcessStdoutLog, 'nope', 0, 0))\n"
      "print(p.supervisor.tailProcessStdoutLog('a2', 0, 5))\n"
      "print(p.supervisor.tailProcessStdoutLog('a2', 100, 5))\n"
      "print(p.supervisor.tailProcessStderrLog('a2', 6, 3))\n"
      "print(call(p.supervisor.tailProcessStdoutLog, 'a2', -1, 5))\n"
      "print(call(p.supervisor.readProcessStdoutLog, 'a10', 0, 0))\n"
      "print(p.supervisor.sendRemoteCommEvent('mytype', 'hello listeners'))\n"
      "print(p.supervisor.addProcessGroup('web'), p.supervisor.removeProcessGroup('web'))\n"
      "print(p.supervisor.signalProcess('a10', 'SIGHUP'))\n"
      "print(call(p.supervisor.signalProcess, 'nope', 'HUP'))\n"
      "print([i['name'] for i in p.supervisor.signalProcessGroup('web', 'KILL')])\n"
      "print(p.supervisor.signalProcessGroup('none', 'KILL'))\n"
      "print(p.supervisor.clearProcessLogs('a2'))\n"
      "print(repr(p.supervisor.readProcessStdoutLog('a2', 0, 0)))\n"
      "print(call(p.supervisor.clearProcessLogs, 'a10'))\n"
      "print([(r['name'], r['status']) for r in p.supervisor.clearAllProcessLogs()])\n");
  // Tail reads return bytes from offset to offset+length plus the new offset. With "hello-out\n"
  // (10 bytes), (0,5) gives ('hello',5,False), and offset 100 gives ('',10,True). On
  // "hello-err\n", (6,3) gives ('err',9). Note that sendProcessStdin to an unknown name faults
  // NOT_RUNNING.
  EXPECT_EQ(out,
            "fault -32500 Application Error: NOT_RUNNING\n"
            "hello-out\n\n"
            "hello-err\n\n"
            "fault -32500 Application Error: No such process nope\n"
            "('hello', 5, False)\n"
            "('', 10, True)\n"
            "('err', 9, False)\n"
            "fault -32500 Application Error: offset should not be less than 0\n"
            "fault 20 NO_FILE\n"
            "True\n"
            "False False\n"
            "True\n"
            "fault -32500 Application Error: No process named nope\n"
            "['a2', 'b']\n"
            "[]\n"
            "True\n"
            "''\n"
            "fault 20 NO_FILE\n"
            "[('a10', 80), ('a2', 80), ('b', 80), ('cat', 80)]\n");
  // The event payload is a "type:mytype" line followed by the data sent with sendRemoteCommEvent.
  EXPECT_TRUE(WaitForFileText(fifo_log, "REMOTE_COMMUNICATION|type:mytype\nhello listeners"));
}

TEST_F(SupervisorFixture, EveryAliasAnswersOverTheUnixSocket) {
  Load(BaseConfig(dir_.path().string()));
  // C ignores host and port and connects an AF_UNIX socket to the path in argv[1]. The proxy URL's
  // host is only a placeholder for the HTTP layer.
  const char* script = R"(
import sys, socket, http.client, xmlrpc.client
class C(http.client.HTTPConnection):
    def connect(self):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(sys.argv[1])
class T(xmlrpc.client.Transport):
    def make_connection(self, host):
        return C('localhost')
p = xmlrpc.client.ServerProxy('http://localhost/RPC2', transport=T())
s = p.supervisor
calls = [s.getVersion(), s.getAPIVersion(), s.getSupervisorVersion(), s.getIdentification(),
         s.getState()['statename'], s.getPID() > 0, len(s.readLog(0, 0)) > 0, s.clearLog(),
         s.getProcessInfo('a10')['name'], len(s.getAllProcessInfo()), s.startProcess('b'),
         s.sendProcessStdin('a10', 'x'),
         len(s.startAllProcesses()), len(s.startProcessGroup('web')), s.stopProcess('b'),
         len(s.stopProcessGroup('web')), s.signalProcess('a10', 'HUP'), len(s.signalProcessGroup('web', 'HUP')),
         len(s.signalAllProcesses('', 'HUP')), s.sendRemoteCommEvent('t', 'd'),
         s.reloadConfig(), s.addProcessGroup('x'), s.removeProcessGroup('x'),
         s.readProcessStdoutLog('a2', 0, 0)[:5], s.readProcessStderrLog('a2', 0, 0)[:5],
         s.tailProcessStdoutLog('a2', 0, 5)[0], s.tailProcessStderrLog('a2', 0, 5)[0], s.clearProcessLogs('a2'),
         len(s.clearAllProcessLogs()), len(s.stopAllProcesses()), s.restart()]
print(len(calls), calls)
)";
  testing::ProcessOutput out = testing::RunPython(script, {dir_.File("ctl.sock")});
  // 31 calls answered in one script. With the configuration file unchanged, reloadConfig returns
  // three empty lists. Adding and removing group "x" both give False.
  EXPECT_EQ(out.out,
            "31 ['3.0', '3.0', '3.0', 'testsup', 'RUNNING', True, True, True, 'a10', 3, True, True, 3, 2, True, 2, "
            "True, 2, 3, True, ([], [], []), False, False, 'hello', 'hello', 'hello', 'hello', True, 3, 3, "
            "True]\n");
}

TEST_F(SupervisorFixture, ShutdownStopsEverythingThenExits) {
  Load(BaseConfig(dir_.path().string()));
  // b was never started, so after shutdown it is still Stopped, while the two running programs end
  // up Exited.
  EXPECT_EQ(Py("print(p.supervisor.shutdown())\n"
               "print([i['statename'] for i in p.supervisor.getAllProcessInfo()])\n"),
            "True\n['Exited', 'Exited', 'Stopped']\n");
  // Shutdown finishes by calling the exit hook with status 0.
  EXPECT_EQ(WaitExits(), std::vector<int>{0});
}

}  // namespace
}  // namespace orvane::supervisor
