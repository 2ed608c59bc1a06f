/*
 * Tests DecodeServices, which turns manifest JSON into a GetServicesResponse, by re-encoding the
 * result with json::Encode and comparing it with a fixed dump. The dump fixes the encoder's rules:
 * every field is written in declaration order, missing strings become empty, and absent or empty
 * lists are written as null. Other tests cover case-insensitive keys, ignored unknown keys, null
 * and empty documents, and inputs that must fail as a whole with the "parse services error: "
 * prefix.
 */
#include "launcher/manifest.h"

#include <gtest/gtest.h>

namespace orvane::launcher {
namespace {

// Sets every Service field, mixing filled lists, empty lists and one explicit null.
const char kFull[] = R"({
  "Services": [{
    "Name": "node", "Version": "1.2.3",
    "Requirement": {"Dependencies": ["base"],
                    "Ports": [{"Protocol": "tcp", "Range": "8000 - 8002", "Nat": true,
                               "RandomCheck": 2, "Local": true, "ListenIP": "0.0.0.0"}]},
    "PreInstall": [{"Type": "shell", "Cmd": [["echo", "pre"]]}],
    "Install": [{"Type": "download", "Src": "https://h/x.tgz", "Dest": "x.tgz"},
                {"Type": "unarchive", "Src": "x.tgz", "Dest": "bin"}],
    "PostInstall": [], "PreUpgrade": null,
    "Upgrade": [{"Type": "shell", "Cmd": [["a"], ["b", "c"]]}],
    "PostUpgrade": [], "PreUninstall": [], "Uninstall": [{"Type": "shell", "Cmd": [["rm", "x"]]}],
    "PostUninstall": [],
    "Nat": [{"Range": "30303", "Description": "p2p"}],
    "Rollout": [{"Install": 0.5, "Upgrade": 1}],
    "Supervisord": ["command=bin/node", "autostart=true"]
  }]
})";

// Keys come out capitalised in declaration order. Both [] and null lists encode as null, and
// commands without Src, Dest or Cmd get "", "" and null.
const char kFullDump[] =
    R"({"Services":[{"Name":"node","Version":"1.2.3","Requirement":{"Dependencies":["base"],)"
    R"("Ports":[{"Protocol":"tcp","Range":"8000 - 8002","Nat":true,"RandomCheck":2,"Local":true,)"
    R"("ListenIP":"0.0.0.0"}]},"PreInstall":[{"Type":"shell","Src":"","Dest":"","Cmd":[["echo","pre"]]}],)"
    R"("Install":[{"Type":"download","Src":"https://h/x.tgz","Dest":"x.tgz","Cmd":null},)"
    R"({"Type":"unarchive","Src":"x.tgz","Dest":"bin","Cmd":null}],"PostInstall":null,"PreUpgrade":null,)"
    R"("Upgrade":[{"Type":"shell","Src":"","Dest":"","Cmd":[["a"],["b","c"]]}],"PostUpgrade":null,)"
    R"("PreUninstall":null,"Uninstall":[{"Type":"shell","Src":"","Dest":"","Cmd":[["rm","x"]]}],)"
    R"("PostUninstall":null,"Nat":[{"Range":"30303","Description":"p2p"}],)"
    R"("Rollout":[{"Install":0.5,"Upgrade":1}],"Supervisord":["command=bin/node","autostart=true"]}]})";

TEST(ManifestTest, DecodesEveryField) {
  Result<GetServicesResponse> r = DecodeServices(kFull);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(json::Encode(*r), kFullDump);
}

TEST(ManifestTest, LowerCaseKeysReadTheSame) {
  // Each key is lowercased only where it appears quoted and followed by a colon, so string values
  // such as "shell" are left untouched. For example, "ListenIP": becomes "listenip":.
  std::string lower = kFull;
  for (const char* key : {"Services",   "Name",     "Version", "Requirement", "Dependencies",
                          "Ports",      "Protocol", "Range",   "RandomCheck", "ListenIP",
                          "PreInstall", "Install",  "Type",    "Src",         "Dest",
                          "Cmd",        "Nat",      "Rollout", "Supervisord", "Description"}) {
    std::string quoted = std::string("\"") + key + "\":";
    std::string low = quoted;
    for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The loop ends because every key starts with a capital letter, so a lowercased replacement
    // can never match the search text again.
    for (size_t pos; (pos = lower.find(quoted)) != std::string::npos;)
      lower.replace(pos, quoted.size(), low);
  }
  // Confirms the replacement actually ran before the decode is tested.
  ASSERT_EQ(lower.find("\"Services\""), std::string::npos);
  Result<GetServicesResponse> r = DecodeServices(lower);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(json::Encode(*r), kFullDump);
}

TEST(ManifestTest, AcceptedDocuments) {
  struct Case {
    std::string text, dump;
  };
  // Unknown keys are ignored at any depth. When several spellings of a key appear, the last one in
  // the document wins. Null Services and {} both give no services, whitespace around the document
  // is allowed, and an empty Name still produces a service.
  for (const Case& c : std::vector<Case>{
           {R"({"Services":[{"Name":"a","Extra":{"x":[1,2]}}],"Top":true})", "a|"},
           {R"({"services":[{"name":"a"}],"SERVICES":[{"NAME":"b"}]})", "b|"},  // last key wins
           {R"({"Services":[{"Name":"a","name":"b","nAmE":"c"}]})", "c|"},
           {R"({"Services":null})", ""},
           {"  \n{\"Services\":[{\"Name\":\"a\"},{\"Name\":\"\"}]}\n\t", "a||"},
           {R"({})", ""},
       }) {
    Result<GetServicesResponse> r = DecodeServices(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message();
    std::string dump;
    for (const Service& s : r->Services) dump += s.Name + "|";
    EXPECT_EQ(dump, c.dump) << c.text;
  }
}

TEST(ManifestTest, InvalidDocumentsAreRejectedWhole) {
  // Each of these fails as a whole. RandomCheck must be an integer literal, so 1.5 and 1e2 both
  // fail. Strings where numbers or lists belong also fail, as does a single object instead of a
  // list. Content after the document, HTML, and empty or blank text are refused too.
  for (const std::string text : {
           R"({"Services":[{"Name":"a","Requirement":{"Ports":[{"RandomCheck":1.5}]}}]})",
           R"({"Services":[{"Name":"a","Requirement":{"Ports":[{"RandomCheck":1e2}]}}]})",
           R"({"Services":[{"Name":"a","Rollout":[{"Install":"0.5"}]}]})",
           R"({"Services":[{"Name":"a","Install":"x"}]})",
           R"({"Services":[{"Name":1}]})",
           R"({"Services":{"Name":"a"}})",
           R"({"Services":[]} {"Services":[]})",
           R"({"Services":[]},)",
           R"(<html><body>404 page not found</body></html>)",
           "",
           "   ",
       }) {
    Result<GetServicesResponse> r = DecodeServices(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().message().rfind("parse services error: ", 0), 0u) << r.error().message();
  }
}

TEST(ManifestTest, ServiceMetaReadsItsVersion) {
  ServiceMeta meta;
  // The lower-case key is read and the unknown key is ignored. Encoding writes back only Version,
  // with a capital letter.
  ASSERT_TRUE(json::Decode(R"({"version":"2.0","other":1})", &meta).ok());
  EXPECT_EQ(meta.Version, "2.0");
  EXPECT_EQ(json::Encode(meta), R"({"Version":"2.0"})");
}

}  // namespace
}  // namespace orvane::launcher
