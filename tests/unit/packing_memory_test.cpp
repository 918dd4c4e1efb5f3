// A compressor that finds no memory while it packs leaves the file out of
// memory, for the work to fall back and try again, never a failure of the
// compressor: that would end an update that one thread could finish.

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform_scratch_directory.h"
#include "update/packing_ahead.h"

namespace {

// libdeflate's allocations fail from the `granted`th on.
std::atomic<int> allocations{0};
int granted = 0;

void* rationed(std::size_t bytes) { return allocations++ < granted ? std::malloc(bytes) : nullptr; }

class PackingMemory : public ScratchDirectory {};

TEST_F(PackingMemory, ACompressorWithoutMemoryLeavesTheFileOutOfMemory) {
    std::string text;
    for (int line = 0; text.size() < 200 * 1024; ++line)
        text += "line " + std::to_string(line * 7919 % 1000) + " of it\n";
    make_file("text.txt", text);
    const std::string path = internal("text.txt");
    const char* paths[] = {path.c_str()};
    const std::uint32_t sizes[] = {static_cast<std::uint32_t>(text.size())};
    // Making the packer takes libdeflate's compressor of the level; weighing
    // the text asks for another, which finds no memory.
    for (const int given : {0, 1}) {
        SCOPED_TRACE(testing::Message() << given << " allocations granted");
        allocations = 0;
        granted = given;
        libdeflate_set_memory_allocator(rationed, std::free);
        PackingAhead packing(paths, sizes, 1, 6, 1);
        ASSERT_TRUE(packing.planned());
        const PackedFile::Outcome outcome = packing.wait_for(0).outcome;
        packing.release(0);
        libdeflate_set_memory_allocator(std::malloc, std::free);
        EXPECT_EQ(outcome, PackedFile::Outcome::OutOfMemory);
    }
}

}  // namespace
