// The strict deflate check that every inflated entry passes at open, beside
// libdeflate's inflate of the same streams: the check's cost as a share of
// the inflate's. The streams are the files under a folder (by default
// /usr/include, the usr-include corpus), each deflated on its own by zlib at
// level 6, as the corpus archive holds them.
//
//   deflate_check_bench [--benchmark_...] [FOLDER]
#include "engine/core/ZipDeflateCheck.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// One file of the corpus as raw deflate. Raw deflate does not record its inflated length, so the
// size is kept beside it for the inflate to size its output with.
struct Stream
{
    std::string deflated;
    std::size_t inflatedSize = 0;
};

std::string deflateRaw(const std::string& data)
{
    z_stream z{};
    // Negative window bits make zlib write raw deflate without its own header and trailer, the
    // form a ZIP entry holds and libdeflate_deflate_decompress reads.
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst case for the settings just made, so it has to follow
    // deflateInit2. With that much room one Z_FINISH call can write the whole stream, and
    // total_out then gives the length to cut to.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string g_folder = "/usr/include";

// Builds the corpus from g_folder on the first call and returns the same vector afterwards, so
// g_folder must have its final value before anything calls this.
const std::vector<Stream>& streams()
{
    static const std::vector<Stream> all = [] {
        std::vector<Stream> result;
        for (const auto& item : std::filesystem::recursive_directory_iterator(
                 g_folder, std::filesystem::directory_options::skip_permission_denied)) {
            // is_regular_file() follows symbolic links, so the second test is what keeps linked
            // files out.
            if (!item.is_regular_file() || item.is_symlink())
                continue;
            std::ifstream in(item.path(), std::ios::binary);
            const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            result.push_back({deflateRaw(data), data.size()});
        }
        return result;
    }();
    return all;
}

// Both benchmarks count inflated bytes, also the check, which produces none, so that their rates
// compare directly. It runs after the timing loop, when iterations() is the number of passes: 10
// passes over 50 MB count as 500 MB.
void setCounters(benchmark::State& state)
{
    std::size_t inflated = 0;
    for (const Stream& stream : streams())
        inflated += stream.inflatedSize;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inflated));
    state.counters["streams"] = static_cast<double>(streams().size());
}

void libdeflateInflate(benchmark::State& state)
{
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    std::vector<unsigned char> out;
    for (auto _ : state) {
        for (const Stream& stream : streams()) {
            // The extra byte keeps the vector non-empty, and so its pointer non-null, for an empty
            // file. Shrinking keeps the capacity, so once the largest stream has been seen no more
            // memory is allocated.
            out.resize(stream.inflatedSize + 1);
            // With a null last argument libdeflate reports success only when the stream gives
            // exactly inflatedSize bytes.
            const auto result = libdeflate_deflate_decompress(decompressor, stream.deflated.data(),
                                                              stream.deflated.size(), out.data(),
                                                              stream.inflatedSize, nullptr);
            benchmark::DoNotOptimize(result);
        }
    }
    libdeflate_free_decompressor(decompressor);
    setCounters(state);
}

void strictCheck(benchmark::State& state)
{
    for (auto _ : state) {
        for (const Stream& stream : streams()) {
            const bool strict = ZipEngine::isStrictDeflateStream(
                reinterpret_cast<const unsigned char*>(stream.deflated.data()), stream.deflated.size());
            // A refusal marks the run as an error, so a check that rejects valid streams is not
            // reported as a timing.
            if (!strict)
                state.SkipWithError("a stream zlib made was refused");
            benchmark::DoNotOptimize(strict);
        }
    }
    setCounters(state);
}

BENCHMARK(libdeflateInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(strictCheck)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Initialize removes the flags it knows from argv, so what is left after the program name can
    // only be the folder.
    benchmark::Initialize(&argc, argv);
    if (argc > 2) {
        std::fprintf(stderr, "usage: deflate_check_bench [--benchmark_...] [FOLDER]\n");
        return 2;
    }
    if (argc == 2)
        g_folder = argv[1];
    streams(); // deflated before any timing starts
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
