#pragma once
// Concatenated bzip2 streams (block size 9, work factor 30) whose blocks are
// compressed on a team of threads and written to the file in order: each
// stream comes out byte for byte as libbz2 writes it in one piece.
//
// libbz2 compresses every block of a stream on its own: a block ends where
// its run-length packed form reaches the block size, and what the block
// holds depends on its own input only. So each block is found by running the
// same packing over the input, compressed as a stream of one block, and its
// bits are joined behind those of the block before, the stream's CRC made of
// the blocks' CRCs as libbz2 makes it.
//
// Memory: one compressor per thread (about 6.5 MB). A compressed block whose
// turn has not come waits in an unlinked temporary file (the system's cache),
// so that its thread goes on; without one it waits inside its compressor.
#include "File.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace dlv {

// The bytes of one stream, read by position.
struct Bzip2Input {
    uint64_t size = 0;
    // Points *data at the bytes from pos (pos < size) and gives how many of
    // them are contiguous there (at least 1). Called from several threads.
    std::function<size_t(uint64_t pos, const uint8_t** data)> at;
};

// libbz2 refused to go on (its result code).
struct CBzip2Error {
    int code;
};

// Writes the streams at the file's position with up to threads threads.
// progress(bytes) is called on the calling thread now and then with the
// input bytes written so far. File errors are thrown as CFileException,
// a compressor that cannot be had as std::bad_alloc, others as CBzip2Error.
void WriteBzip2Streams(CFile& file, const std::vector<Bzip2Input>& streams, int threads,
                       const std::function<void(uint64_t)>& progress = {});

// Where the block that starts at pos of input ends (the next one starts
// there); size at the last block.
uint64_t Bzip2BlockEnd(const Bzip2Input& input, uint64_t pos);

} // namespace dlv
