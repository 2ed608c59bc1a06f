// The XML-RPC codec of the control server: reads method calls and method
// responses, writes responses, faults and calls. Documents with a DOCTYPE are
// refused (no entity expansion ever happens); blanks inside values are kept.
// Stateless functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "supervisor/control/xmlrpc_value.h"

namespace orvane::supervisor {

// A method call as read from a request body. The document and the method
// name were readable; `params_error` is set when the parameters were not
// (the call is then answered with the "not well formed" fault).
struct XmlRpcCall {
  std::string method;
  std::vector<XmlRpcValue> params;
  Error params_error;
};

// A method response: either parameters or a fault.
struct XmlRpcResponse {
  bool is_fault = false;
  int fault_code = 0;
  std::string fault_string;
  std::vector<XmlRpcValue> params;
};

// Reads a <methodCall>. An error means the body is not a readable method
// call at all (bad XML, a DOCTYPE, no method name); its text is the reason.
Result<XmlRpcCall> ParseMethodCall(std::string_view body);
// Reads a <methodResponse> (used by clients and tests).
Result<XmlRpcResponse> ParseMethodResponse(std::string_view body);

std::string EncodeResponse(const std::vector<XmlRpcValue>& params);
std::string EncodeFault(int code, std::string_view message);
std::string EncodeMethodCall(std::string_view method, const std::vector<XmlRpcValue>& params);

// A value alone, as it stands inside <value> (for tests and diagnostics).
std::string EncodeValue(const XmlRpcValue& value);

// Text made safe for an XML text node: &, ", < and > become entities, CR is
// kept as a character reference, and characters XML cannot carry (other
// control characters, invalid UTF-8) become U+FFFD.
std::string EscapeXmlText(std::string_view text);

}  // namespace orvane::supervisor
