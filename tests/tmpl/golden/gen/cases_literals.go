package main

func init() {
	c := func(n, t, d string) Case { return Case{n, t, d} }
	// Each number is printed and its type shown.
	nums := []struct{ name, lit string }{
		{"zero", "0"}, {"int", "42"}, {"negative", "-7"}, {"plus", "+7"}, {"underscore", "1_000"},
		{"hex", "0x1F"}, {"hex_upper", "0X1f"}, {"octal_o", "0o17"}, {"octal_O", "0O17"},
		{"octal_leading_zero", "017"}, {"binary", "0b101"}, {"binary_upper", "0B11"},
		{"hex_underscore", "0x_1F"}, {"float", "1.5"}, {"float_leading_dot", ".5"},
		{"float_trailing_dot", "5."}, {"exp", "1e3"}, {"exp_upper", "1E3"}, {"exp_negative", "1e-3"},
		{"exp_plus", "1.5e+10"}, {"hex_float", "0x1p4"}, {"hex_float_frac", "0x1.8p1"},
		{"hex_with_e", "0x1e"}, {"negative_hex_with_e", "-0x1e"}, {"negative_hex", "-0x10"},
		{"max_int", "9223372036854775807"}, {"min_int", "-9223372036854775808"},
		{"uint_only", "18446744073709551615"}, {"float_int_valued", "2.0"}, {"big_float", "1e100"},
		{"tiny_float", "1e-300"}, {"underflow", "1e-400"}, {"char", "'a'"}, {"char_newline", `'\n'`},
		{"char_hex", `'\x41'`}, {"char_unicode", `'\u00e9'`}, {"char_quote", `'\''`},
		{"char_octal", `'\101'`}, {"char_multibyte", "'é'"}, {"imaginary", "1i"},
		{"imaginary_float", "2.5i"}, {"imaginary_zero", "0i"}, {"complex", "1+2i"},
		{"complex_negative", "1.5-0.5i"}, {"float_underscore", "1_000.5"},
	}
	for _, n := range nums {
		add("literals", c("number_"+n.name, "{{"+n.lit+"}} {{printf \"%T\" "+n.lit+"}}", ``))
	}
	bad := []struct{ name, lit string }{
		{"double_underscore", "1__0"}, {"octal_eight", "08"}, {"bare_hex_prefix", "0x"},
		{"exp_without_digits", "1e"}, {"int_overflow", "99999999999999999999"},
		{"float_overflow", "1e400"}, {"letters_after", "12ab"}, {"two_dots", "1.2.3"},
		{"char_two", "'ab'"}, {"char_empty", "''"}, {"char_unterminated", "'a"},
		{"trailing_underscore", "1_"}, {"hex_float_without_p", "0x1.8"}, {"lone_minus", "-"},
		{"minus_dot", "-.x"},
	}
	for _, n := range bad {
		add("literals", c("bad_number_"+n.name, "{{"+n.lit+"}}", ``))
	}
	add("literals",
		c("string", `{{"hello"}}`, ``),
		c("string_escapes", `{{"a\tb\nc\\d\"e"}}`, ``),
		c("string_unicode_escapes", `{{"\u00e9\U0001F600\x41\101"}}`, ``),
		c("string_bell_etc", `{{printf "%q" "\a\b\f\r\v"}}`, ``),
		c("string_single_quote_escape", `{{"it\'s"}}`, ``),
		c("string_single_quote", `{{"it's"}}`, ``),
		c("string_bad_escape", `{{"bad \q"}}`, ``),
		c("string_bad_unicode", `{{"\uD800"}}`, ``),
		c("string_unterminated", `{{"abc}}`, ``),
		c("string_newline", "{{\"a\nb\"}}", ``),
		c("raw_string", "{{`raw\\n`}}", ``),
		c("raw_string_multiline", "{{`line1\nline2`}}", ``),
		c("raw_string_cr_removed", "{{`a\r\nb`}}", ``),
		c("raw_string_unterminated", "{{`abc}}", ``),
		c("raw_string_quotes", "{{`\"q\" 'c'`}}", ``),
		c("bool_true", `{{true}}`, ``),
		c("bool_false", `{{false}}`, ``),
		c("bool_types", `{{printf "%T %T" true false}}`, ``),
		c("nil_command", `{{nil}}`, ``),
		c("nil_printed", `{{print nil}}`, ``),
		c("nil_field", `{{nil.a}}`, ``),
		c("true_field", `{{true.a}}`, ``),
		c("number_field", `{{(1).a}}`, ``),
		c("string_with_braces", `{{"}}"}}`, ``),
		c("string_pipe_char", `{{"a|b"}}`, ``),
		c("line_count_in_raw_string", "{{`a\nb`}}\n{{.x.y}}", `{"x":"s"}`),
	)
}
