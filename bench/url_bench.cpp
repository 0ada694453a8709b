// The sign-in receiver parses every request line it gets; keep that cheap.
#include "url/url.h"

#include <benchmark/benchmark.h>

namespace {

void BM_ParseCallbackUrl(benchmark::State& state) {
  const std::string target =
      "http://127.0.0.1/callback/0123456789abcdef0123456789abcdef?code=AbCdEf0123456789_-xyz&state=1";
  for (auto _ : state) benchmark::DoNotOptimize(kv::url::parse(target));
}
BENCHMARK(BM_ParseCallbackUrl);

void BM_FormParse(benchmark::State& state) {
  const std::string query = "code=AbC%21def+ghi&state=xyz&empty=&flag&code=second";
  for (auto _ : state) benchmark::DoNotOptimize(kv::url::form_parse(query));
}
BENCHMARK(BM_FormParse);

}  // namespace
