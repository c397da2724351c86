#pragma once
// CBzip2Chain: a file body held in memory as a chain of concatenated bzip2
// streams, decoded one stream per thread.
//
// The five bytes "BZh91" that begin each stream can also occur by chance
// inside compressed data, so they only nominate places where a stream may
// start. Every nominated place is decoded in parallel; libbz2 says where each
// stream ends and what input it left unused. The chain is then followed from
// the start of the body: each stream's end is where the next one must begin,
// so a chance signature that no stream ends in front of is never used (and
// fails to decode at once in any case). A place the chain reaches that was
// not nominated (a stream of another block size) is decoded there and then.
//
// The chain stops where fewer than 11 bytes remain, or where the bytes that
// follow are no bzip2 stream: what follows is plain data (PlainTail). A
// stream that fails (a CRC that does not match, input that ends early) ends
// the chain with its error code and gives nothing: libbz2 hands out a
// block's bytes before it checks the block's CRC, so none of a failing
// stream's output can be trusted.
//
// Decoding stops at a limit of decoded bytes (all threads together): a
// stream that would give more fails with BZ_OUTBUFF_FULL, so a small
// crafted body cannot fill the memory.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace dlv {

class CBzip2Chain {
public:
    struct Segment {
        const uint8_t* data;
        size_t size;
        uint64_t offset; // of its first byte in the decoded body
    };

    // Decodes the chain that begins at data[start], with up to threads
    // threads (the processor rule's affinity applies to them), giving at most
    // limit bytes.
    void Decode(const uint8_t* data, size_t size, size_t start, int threads, uint64_t limit = UINT64_MAX);

    // 0 when every stream of the chain ended properly, else the bzip2 code of
    // the one that did not (-7: its input ended early, -8: the limit).
    int Result() const { return m_nResult; }
    // Streams in the chain (the failing one included); the decoded bytes are
    // those of the streams before a failing one.
    size_t StreamCount() const { return m_nStreams; }
    // Where the last stream that ended properly ended; the plain tail starts
    // there (it is empty after a failing stream).
    size_t CompressedEnd() const { return m_nEnd; }
    size_t PlainTailSize() const { return m_nResult == 0 ? m_nSize - m_nEnd : 0; }
    const uint8_t* PlainTail() const { return m_pData + m_nEnd; }

    uint64_t DecodedSize() const { return m_nDecoded; }
    const std::vector<Segment>& Segments() const { return m_segments; }
    // Copies decoded bytes from pos; returns how many (fewer at the end).
    // Safe from several threads at once.
    size_t CopyAt(uint64_t pos, void* dst, size_t n) const;

    struct Chunk {
        std::unique_ptr<uint8_t[]> bytes;
        size_t used = 0;
        size_t capacity = 0;
    };
    struct StreamOutput {
        int code = 0;   // 0: ended properly
        size_t end = 0; // offset in data just after the stream's last byte
        std::vector<Chunk> chunks;
    };
    // Decodes the single stream at data[start], taking its output from
    // budget (bytes left to all decoders; null: no limit).
    static StreamOutput DecodeOne(const uint8_t* data, size_t size, size_t start,
                                  std::atomic<int64_t>* budget = nullptr);

private:
    const uint8_t* m_pData = nullptr;
    size_t m_nSize = 0;
    size_t m_nEnd = 0;
    int m_nResult = 0;
    size_t m_nStreams = 0;
    uint64_t m_nDecoded = 0;
    std::vector<StreamOutput> m_outputs; // owners of the segments' bytes
    std::vector<Segment> m_segments;
};

} // namespace dlv
