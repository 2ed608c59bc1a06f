package main

func init() {
	c := func(n, t, d string) Case { return Case{n, t, d} }
	d := `{"GOOS":"linux","args":"--a  --b\t--c","e":"","blank":"   ","n":3,"z":null,"m":{"x":1},"l":[1]}`
	add("manifest_funcs",
		c("hasField_data", `{{hasField . "GOOS"}}`, d),
		c("hasField_map", `{{hasField .m "x"}}`, d),
		c("hasField_list", `{{hasField .l "x"}}`, d),
		c("hasField_string", `{{hasField .GOOS "x"}}`, d),
		c("hasField_null", `{{hasField .z "x"}}`, d),
		c("hasField_missing", `{{hasField .missing "x"}}`, d),
		c("hasField_nil", `{{hasField nil "x"}}`, d),
		c("hasField_name_not_string", `{{hasField . 1}}`, d),
		c("hasField_name_from_data", `{{hasField . .GOOS}}`, d),
		c("hasField_name_number_data", `{{hasField . .n}}`, d),
		c("hasField_one_arg", `{{hasField .}}`, d),
		c("hasField_in_if", `{{if hasField . "Services"}}struct{{else}}map{{end}}`, d),
		c("hasField_pipeline", `{{"GOOS" | hasField .}}`, d),
		c("splitCount_args", `{{splitCount .args}}`, d),
		c("splitCount_empty", `{{splitCount .e}}`, d),
		c("splitCount_blank", `{{splitCount .blank}}`, d),
		c("splitCount_literal", `{{splitCount "  one two   three  "}}`, d),
		c("splitCount_newlines", `{{splitCount "a\nb\r\nc\vd\fe"}}`, d),
		c("splitCount_unicode_space", `{{splitCount "a\u00a0b\u2003c\u3000d"}}`, d),
		c("splitCount_zero_width", `{{splitCount "a\u200bb"}}`, d),
		c("splitCount_missing", `{{splitCount .missing}}`, d),
		c("splitCount_null", `{{splitCount .z}}`, d),
		c("splitCount_number", `{{splitCount .n}}`, d),
		c("splitCount_number_literal", `{{splitCount 3}}`, d),
		c("splitCount_two_args", `{{splitCount "a" "b"}}`, d),
		c("splitCount_type", `{{printf "%T" (splitCount "a")}}`, d),
		c("splitCount_compare_int", `{{if gt (splitCount .args) 2}}many{{end}}`, d),
		c("splitCount_compare_float", `{{if gt (splitCount .args) 2.0}}many{{end}}`, d),
		c("splitCount_pipeline", `{{.args | splitCount}}`, d),
		c("splitCount_eq", `{{eq (splitCount "a b") 2}}`, d),
	)
}
