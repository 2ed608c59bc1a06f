// Command tmplbench times Go's text/template on the benchmark manifest:
// parse plus render, and render alone, in nanoseconds per operation.
// Run by ../tmpl_vs_go.sh.
package main

import (
	"bytes"
	"encoding/json"
	"fmt"
	"os"
	"reflect"
	"strings"
	"testing"
	"text/template"
)

func funcs() template.FuncMap {
	return template.FuncMap{
		"hasField": func(v interface{}, name string) bool {
			rv := reflect.ValueOf(v)
			if rv.Kind() == reflect.Ptr {
				rv = rv.Elem()
			}
			return rv.Kind() == reflect.Struct && rv.FieldByName(name).IsValid()
		},
		"splitCount": func(s string) int { return len(strings.Fields(s)) },
	}
}

func main() {
	if len(os.Args) != 3 {
		fmt.Fprintln(os.Stderr, "usage: tmplbench TEMPLATE DATA")
		os.Exit(2)
	}
	text, err := os.ReadFile(os.Args[1])
	if err != nil {
		panic(err)
	}
	raw, err := os.ReadFile(os.Args[2])
	if err != nil {
		panic(err)
	}
	var data map[string]interface{}
	if err := json.Unmarshal(raw, &data); err != nil {
		panic(err)
	}
	parseRender := testing.Benchmark(func(b *testing.B) {
		for i := 0; i < b.N; i++ {
			t, err := template.New("manifest").Funcs(funcs()).Parse(string(text))
			if err != nil {
				b.Fatal(err)
			}
			var out bytes.Buffer
			if err := t.Execute(&out, data); err != nil {
				b.Fatal(err)
			}
		}
	})
	t := template.Must(template.New("manifest").Funcs(funcs()).Parse(string(text)))
	render := testing.Benchmark(func(b *testing.B) {
		var out bytes.Buffer
		for i := 0; i < b.N; i++ {
			out.Reset()
			if err := t.Execute(&out, data); err != nil {
				b.Fatal(err)
			}
		}
	})
	fmt.Printf("go_parse_render_ns %d\n", parseRender.NsPerOp())
	fmt.Printf("go_render_ns %d\n", render.NsPerOp())
}
