#include "engine/core/ZipPiecedDeflate.h"

#include "engine/core/ZipDeflateSplice.h"
#include "engine/core/ZipRaise.h"
#include "engine/core/ZipWorkerPool.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace ZipEngine {

namespace {

// Batches of this many pieces for each thread, so that the threads seldom
// wait for each other at a batch's end; the memory they hold is a few
// pieces' worth for each thread.
constexpr std::size_t kPiecesPerThread = 4;

// A compressor of libdeflate for one thread.
class PieceCompressor
{
public:
    explicit PieceCompressor(int level) : m_compressor(libdeflate_alloc_compressor(level))
    {
        if (m_compressor == nullptr)
            throw std::bad_alloc();
    }
    ~PieceCompressor() { libdeflate_free_compressor(m_compressor); }
    PieceCompressor(const PieceCompressor&) = delete;
    PieceCompressor& operator=(const PieceCompressor&) = delete;

    // Deflates the piece [begin, end) of `data` by itself into `out` (room
    // for roomFor() the piece) and, unless it is the last, ends it so that
    // the next piece's stream can follow; gives the bytes written.
    std::size_t compress(const unsigned char* data, std::size_t begin, std::size_t end, bool last,
                         std::vector<unsigned char>& out)
    {
        const std::size_t written = libdeflate_deflate_compress(m_compressor, data + begin, end - begin, out.data(),
                                                                out.size() - kStreamContinuationBytes);
        // The room holds the bound, so that libdeflate always fits.
        if (written == 0)
            raise(CZipException::eGeneric, "archive writer: deflating a piece failed");
        return last ? written : continueDeflateStream(out.data(), written);
    }

    std::size_t roomFor(std::size_t pieceBytes) const
    {
        return libdeflate_deflate_compress_bound(m_compressor, pieceBytes) + kStreamContinuationBytes;
    }

private:
    libdeflate_compressor* m_compressor;
};

struct Piece
{
    std::vector<unsigned char> out;
    std::size_t outSize = 0;
    std::uint32_t crc = 0;
};

} // namespace

PiecedDeflateResult deflateInPieces(const unsigned char* data, std::uint64_t size, int level, unsigned threads,
                                    unsigned char* out, const std::function<void(std::uint64_t bytesDone)>& progress)
{
    threads = std::max(1u, threads);
    const std::size_t count = static_cast<std::size_t>((size + kDeflatePieceBytes - 1) / kDeflatePieceBytes);
    const std::size_t batchPieces = kPiecesPerThread * threads;
    // Each batch is exactly batchPieces pieces (the last one fewer), so that
    // piece i always uses buffer i % batchPieces. The buffers and the
    // compressors are made here, on the caller: memory freed in a worker's
    // own allocator arena would stay with that arena.
    const WorkSlicing slicing{~std::uint64_t{0}, batchPieces, 1, 1};
    std::vector<std::unique_ptr<PieceCompressor>> compressors;
    for (unsigned slot = 0; slot < threads; ++slot)
        compressors.push_back(std::make_unique<PieceCompressor>(level));
    std::vector<Piece> pieces(std::min(batchPieces, count));
    const std::size_t room = compressors[0]->roomFor(kDeflatePieceBytes);
    for (Piece& piece : pieces)
        piece.out.resize(room);

    const auto pieceEnd = [&](std::size_t index) {
        return static_cast<std::size_t>(std::min<std::uint64_t>(size, (index + 1) * std::uint64_t{kDeflatePieceBytes}));
    };
    const std::size_t capacity = static_cast<std::size_t>(size - 1);
    PiecedDeflateResult result;
    std::size_t written = 0;
    bool overflowed = false;
    // The input bytes of the pieces done so far, in any order, and whether
    // the caller's progress raised, after which the pieces of the batch
    // not yet started are skipped.
    std::atomic<std::uint64_t> bytesDone{0};
    std::atomic<bool> stopped{false};
    ZipWorkerPool::shared().runSliced(
        threads, count, slicing, [](std::size_t) { return std::uint64_t{kDeflatePieceBytes}; },
        [&](unsigned slot, std::size_t index) {
            if (stopped.load(std::memory_order_relaxed))
                return;
            Piece& piece = pieces[index % batchPieces];
            const std::size_t begin = index * kDeflatePieceBytes;
            const std::size_t end = pieceEnd(index);
            piece.crc = libdeflate_crc32(0, data + begin, end - begin);
            // Read only by the caller between batches: every thread sees
            // the same value during one.
            if (!overflowed)
                piece.outSize = compressors[slot]->compress(data, begin, end, index + 1 == count, piece.out);
            const std::uint64_t done = bytesDone.fetch_add(end - begin) + (end - begin);
            // The caller hears of the work between its own pieces, so that
            // a cancel waits for no more than the pieces under way.
            if (slot == 0 && progress) {
                try {
                    progress(done);
                } catch (...) {
                    stopped.store(true, std::memory_order_relaxed);
                    throw;
                }
            }
        },
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t index = begin; index < end; ++index) {
                const Piece& piece = pieces[index % batchPieces];
                const std::size_t length = pieceEnd(index) - index * kDeflatePieceBytes;
                result.crc = index == 0 ? piece.crc
                                        : static_cast<std::uint32_t>(crc32_combine(result.crc, piece.crc,
                                                                                   static_cast<z_off_t>(length)));
                if (overflowed)
                    continue;
                if (piece.outSize > capacity - written) {
                    overflowed = true;
                    continue;
                }
                std::memcpy(out + written, piece.out.data(), piece.outSize);
                written += piece.outSize;
            }
            if (progress)
                progress(pieceEnd(end - 1));
        });
    result.deflatedSize = overflowed ? 0 : written;
    return result;
}

} // namespace ZipEngine
