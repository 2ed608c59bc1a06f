package main

func init() {
	c := func(n, t, d string) Case { return Case{n, t, d} }
	vals := []struct{ name, json string }{
		{"zero", "0"}, {"neg_zero", "-0.0"}, {"one", "1"}, {"neg_one", "-1"}, {"half", "0.5"}, {"tenth", "0.1"},
		{"pi", "3.14159"}, {"port", "8080"}, {"max_port", "65535"}, {"hundred_k", "100000"}, {"almost_million", "999999"},
		{"million", "1000000"}, {"seven_digits", "1234567"}, {"eight_digits", "12345678"}, {"e20", "1e20"},
		{"e21", "1e21"}, {"e22", "1e22"}, {"huge", "1.5e300"}, {"max", "1.7976931348623157e308"},
		{"e_minus_4", "0.0001"}, {"e_minus_5", "0.00001"}, {"small", "0.000123"}, {"smaller", "0.0000123"},
		{"denormal", "5e-324"}, {"frac_big", "123456.789"}, {"beyond_2_53", "9007199254740993"},
		{"point_three", "0.30000000000000004"}, {"e100", "1e100"}, {"hundred", "100"}, {"thirds", "33.333333333333336"},
		{"negative_small", "-0.00042"}, {"timestamp", "1700000000"}, {"bytes", "1073741824"}, {"ratio", "0.75"},
		{"exp_form_int", "12e2"}, {"neg_exp", "-1.5e-7"},
	}
	for _, v := range vals {
		add("floats", c(v.name, "{{.x}}|{{print .x}}|{{printf \"%v %g %.2f %e\" .x .x .x .x}}|{{.l}}", `{"x":`+v.json+`,"l":[`+v.json+`]}`))
	}
	add("floats",
		c("printf_d_gotcha", `{{printf "port %d" .port}}`, `{"port":8080}`),
		c("negative_zero_literal", `{{-0.0}} {{printf "%v %.1f %e" -0.0 -0.0 -0.0}} {{-0}}`, ``),
		c("int_vs_float_literal", `{{1.0}} {{1.50}} {{100.0}} {{1e6}} {{1e20}} {{1e21}}`, ``),
	)
}
