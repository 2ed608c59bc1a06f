// The argument and reply records of the supervisor's control methods, the
// `ProcessInfo` status record and `RPCTaskResult`. Fields are listed in wire
// order by `Fields()`; wire names are the XML-RPC struct members and JSON
// keys. Plain values.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "supervisor/control/record.h"

namespace orvane::supervisor {

// Arguments of the methods that take none.
struct NoArgs {
  // Returns an empty tuple: the record lists no fields.
  static constexpr auto Fields() { return std::tuple<>(); }
};

// The status of one process on the control interface.
struct ProcessInfo {
  // Name with Group forms the full name through GetFullName, and Name alone is the key
  // ProcessNameSorter orders by.
  std::string Name;
  std::string Group;
  std::string Description;
  // Start, Stop and Now are 64-bit, while State, Exitstatus and Pid are plain int.
  int64_t Start = 0;
  int64_t Stop = 0;
  int64_t Now = 0;
  int State = 0;
  std::string Statename;
  // Statename and Spawnerr are text kept beside the numeric State and Exitstatus.
  std::string Spawnerr;
  int Exitstatus = 0;
  // The three log paths are separate members sent as logfile, stdout_logfile and stderr_logfile.
  std::string Logfile;
  std::string StdoutLogfile;
  std::string StderrLogfile;
  int Pid = 0;

  // "group:name", or the name alone when the group is empty.
  std::string GetFullName() const { return Group.empty() ? Name : Group + ":" + Name; }

  // Lists each of the fourteen members once, in declaration order, with its member name and
  // lowercase wire name; the tuple order is the wire order.
  static constexpr auto Fields() {
    using P = ProcessInfo;
    return std::make_tuple(
        Field("Name", &P::Name, "name"), Field("Group", &P::Group, "group"),
        Field("Description", &P::Description, "description"), Field("Start", &P::Start, "start"),
        Field("Stop", &P::Stop, "stop"), Field("Now", &P::Now, "now"), Field("State", &P::State, "state"),
        Field("Statename", &P::Statename, "statename"), Field("Spawnerr", &P::Spawnerr, "spawnerr"),
        Field("Exitstatus", &P::Exitstatus, "exitstatus"), Field("Logfile", &P::Logfile, "logfile"),
        Field("StdoutLogfile", &P::StdoutLogfile, "stdout_logfile"),
        Field("StderrLogfile", &P::StderrLogfile, "stderr_logfile"), Field("Pid", &P::Pid, "pid"));
  }
};

// Sorts by Name, byte order, ascending.
void ProcessNameSorter(std::vector<ProcessInfo>* infos);

// The outcome of one process in a bulk operation.
struct RPCTaskResult {
  std::string Name;
  std::string Group;
  int Status = 0;
  std::string Description;

  // Lists all four members in declaration order, each with a lowercase wire name.
  static constexpr auto Fields() {
    using R = RPCTaskResult;
    return std::make_tuple(Field("Name", &R::Name, "name"), Field("Group", &R::Group, "group"),
                           Field("Status", &R::Status, "status"),
                           Field("Description", &R::Description, "description"));
  }
};

// Pairs a numeric state code with its name, both given lowercase wire names.
struct StateInfo {
  int Statecode = 0;
  std::string Statename;
  static constexpr auto Fields() {
    return std::make_tuple(Field("Statecode", &StateInfo::Statecode, "statecode"),
                           Field("Statename", &StateInfo::Statename, "statename"));
  }
};

struct StateReply {
  // The type is qualified because the member shares its name, which hides the type inside the
  // struct.
  supervisor::StateInfo StateInfo;
  // This Field call passes no wire name, unlike those of ProcessInfo, RPCTaskResult and StateInfo.
  static constexpr auto Fields() { return std::make_tuple(Field("StateInfo", &StateReply::StateInfo)); }
};

struct VersionReply {
  std::string Version;
  static constexpr auto Fields() { return std::make_tuple(Field("Version", &VersionReply::Version)); }
};

struct IdentificationReply {
  std::string ID;
  static constexpr auto Fields() { return std::make_tuple(Field("ID", &IdentificationReply::ID)); }
};

struct PidReply {
  // Pid is int here, as in ProcessInfo.
  int Pid = 0;
  static constexpr auto Fields() { return std::make_tuple(Field("Pid", &PidReply::Pid)); }
};

struct LogReadInfo {
  // Offset and Length are 64-bit, like those of ProcessLogReadInfo.
  int64_t Offset = 0;
  int64_t Length = 0;
  static constexpr auto Fields() {
    return std::make_tuple(Field("Offset", &LogReadInfo::Offset), Field("Length", &LogReadInfo::Length));
  }
};

struct LogReply {
  std::string Log;
  static constexpr auto Fields() { return std::make_tuple(Field("Log", &LogReply::Log)); }
};

struct RetReply {
  bool Ret = false;
  static constexpr auto Fields() { return std::make_tuple(Field("Ret", &RetReply::Ret)); }
};

// A process (or group) name.
struct ProcessName {
  std::string Name;
  static constexpr auto Fields() { return std::make_tuple(Field("Name", &ProcessName::Name)); }
};

struct ProcessInfoReply {
  // Nests a whole ProcessInfo as one field.
  ProcessInfo ProcInfo;
  static constexpr auto Fields() { return std::make_tuple(Field("ProcInfo", &ProcessInfoReply::ProcInfo)); }
};

struct AllProcessInfoReply {
  // A list of ProcessInfo records held as a single field.
  std::vector<ProcessInfo> AllProcessInfo;
  static constexpr auto Fields() {
    return std::make_tuple(Field("AllProcessInfo", &AllProcessInfoReply::AllProcessInfo));
  }
};

struct StartProcessArgs {
  std::string Name;
  // Wait starts as true, so a default-constructed record asks to wait.
  bool Wait = true;
  static constexpr auto Fields() {
    return std::make_tuple(Field("Name", &StartProcessArgs::Name), Field("Wait", &StartProcessArgs::Wait));
  }
};

struct BooleanReply {
  bool Success = false;
  static constexpr auto Fields() { return std::make_tuple(Field("Success", &BooleanReply::Success)); }
};

// Arguments of the bulk start and stop.
struct WaitArgs {
  // Also true by default, as in StartProcessArgs.
  bool Wait = true;
  static constexpr auto Fields() { return std::make_tuple(Field("Wait", &WaitArgs::Wait)); }
};

struct RPCTaskResults {
  std::vector<RPCTaskResult> RPCTaskResults;
  static constexpr auto Fields() {
    // The member pointer goes through the qualified struct name because the member RPCTaskResults
    // hides the type.
    return std::make_tuple(Field("RPCTaskResults", &supervisor::RPCTaskResults::RPCTaskResults));
  }
};

struct ProcessSignal {
  std::string Name;
  // Signal is held as text, not as a number.
  std::string Signal;
  static constexpr auto Fields() {
    return std::make_tuple(Field("Name", &ProcessSignal::Name), Field("Signal", &ProcessSignal::Signal));
  }
};

struct ProcessStdin {
  std::string Name;
  std::string Chars;
  static constexpr auto Fields() {
    return std::make_tuple(Field("Name", &ProcessStdin::Name), Field("Chars", &ProcessStdin::Chars));
  }
};

struct RemoteCommEvent {
  // Type and Data are both plain text.
  std::string Type;
  std::string Data;
  static constexpr auto Fields() {
    return std::make_tuple(Field("Type", &RemoteCommEvent::Type), Field("Data", &RemoteCommEvent::Data));
  }
};

struct ReloadConfigResult {
  // Three separate name lists, each listed as its own field.
  std::vector<std::string> AddedGroup;
  std::vector<std::string> ChangedGroup;
  std::vector<std::string> RemovedGroup;
  static constexpr auto Fields() {
    using R = ReloadConfigResult;
    return std::make_tuple(Field("AddedGroup", &R::AddedGroup), Field("ChangedGroup", &R::ChangedGroup),
                           Field("RemovedGroup", &R::RemovedGroup));
  }
};

struct ProcessLogReadInfo {
  // Adds the process Name to the 64-bit Offset and Length that LogReadInfo carries alone.
  std::string Name;
  int64_t Offset = 0;
  int64_t Length = 0;
  static constexpr auto Fields() {
    using R = ProcessLogReadInfo;
    return std::make_tuple(Field("Name", &R::Name), Field("Offset", &R::Offset), Field("Length", &R::Length));
  }
};

struct LogDataReply {
  std::string LogData;
  static constexpr auto Fields() { return std::make_tuple(Field("LogData", &LogDataReply::LogData)); }
};

struct ProcessTailLog {
  std::string LogData;
  int64_t Offset = 0;
  // Overflow starts as false.
  bool Overflow = false;
  static constexpr auto Fields() {
    using R = ProcessTailLog;
    // Offset alone goes through WideField, while the int64_t offsets of LogReadInfo and
    // ProcessLogReadInfo use Field.
    return std::make_tuple(Field("LogData", &R::LogData), WideField("Offset", &R::Offset),
                           Field("Overflow", &R::Overflow));
  }
};

}  // namespace orvane::supervisor
