package main

func init() {
	c := func(n, t, d string) Case { return Case{n, t, d} }
	texts := []struct{ name, s string }{
		{"cyrillic", "Привет"}, {"greek", "Ωμέγα"}, {"cjk", "日本語の文字"}, {"emoji", "🙂🚀✓"},
		{"arabic", "مرحبا"}, {"hebrew", "שלום"}, {"combining", "e\u0301"}, {"nbsp", "a\u00a0b"},
		{"zwj", "👩\u200d💻"}, {"soft_hyphen", "a\u00adb"}, {"bom", "\ufeffx"}, {"replacement", "\ufffd"},
		{"private_use", "\ue000"}, {"line_separator", "a\u2028b"}, {"latin1_symbols", "©®°±µ¶·×÷"},
		{"math", "∑∞≠≤→"}, {"c1_control", "a\u0085b"}, {"fullwidth", "ＡＢ！"}, {"devanagari", "नमस्ते"},
		{"thai", "สวัสดี"}, {"ideographic_space", "a\u3000b"}, {"rtl_mark", "a\u200fb"},
	}
	for _, t := range texts {
		data := `{"s":"` + t.s + `"}`
		add("unicode", c(t.name, `{{.s}}|{{printf "%q %+q %x %5.2s|%-6s|%U" .s .s .s .s .s (index .s 0)}}|{{js .s}}|{{html .s}}|{{urlquery .s}}|{{len .s}}|{{splitCount .s}}`, data))
	}
	add("unicode",
		c("runes_q", `{{printf "%q %q %q %q %q %q" 'é' '日' '🙂' 0x200d 0xa0 0x85}}`, ``),
		c("runes_c", `{{printf "%c%c%c" 'é' '日' '🙂'}}`, ``),
		c("sharp_U", `{{printf "%#U %#U %#U" 'é' 0x200d '🙂'}}`, ``),
		c("identifier_letters", `{{$größe := 1}}{{$größe}}`, ``),
		c("identifier_cjk", `{{$名前 := "n"}}{{$名前}}`, ``),
		c("field_greek", `{{.Ωμέγα}}`, `{"Ωμέγα":"w"}`),
		c("identifier_combining", "{{$e\u0301 := 1}}", ``),
	)
}
