// SupervisorRestful: the REST routes of the control server. Under
// "/program/": list, start and stop by name, start and stop a JSON list of
// names; under "/supervisor/": shutdown and reload. JSON replies are one
// text and a line end. Holds only the Supervisor pointer: safe from many
// threads.
#pragma once

#include "supervisor/control/router.h"

namespace orvane::supervisor {

class Supervisor;

class SupervisorRestful {
 public:
  explicit SupervisorRestful(Supervisor* s) : supervisor_(s) {}

  HttpHandler CreateProgramHandler();
  HttpHandler CreateSupervisorHandler();

  void ListProgram(ServerRequest& req, httplib::Response& res);
  void StartProgram(ServerRequest& req, httplib::Response& res);
  void StopProgram(ServerRequest& req, httplib::Response& res);
  void ReadStdoutLog(ServerRequest& req, httplib::Response& res);
  void StartPrograms(ServerRequest& req, httplib::Response& res);
  void StopPrograms(ServerRequest& req, httplib::Response& res);
  void Shutdown(ServerRequest& req, httplib::Response& res);
  void Reload(ServerRequest& req, httplib::Response& res);

 private:
  void startOrStop(ServerRequest& req, httplib::Response& res, bool start);
  void startOrStopAll(ServerRequest& req, httplib::Response& res, bool start);

  Supervisor* supervisor_;
};

inline SupervisorRestful NewSupervisorRestful(Supervisor* s) { return SupervisorRestful(s); }

}  // namespace orvane::supervisor
