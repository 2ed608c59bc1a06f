package main

const pdata = `{"port":8080,"f":3.14159,"s":"héllo","b":true,"l":["a","b"],"nl":[1,2.5],"m":{"k":"v","n":2},"z":null,"big":1e21,"neg":-1.5}`

func init() {
	c := func(n, t, d string) Case { return Case{n, t, d} }
	formats := []struct{ name, call string }{
		{"v_int", `"%v" 42`}, {"v_float", `"%v" .f`}, {"v_string", `"%v" .s`}, {"v_bool", `"%v" .b`},
		{"v_list", `"%v" .l`}, {"v_map", `"%v" .m`}, {"v_nil", `"%v" nil`}, {"v_null", `"%v" .z`},
		{"s_string", `"%s" .s`}, {"s_int", `"%s" 42`}, {"s_float", `"%s" .port`}, {"s_list", `"%s" .l`},
		{"s_map", `"%s" .m`}, {"s_bool", `"%s" .b`}, {"s_nil", `"%s" nil`},
		{"d_int", `"%d" 42`}, {"d_float", `"%d" .port`}, {"d_string", `"%d" .s`}, {"d_list", `"%d" .nl`},
		{"d_nil", `"%d" nil`}, {"d_map", `"%d" .m`},
		{"width", `"[%5d]" 42`}, {"left", `"[%-5d]" 42`}, {"zero_pad", `"[%05d]" 42`}, {"zero_pad_neg", `"[%05d]" -42`},
		{"plus", `"%+d" 42`}, {"space", `"% d" 42`}, {"prec_int", `"%.3d" 7`}, {"prec_zero_value_zero", `"[%.0d]" 0`},
		{"prec_and_zero", `"[%08.3d]" 7`}, {"hex", `"%x %X %#x %#X" 255 255 255 255`}, {"octal", `"%o %O %#o" 8 8 8`},
		{"binary", `"%b %#b" 5 5`}, {"neg_hex", `"%x" -1`}, {"char", `"%c %c" 65 0x1F600`},
		{"quoted_char", `"%q %+q" 0x263A 0x263A`}, {"unicode", `"%U %#U" 0x1F600 65`}, {"char_invalid", `"%c" -1`},
		{"x_string", `"%x" "hi"`}, {"X_string", `"%X" "hi"`}, {"x_string_space", `"% x" "hi"`},
		{"x_string_sharp", `"%#x" "hi"`}, {"x_string_sharp_space", `"%# x" "hi"`}, {"x_list", `"%x" .l`},
		{"x_empty_string", `"[%5x]" ""`},
		{"q_string", `"%q" .s`}, {"q_ascii", `"%+q" .s`}, {"q_backquote", `"%#q" "a\"b"`}, {"q_backquote_no", "\"%#q\" \"a`b\""},
		{"q_list", `"%q" .l`}, {"q_controls", `"%q" "\x00\x7f\u2028"`},
		{"s_width", `"[%10s]" "abc"`}, {"s_left", `"[%-10s]" "abc"`}, {"s_prec", `"[%.2s]" .s`}, {"s_prec_zero", `"[%.0s]" "abc"`},
		{"s_width_prec", `"[%5.1s]" "abc"`}, {"s_zero_pad", `"[%05s]" "ab"`}, {"s_width_unicode", `"[%7s]" .s`},
		{"t_bool", `"%t" .b`}, {"t_int", `"%t" 1`}, {"t_width", `"[%6t]" .b`},
		{"f_default", `"%f" .f`}, {"f_prec", `"%.2f" .f`}, {"f_width", `"[%8.3f]" .f`}, {"f_left", `"[%-8.2f]" .f`},
		{"f_plus", `"%+.2f" .f`}, {"f_space", `"% .2f" .f`}, {"f_zero", `"[%08.3f]" .neg`}, {"f_port", `"%.0f" .port`},
		{"f_int", `"%f" 1`}, {"f_big", `"%f" .big`}, {"f_round_half", `"%.0f %.0f %.1f" 0.5 1.5 0.25`},
		{"F_upper", `"%F" .f`}, {"e_default", `"%e" .f`}, {"E_upper", `"%E" .port`}, {"e_prec", `"%.3e" .f`},
		{"e_zero", `"%e" 0.0`}, {"g_default", `"%g" .f`}, {"G_upper", `"%G" 1e-7`}, {"g_prec", `"%.3g" .f`},
		{"g_prec_big", `"%.3g" 123456.0`}, {"g_width", `"[%10.4g]" .f`}, {"g_zero", `"%g" 0.0`}, {"g_prec_zero", `"%.0g" 2.5`},
		{"sharp_g", `"%#g" 1.0`}, {"sharp_g_prec", `"%#.3g" 1.0`}, {"sharp_e", `"%#.0e" 2.0`}, {"sharp_f", `"%#.0f" 2.0`},
		{"v_prec_float", `"%.3v" .f`}, {"v_width_float", `"[%8v]" .f`}, {"x_float", `"%x" 1.5`}, {"X_float_prec", `"%.2X" 1.999`},
		{"b_float", `"%b" 1.0`}, {"T_all", `"%T %T %T %T %T %T %T" 1 .f .s .b .l .m nil`}, {"T_width", `"[%10T]" 1`},
		{"percent", `"100%%"`}, {"percent_width", `"%5%"`}, {"bang_verb", `"%!" 1`}, {"unknown_verb", `"%z" 1`},
		{"missing_arg", `"%d %d" 1`}, {"extra_arg", `"%d" 1 2 "x" nil`}, {"no_verb", `"abc%"`}, {"no_verb_flags", `"%-5"`},
		{"indexed", `"%[2]d %[1]d" 1 2`}, {"indexed_bad", `"%[3]d" 1`}, {"indexed_reuse", `"%[1]d %d" 1 2`},
		{"indexed_no_close", `"%[1d" 1`}, {"star_width", `"[%*d]" 5 42`}, {"star_negative", `"[%*d]" -5 42`},
		{"star_prec", `"%.*f" 2 .f`}, {"star_bad", `"%*d" .f 42`}, {"star_missing", `"%*d"`},
		{"sharp_v_map", `"%#v" .m`}, {"sharp_v_list", `"%#v" .l`}, {"sharp_v_string", `"%#v" .s`},
		{"sharp_v_float", `"%#v %#v" .f .port`}, {"sharp_v_int", `"%#v" 42`}, {"sharp_v_nil", `"%#v" nil`},
		{"sharp_v_null_elem", `"%#v" .nl2`}, {"plus_v", `"%+v %+d" 5 5`},
		{"complex_v", `"%v" 1+2i`}, {"complex_f", `"%.1f" 1.5-2i`}, {"complex_d", `"%d" 1i`},
		{"byte_verbs", `"%v %d %c %x %q" (index "a" 0) (index "a" 0) (index "a" 0) (index "a" 0) (index "a" 0)`},
		{"sharp_v_byte", `"%#v" (index "a" 0)`}, {"nested_width", `"%3d" .nl`}, {"data_port", `"http://host:%v/" .port`},
		{"no_args", `"plain"`}, {"format_from_data", `.s`}, {"non_string_format", `1`}, {"nil_format", `nil`},
		{"p_verb", `"%p" 1`}, {"w_verb", `"%w" 1`}, {"unicode_verb", `"%é" 1`},
	}
	for _, f := range formats {
		data := pdata
		if f.name == "sharp_v_null_elem" {
			data = `{"nl2":[null,1]}`
		}
		add("printf", c(f.name, "{{printf "+f.call+"}}", data))
	}
	add("printf", c("printf_no_args", `{{printf}}`, ``))
}
