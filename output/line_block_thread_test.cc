/*
 * Gives the work blocks of consecutively numbered lines, so that what it records shows which lines
 * arrived and in what order. The work's lambdas change plain locals from the second thread. The
 * tests read those only after finish() or the destructor has joined it, which orders the reads
 * after the writes.
 */
#include "output/line_block_thread.h"

#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace trelm::output {
namespace {

using payroll::PostedLine;

std::vector<PostedLine> numbered_block(int first, int lines) {
    std::vector<PostedLine> block(static_cast<std::size_t>(lines));
    for (int i = 0; i < lines; ++i) block[static_cast<std::size_t>(i)].line_no = first + i;
    return block;
}

TEST(LineBlockThread, WorksOnEveryLineHandedOverInOrderAndGivesBackTheSlotsOfABlockWorkedOn) {
    std::vector<int> worked;
    LineBlockThread thread([&](std::span<const PostedLine> lines) {
        for (const PostedLine& line : lines) worked.push_back(line.line_no);
    });
    std::vector<PostedLine> block = numbered_block(0, 5);
    thread.hand_over(block, 3); // the first three alone
    EXPECT_TRUE(block.empty()) << "no block was worked on yet";
    block = numbered_block(3, 4);
    thread.hand_over(block, 4);
    block = numbered_block(7, 1);
    // With two blocks in the handoff, a third call gets one already used; the swap returns all 5
    // slots, not just the 3 worked on.
    thread.hand_over(block, 1);
    EXPECT_EQ(block.size(), 5u) << "the slots of the first block come back once it is worked on";
    thread.finish();
    EXPECT_EQ(worked, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(LineBlockThread, WhatTheWorkThrowsComesBackOnTheReadersThreadAndStopsTheWork) {
    int blocks_worked = 0;
    LineBlockThread thread([&](std::span<const PostedLine> lines) {
        ++blocks_worked;
        if (lines.front().line_no == 1) throw std::runtime_error("line 1 cannot be written");
    });
    std::vector<PostedLine> block = numbered_block(1, 2);
    thread.hand_over(block, 2);
    block = numbered_block(3, 2);
    // Either outcome passes, depending on which thread is first; a block taken after the throw is
    // given back unworked.
    try {
        thread.hand_over(block, 2); // refused once the first block has thrown, taken before
    } catch (const std::runtime_error&) {
    }
    try {
        thread.finish();
        ADD_FAILURE() << "finish went through after a block whose work threw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "line 1 cannot be written");
    }
    // finish() keeps the error it rethrows, so a later call throws it again.
    EXPECT_THROW(thread.hand_over(block, 2), std::runtime_error);
    EXPECT_EQ(blocks_worked, 1) << "no block is worked on after the one that threw";
}

TEST(LineBlockThread, EndsWhileABlockIsBeingWorkedOn) {
    // Outlives the inner scope, whose end joins the thread.
    int worked = 0;
    {
        LineBlockThread thread([&](std::span<const PostedLine> lines) { worked += static_cast<int>(lines.size()); });
        std::vector<PostedLine> block = numbered_block(0, 3);
        thread.hand_over(block, 3);
    } // a reader that stops on an error of its own leaves without finish()
    EXPECT_EQ(worked, 3);
}

} // namespace
} // namespace trelm::output
