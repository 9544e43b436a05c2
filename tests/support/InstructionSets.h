#pragma once

// Runs tests once per instruction set with the engine's kernels capped at it, so that every set
// the machine has is checked against the plain code; a set that this machine or build lacks is
// skipped with a message saying so.

#include "InstructionSet.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tvrn
{
inline void PrintTo(InstructionSet set, std::ostream* os)
{
    *os << nameOf(set);
}
} // namespace tvrn

namespace testing_support
{

inline constexpr tvrn::InstructionSet everyInstructionSet[] = {
    tvrn::InstructionSet::plain, tvrn::InstructionSet::avx2, tvrn::InstructionSet::avx512};

// Caps the kernels at set for the whole process; false where this machine or build lacks it,
// which leaves the widest it has in force.
inline bool capKernelsAt(tvrn::InstructionSet set)
{
    return tvrn::useInstructionSet(set) == set;
}

inline void uncapKernels()
{
    tvrn::useInstructionSet(tvrn::widestInstructionSet());
}

#define TVRN_SKIP_WITHOUT_KERNELS(set)                                                             \
    if (!testing_support::capKernelsAt(set))                                                       \
    GTEST_SKIP() << "this machine or build runs no " << tvrn::nameOf(set) << " kernels"

// A fixture whose tests run with the kernels capped at its parameter.
class AtInstructionSet : public ::testing::TestWithParam<tvrn::InstructionSet>
{
protected:
    void SetUp() override { TVRN_SKIP_WITHOUT_KERNELS(GetParam()); }
    void TearDown() override { uncapKernels(); }
};

inline std::string nameOfSet(const ::testing::TestParamInfo<tvrn::InstructionSet>& info)
{
    return tvrn::nameOf(info.param);
}

} // namespace testing_support
