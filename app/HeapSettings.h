// How the C library's allocator hands memory back: set once, at the start of the process.
#pragma once

// Blocks of 64 KB or more get pages of their own, which go back to the system when the block is
// freed, on every thread. Smaller than the 1 MB this was before: mpv's decoders and demuxers free
// blocks of tens to hundreds of KB (frames, packets) at every clip's end, and those left holes in
// the heaps that stayed resident through the show (about 2 MB of its peak on the looping list).
//
// Left to itself, the allocator raises its limit for that to the size of the largest block
// freed so far (up to 32 MB), and lets a heap keep up to twice that unused before it gives any
// back. libmpv allocates a 10 MB probe buffer, zeroed, at every file it opens, on one of its
// threads, and frees it a moment later: after the first, each one was taken from a thread's
// heap and stayed there, touched, so a looping show held 10 to 40 MB more at one time than at
// another, as the buffer landed in one heap or another, and none of it was in use.
//
// All threads share one heap. Left to itself, the allocator gives threads that meet at its lock
// heaps of their own (up to eight per processor), and what one heap has free another cannot use:
// mpv's threads, two cores' worth, held six of them, each with holes of its own.
void ReturnLargeBlocksAtOnce();
