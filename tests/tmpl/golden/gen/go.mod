module orvane/tmplgolden

go 1.19
