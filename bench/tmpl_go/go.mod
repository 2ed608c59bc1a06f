module orvane/tmplbench

go 1.19
