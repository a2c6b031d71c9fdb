# The trivial setting of the SSID replay benchmark: a handler in core's process number.
help bench Benchmark setting
cmd config bench value <value:int:0..1000000> -> 2 imi_bench_set
