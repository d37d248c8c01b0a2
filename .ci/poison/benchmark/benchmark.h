// Put first on the include path of the demo's check build in CI (.ci/run): a demo target
// that includes a header of the tests' or benchmarks' libraries fails to build there.
#error "benchmark/benchmark.h is a test-only header: the demo's targets must not need it"
