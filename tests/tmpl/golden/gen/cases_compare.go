package main

const cdata = `{"n":8080,"m":1.5,"s":"x","b":true,"l":[1],"o":{"a":1},"z":null,"neg":-2}`

func init() {
	c := func(n, t, d string) Case { return Case{n, t, d} }
	exprs := []struct{ name, expr string }{
		{"eq_ints", "eq 1 1"}, {"eq_ints_false", "eq 1 2"}, {"eq_strings", `eq "a" "a"`},
		{"eq_field_string", `eq .s "x"`}, {"eq_float_int", "eq .n 8080"}, {"eq_float_float", "eq .n 8080.0"},
		{"eq_data_floats", "eq .m .m"}, {"eq_many_first", "eq 1 1 2 3"}, {"eq_many_later", "eq 1 2 3 1"},
		{"eq_many_none", `eq "a" "b" "c"`}, {"eq_bools", "eq true .b"}, {"eq_bool_int", "eq true 1"},
		{"eq_missing_nil", "eq .missing nil"}, {"eq_nil_nil", "eq nil nil"}, {"eq_null_nil", "eq .z nil"},
		{"eq_missing_int", "eq .missing 1"}, {"eq_int_missing", "eq 1 .missing"},
		{"eq_lists", "eq .l .l"}, {"eq_map_int", "eq .o 1"}, {"eq_int_list", "eq 1 .l"},
		{"eq_null_list", "eq .z .l"}, {"eq_char_int", "eq 'a' 97"}, {"eq_byte_int", `eq (index "a" 0) 97`},
		{"eq_int_byte", `eq 97 (index "a" 0)`}, {"eq_negative_byte", `eq -1 (index "a" 0)`},
		{"eq_complex", "eq 1i 1i"}, {"eq_complex_float", "eq 1i 1.0"}, {"eq_one_arg", "eq 1"},
		{"eq_int_string_later", `eq 1 2 "a"`}, {"eq_match_before_bad", `eq 1 1 "a"`},
		{"eq_string_float", `eq .s 1.5`}, {"eq_float_exp", "eq .n 8.08e3"},
		{"ne_ints", "ne 1 2"}, {"ne_strings_same", `ne "a" "a"`}, {"ne_float_int", "ne .n 1"},
		{"ne_three", "ne 1 2 3"}, {"ne_nils", "ne nil .missing"},
		{"lt_ints", "lt 1 2"}, {"lt_floats", "lt .m 2.0"}, {"lt_strings", `lt "B" "a"`},
		{"lt_strings_prefix", `lt "ab" "abc"`}, {"lt_float_int", "lt .n 1024"}, {"lt_bools", "lt false true"},
		{"lt_nil", "lt nil 1"}, {"lt_missing", "lt .missing 1"}, {"lt_complex", "lt 1i 2i"},
		{"lt_byte_int", `lt (index "b" 0) 99`}, {"lt_int_byte", `lt -1 (index "b" 0)`},
		{"lt_lists", "lt .l .l"}, {"lt_one_arg", "lt 1"}, {"lt_three", "lt 1 2 3"},
		{"le_equal", "le 2 2"}, {"le_less", "le 1 2"}, {"le_more", `le "b" "a"`}, {"le_bad", "le 1 1.0"},
		{"gt_more", `gt "b" "a"`}, {"gt_equal", "gt 2 2"}, {"gt_data", "gt .n 1024.0"}, {"gt_bad", "gt .s 1"},
		{"ge_equal", "ge 2 2"}, {"ge_less", "ge 2 3"}, {"ge_negative", "ge .neg -2.0"}, {"ge_bad", "ge true false"},
		{"compare_chars", "lt 'a' 'b'"}, {"compare_hex_dec", "eq 0x10 16"}, {"compare_float_forms", "eq 1e3 1000.0"},
		{"compare_hex_float_quirk", "eq -0x1e -30.0"},
	}
	for _, e := range exprs {
		add("compare", c(e.name, "{{"+e.expr+"}}", cdata))
	}
	add("compare",
		c("if_eq_string", `{{if eq .s "x"}}is x{{else}}not x{{end}}`, cdata),
		c("if_port_range", `{{if and (ge .n 1024.0) (lt .n 65536.0)}}ok{{end}}`, cdata),
		c("eq_pipeline", `{{.s | eq "x"}}`, cdata),
		c("eq_with_len", `{{eq (len .l) 1}}`, cdata),
		c("eq_no_args", `{{eq}}`, ``),
	)
}
