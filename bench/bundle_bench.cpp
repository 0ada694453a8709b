// What a page load costs the host: looking up and unpacking each bundle file per request.
#include "host/bundle.h"

#include <benchmark/benchmark.h>

namespace {

void BM_UnpackWholePage(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const kv::BundleEntry& entry : kv::page_bundle()) {
      auto data = kv::bundle_unpack(entry);
      bytes += data ? data->size() : 0;
      benchmark::DoNotOptimize(data);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_UnpackWholePage);

void BM_LookupEntryDocument(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kv::bundle_lookup(kv::page_bundle(), "/"));
}
BENCHMARK(BM_LookupEntryDocument);

void BM_LookupUnknownPath(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kv::bundle_lookup(kv::page_bundle(), "/settings/accounts?x=1"));
}
BENCHMARK(BM_LookupUnknownPath);

}  // namespace
