package main

import (
	"fmt"
	"os"
	"strings"
)

// host returns template data as the launcher builds it: configuration keys
// (extra, a JSON object body) and then its own keys.
func host(goos, goarch, extra string) string {
	if extra != "" {
		extra += ","
	}
	return fmt.Sprintf(`{%s"BaseURL":"","LauncherChannel":"","ServicesChannel":"beta","BeneficiaryAddr":"NQ5o8Ld3Ar5x6Q2r4vDwvPWXtaPzUQKZpT","ConfigFile":"config.json","DataDir":"/var/lib/orvane","User":"orvane","Version":false,"GOOS":%q,"GOARCH":%q}`, extra, goos, goarch)
}

var platforms = [][2]string{{"linux", "amd64"}, {"linux", "arm64"}, {"linux", "armv7"}, {"darwin", "arm64"}, {"windows", "amd64"}}

const mSimple = `{
  "Services": [
    {
      "Name": "node",
      "Version": "1.4.2",
      "Install": [
        {"Type": "download", "Src": "https://dl.example.org/node-{{.GOOS}}-{{.GOARCH}}.tar.gz", "Dest": "node.tar.gz"},
        {"Type": "unarchive", "Src": "node.tar.gz", "Dest": "bin"}
      ],
      "Supervisord": [
        "command=bin/node --data {{.DataDir}}/node --beneficiary {{.BeneficiaryAddr}}",
        "autostart=true"
      ]
    }
  ]
}`

const mConditional = `{"Services":[
{{- if eq .GOOS "linux"}}
  {"Name":"relay","Version":"2.0.0",
   "Install":[{"Type":"download","Src":"https://dl.example.org/relay/{{.GOARCH}}/relay","Dest":"relay"},
              {"Type":"shell","Cmd":[["chmod","+x","relay"]]}],
   "Supervisord":["command=./relay -p {{.relayPort}}"]},
{{- end}}
  {"Name":"monitor","Version":"0.9",
   "Install":[{"Type":"download","Src":"https://dl.example.org/monitor-{{.GOOS}}{{if eq .GOOS "windows"}}.exe{{end}}","Dest":"monitor"}]}
]}`

const mPorts = `{"Services":[{"Name":"gateway","Version":"{{.gatewayVersion}}",
"Requirement":{"Ports":[
{{- range $i, $p := .ports}}{{if $i}},{{end}}
  {"Protocol":"{{$p.proto}}","Range":"{{$p.range}}","Local":{{if $p.local}}true{{else}}false{{end}},"RandomCheck":{{or $p.check 0}}}
{{- end}}
]},
"Nat":[{{range $i, $p := .ports}}{{if $i}},{{end}}{"Range":"{{$p.range}}","Description":"gateway {{$p.proto}}"}{{end}}],
"Supervisord":["command=./gateway{{range .ports}} --{{.proto}} {{.range}}{{end}}"]}]}`

const mDefine = `{{define "fetch"}}{"Type":"download","Src":"{{.base}}/{{.file}}","Dest":"{{.file}}"}{{end -}}
{{define "unpack"}}{"Type":"unarchive","Src":"{{.}}","Dest":"."}{{end -}}
{"Services":[
{{- range $i, $s := .services}}{{if $i}},{{end}}
 {"Name":"{{$s.name}}","Version":"{{$s.version}}",
  "Install":[{{template "fetch" $s}},{{template "unpack" $s.file}}],
  "Upgrade":[{{template "fetch" $s}},{{template "unpack" $s.file}}],
  "Uninstall":[{"Type":"shell","Cmd":[["rm","-rf","{{$.DataDir}}/{{$s.name}}"]]}]}
{{- end}}
]}`

const mRollout = `{"Services":[
{{- range $name, $cfg := .rollout}}
  {"Name":"{{$name}}","Version":"{{$cfg.v}}","Rollout":[{"Install":{{$cfg.install}},"Upgrade":{{$cfg.upgrade}}}]},
{{- end}}
  {"Name":"base","Version":"1"}
]}`

const mArch = `{{- $urls := .urls -}}
{{- $url := index $urls .GOARCH -}}
{"Services":[{"Name":"miner","Version":"{{.minerVersion}}",
{{- with $url}}
"Install":[{"Type":"download","Src":"{{.}}","Dest":"miner.zip"},{"Type":"unarchive","Src":"miner.zip","Dest":"."}],
{{- else}}
"Install":[],
{{- end}}
"Supervisord":["command=./miner --threads {{if .threads}}{{.threads}}{{else}}1{{end}}","environment=ADDR={{.BeneficiaryAddr}},ARCH={{.GOARCH}}"]}]}`

const mPeers = `{"Services":[{"Name":"p2p","Version":"3.1",
"Supervisord":[
  "command=./p2p{{range .peers}} --peer {{.}}{{end}}{{if .extraArgs}} {{.extraArgs}}{{end}}",
  "stdout_logfile={{.DataDir}}/logs/p2p.log",
  "environment=PEERS=\"{{len .peers}}\",SEEDS=\"{{js (index .peers 0)}}\""
]}]}`

const mEscape = `{"Services":[{"Name":"web","Version":"1",
"Install":[{"Type":"download","Src":"{{.BaseURL}}/web?os={{urlquery .GOOS}}&name={{urlquery .title}}","Dest":"index.html"}],
"Supervisord":["command=./web --title {{printf "%q" .title}}","; {{html .title}}"]}]}`

const mTrimmed = `{{- /* services for every platform */ -}}
{
  "Services": [
    {{- range $i, $svc := .services }}
    {{- if $i }},{{ end }}
    {
      "Name": {{ printf "%q" $svc.name }},
      "Version": {{ printf "%q" $svc.version }},
      "Requirement": {
        "Dependencies": [{{ range $j, $d := $svc.deps }}{{ if $j }}, {{ end }}{{ printf "%q" $d }}{{ end }}]
      },
      "PreInstall": [{"Type": "shell", "Cmd": [["mkdir", "-p", "{{ $.DataDir }}/{{ $svc.name }}"]]}]
    }
    {{- end }}
  ]
}`

const mMissing = `{"Services":[{"Name":"opt","Version":"{{.optVersion}}","Supervisord":["command=./opt --level {{.logLevel}} --user {{.User}}"]}]}`

const mOsSwitch = `{{$ext := ""}}{{if eq .GOOS "windows"}}{{$ext = ".exe"}}{{end -}}
{{$sh := "sh"}}{{if eq .GOOS "windows"}}{{$sh = "cmd"}}{{end -}}
{"Services":[{"Name":"agent","Version":"5",
"Install":[{"Type":"download","Src":"https://dl.example.org/agent/{{.GOOS}}/{{.GOARCH}}/agent{{$ext}}","Dest":"agent{{$ext}}"}],
"PostInstall":[{"Type":"shell","Cmd":[["{{$sh}}","{{if ne $sh "cmd"}}-c{{else}}/c{{end}}","echo installed"]]}],
"Supervisord":["command=./agent{{$ext}}"{{if or (eq .GOARCH "arm64") (eq .GOARCH "armv7")}},"priority=900"{{end}}]}]}`

const mArgs = `{"Services":[{"Name":"worker","Version":"1.0",
"Supervisord":[
{{- $n := splitCount .workerArgs -}}
"command=./worker {{.workerArgs}}"{{if gt $n 2}},"; many arguments ({{$n}})"{{end}}{{if hasField . "Services"}},"; struct"{{end}}
]}]}`

func init() {
	c := func(n, t, d string) Case { return Case{n, t, d} }
	for _, p := range platforms {
		tag := p[0] + "_" + p[1]
		add("manifests",
			c("simple_"+tag, mSimple, host(p[0], p[1], "")),
			c("conditional_"+tag, mConditional, host(p[0], p[1], `"relayPort":7000`)),
			c("os_switch_"+tag, mOsSwitch, host(p[0], p[1], "")),
			c("arch_urls_"+tag, mArch, host(p[0], p[1], `"urls":{"amd64":"https://dl.example.org/miner-x86.zip","arm64":"https://dl.example.org/miner-a64.zip"},"minerVersion":"0.3.1","threads":4`)),
		)
	}
	add("manifests",
		c("ports_two", mPorts, host("linux", "amd64", `"gatewayVersion":"7.2","ports":[{"proto":"tcp","range":"8000-8010","local":true,"check":3},{"proto":"udp","range":"9000"}]`)),
		c("ports_none", mPorts, host("linux", "amd64", `"gatewayVersion":"7.2","ports":[]`)),
		c("ports_null_check", mPorts, host("linux", "arm64", `"gatewayVersion":"7.3","ports":[{"proto":"tcp","range":" 30303 ","local":false,"check":null}]`)),
		c("define_three", mDefine, host("linux", "amd64", `"services":[{"name":"a","version":"1","base":"https://x.org","file":"a.tgz"},{"name":"b","version":"2","base":"https://y.org","file":"b.zip"},{"name":"c","version":"3","base":"https://z.org","file":"c.tar.xz"}]`)),
		c("define_none", mDefine, host("linux", "amd64", `"services":[]`)),
		c("rollout_map", mRollout, host("linux", "amd64", `"rollout":{"zeta":{"v":"1.0","install":0.5,"upgrade":0.25},"alpha":{"v":"2.0","install":1,"upgrade":1e-3}}`)),
		c("rollout_empty", mRollout, host("linux", "amd64", `"rollout":{}`)),
		c("peers_three", mPeers, host("linux", "amd64", `"peers":["10.0.0.1:4000","seed.example.org:4000","[::1]:4000"],"extraArgs":"--fast"`)),
		c("peers_quote", mPeers, host("linux", "amd64", `"peers":["a\"b<c>"]`)),
		c("peers_empty_fails", mPeers, host("linux", "amd64", `"peers":[]`)),
		c("escape_title", mEscape, host("linux", "amd64", `"title":"Tom & Jerry's <node>"`)),
		c("trimmed_services", mTrimmed, host("linux", "amd64", `"services":[{"name":"db","version":"14","deps":[]},{"name":"api","version":"2.1","deps":["db"]},{"name":"ui","version":"0.1","deps":["api","db"]}]`)),
		c("trimmed_one", mTrimmed, host("darwin", "arm64", `"services":[{"name":"solo","version":"1"}]`)),
		c("missing_keys", mMissing, host("linux", "amd64", ``)),
		c("missing_keys_set", mMissing, host("linux", "amd64", `"optVersion":"9","logLevel":"debug"`)),
		c("config_key_lowercase", mMissing, host("linux", "amd64", `"optversion":"lower","optVersion":"exact"`)),
		c("worker_args_many", mArgs, host("linux", "amd64", `"workerArgs":"-a 1 -b 2"`)),
		c("worker_args_few", mArgs, host("linux", "amd64", `"workerArgs":"-v"`)),
		c("worker_args_missing", mArgs, host("linux", "amd64", ``)),
		c("channel_in_url", `{"Services":[{"Name":"ch","Version":"1","Install":[{"Type":"download","Src":"{{.BaseURL}}/services/{{with .ServicesChannel}}{{.}}/{{end}}{{.GOOS}}-{{.GOARCH}}.bin","Dest":"x"}]}]}`, host("linux", "amd64", "")),
		c("not_json_page", "<html><body>404 Not Found {{.x}}</body></html>", host("linux", "amd64", "")),
		c("version_flag", `{"Services":[{"Name":"v","Version":"{{if .Version}}dev{{else}}release{{end}}"}]}`, host("linux", "amd64", "")),
	)
	if tmpl, err := os.ReadFile("../../../../bench/tmpl_manifest.tmpl"); err == nil {
		data, err := os.ReadFile("../../../../bench/tmpl_manifest_data.json")
		if err != nil {
			panic(err)
		}
		add("manifests", c("bench_50_services", string(tmpl), strings.TrimSpace(string(data))))
	} else {
		panic(err)
	}
}
