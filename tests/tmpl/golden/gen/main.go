// Command gen renders the golden template cases with Go's text/template
// and writes one JSON file per group of cases into the directory given as
// its argument. Run it through ../../regenerate.sh.
package main

import (
	"bytes"
	"encoding/hex"
	"encoding/json"
	"fmt"
	"os"
	"path/filepath"
	"reflect"
	"sort"
	"strings"
	"text/template"
	"unicode/utf8"
)

// A case: a template text and the JSON text of its data.
type Case struct {
	Name string
	Tmpl string
	Data string
}

type golden struct {
	Name      string `json:"name"`
	Template  string `json:"template"`
	Data      string `json:"data"`
	Output    string `json:"output,omitempty"`
	OutputHex string `json:"output_hex,omitempty"`
	Error     string `json:"error,omitempty"`
}

var groups = map[string][]Case{}

func add(group string, cases ...Case) { groups[group] = append(groups[group], cases...) }

// The functions the launcher registers for its manifests.
func manifestFuncs() template.FuncMap {
	return template.FuncMap{
		"hasField": func(v interface{}, name string) bool {
			rv := reflect.ValueOf(v)
			if rv.Kind() == reflect.Ptr {
				rv = rv.Elem()
			}
			if rv.Kind() != reflect.Struct {
				return false
			}
			return rv.FieldByName(name).IsValid()
		},
		"splitCount": func(s string) int { return len(strings.Fields(s)) },
	}
}

func render(c Case) golden {
	g := golden{Name: c.Name, Template: c.Tmpl, Data: c.Data}
	if g.Data == "" {
		g.Data = "{}"
	}
	if !utf8.ValidString(c.Tmpl) {
		panic("template of " + c.Name + " is not valid UTF-8")
	}
	var data interface{}
	if err := json.Unmarshal([]byte(g.Data), &data); err != nil {
		panic(fmt.Sprintf("data of %s: %v", c.Name, err))
	}
	t, err := template.New("main").Funcs(manifestFuncs()).Parse(c.Tmpl)
	if err != nil {
		g.Error = "parse"
		return g
	}
	var out bytes.Buffer
	if err := t.Execute(&out, data); err != nil {
		g.Error = "exec"
		return g
	}
	if utf8.Valid(out.Bytes()) {
		g.Output = out.String()
	} else {
		g.OutputHex = hex.EncodeToString(out.Bytes())
	}
	return g
}

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: gen OUTPUT_DIR")
		os.Exit(2)
	}
	names := make([]string, 0, len(groups))
	for name := range groups {
		names = append(names, name)
	}
	sort.Strings(names)
	total := 0
	for _, name := range names {
		seen := map[string]bool{}
		var out []golden
		for _, c := range groups[name] {
			if seen[c.Name] {
				panic("duplicate case name " + name + "/" + c.Name)
			}
			seen[c.Name] = true
			out = append(out, render(c))
		}
		var buf bytes.Buffer
		enc := json.NewEncoder(&buf)
		enc.SetEscapeHTML(false)
		enc.SetIndent("", " ")
		if err := enc.Encode(out); err != nil {
			panic(err)
		}
		path := filepath.Join(os.Args[1], name+".json")
		if err := os.WriteFile(path, buf.Bytes(), 0o644); err != nil {
			panic(err)
		}
		total += len(out)
		fmt.Printf("%s: %d cases\n", path, len(out))
	}
	fmt.Printf("%d cases in all\n", total)
}
