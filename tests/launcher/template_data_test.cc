/*
 * Tests the data handed to manifest templates. TemplateEnvironment wraps Opts with an OS and an
 * architecture, EncodeTemplateEnvironment writes it as JSON, and TemplateDataMap and
 * BuildTemplateData merge it with the config file's map. Render parses text with
 * ParseManifestTemplate and renders it with RenderManifest, returning error text instead of
 * stopping, so each case shows its own result.
 */
#include "launcher/template_data.h"

#include <gtest/gtest.h>

#include "launcher/get_services.h"

namespace orvane::launcher {
namespace {

using json::JsonValue;

class TemplateDataTest : public ::testing::Test {
 protected:
  TemplateDataTest() {
    opts_.BeneficiaryAddr = "8tUsLL99HbRhgmpb5vmxeun1Zxe1VAhjtNvgE";
    opts_.ConfigFile = "/etc/orvane/config.json";
    opts_.DataDir = "/var/lib/orvane";
    opts_.User = "root";
    env_ = TemplateEnvironment{&opts_, "linux", "amd64"};
  }

  // Renders `text` with the data built from `config`.
  std::string Render(const std::string& text, const std::map<std::string, JsonValue>& config = {}) {
    Result<tmpl::Value> data = BuildTemplateData(config, env_);
    EXPECT_TRUE(data.ok());
    Result<std::unique_ptr<tmpl::Template>> t = ParseManifestTemplate(text);
    if (!t.ok()) return "parse failed: " + t.error().message();
    Result<std::string> out = RenderManifest(**t, *data);
    return out.ok() ? *out : "render failed: " + out.error().message();
  }

  Opts opts_;
  TemplateEnvironment env_;
};

TEST_F(TemplateDataTest, EnvironmentAsJson) {
  // Options left unset in Opts appear as empty strings, and Version as false.
  EXPECT_EQ(EncodeTemplateEnvironment(env_),
            R"({"BaseURL":"","LauncherChannel":"","ServicesChannel":"",)"
            R"("BeneficiaryAddr":"8tUsLL99HbRhgmpb5vmxeun1Zxe1VAhjtNvgE",)"
            R"("ConfigFile":"/etc/orvane/config.json","DataDir":"/var/lib/orvane","User":"root",)"
            R"("Version":false,"GOOS":"linux","GOARCH":"amd64"})");
}

TEST_F(TemplateDataTest, EnvironmentReplacesOnlyExactSpellings) {
  // Environment values replace config keys only when spelled exactly: "BeneficiaryAddr" and "GOOS"
  // take the environment's values, while "beneficiaryaddr" survives as a separate key.
  std::map<std::string, JsonValue> config = {
      {"BeneficiaryAddr", "from-file"},
      {"beneficiaryaddr", "lower-case stays"},
      {"GOOS", "plan9"},
      {"Extra", JsonValue::Array{1.0, "two"}},
  };
  Result<std::map<std::string, JsonValue>> data = TemplateDataMap(config, env_);
  ASSERT_TRUE(data.ok());
  EXPECT_EQ(data->at("BeneficiaryAddr"), JsonValue("8tUsLL99HbRhgmpb5vmxeun1Zxe1VAhjtNvgE"));
  EXPECT_EQ(data->at("beneficiaryaddr"), JsonValue("lower-case stays"));
  EXPECT_EQ(data->at("GOOS"), JsonValue("linux"));
  EXPECT_EQ(data->at("Version"), JsonValue(false));
  EXPECT_EQ(data->at("Extra").array().size(), 2u);
  EXPECT_EQ(data->size(), 12u);  // ten of the environment, two of the file's own
}

TEST_F(TemplateDataTest, RenderingWithTheData) {
  std::map<std::string, JsonValue> config = {
      {"BeneficiaryAddr", "from-file"},
      {"beneficiaryaddr", "lower"},
      {"Port", 8080.0},
      {"Peers", JsonValue::Array{"a", "b"}},
      {"Node", JsonValue::Object{{"Name", "n1"}}},
  };
  struct Case {
    std::string text, want;
  };
  // A missing key renders as "<no value>", 8080.0 prints as 8080, hasField gives false in both
  // cases here, and splitCount counts words between runs of blanks, so "   " gives 0.
  for (const Case& c : std::vector<Case>{
           {"{{.GOOS}}-{{.GOARCH}}", "linux-amd64"},
           {"{{.BeneficiaryAddr}}|{{.beneficiaryaddr}}",
            "8tUsLL99HbRhgmpb5vmxeun1Zxe1VAhjtNvgE|lower"},
           {"{{.Absent}}", "<no value>"},
           {"{{.Port}}", "8080"},
           {"{{range $i, $p := .Peers}}{{$i}}={{$p}};{{end}}", "0=a;1=b;"},
           {"{{.Node.Name}}", "n1"},
           {"{{hasField . \"GOOS\"}} {{hasField .Node \"Name\"}}", "false false"},
           {"{{splitCount \"a  b c\"}} {{splitCount \"   \"}}", "3 0"},
           {"{{if eq .GOOS \"linux\"}}systemd{{else}}other{{end}}", "systemd"},
           {"{{.Version}} {{.User}}", "false root"},
       }) {
    EXPECT_EQ(Render(c.text, config), c.want) << c.text;
  }
}

}  // namespace
}  // namespace orvane::launcher
