# Commands of the replay benchmark: handlers in core's process number.
help bench Benchmark setting
cmd config bench value <value:int:0..1000000> -> 2 imi_bench_set
cmd radio bench power <value:int:0..1000000> -> 2 imi_bench_set
