/*
 * Resets the log's head for a buffer's length, tail length and write count, with both slots and
 * both reciprocals found by one division each and nothing logged.
 */
#include "WriteLog.h"

#include "Remainders.h"

WriteLog::WriteLog(int numChannels)
    : replacedLoop(static_cast<std::size_t>(numChannels),
                   std::vector<float>(static_cast<std::size_t>(historyLength), 0.0f)),
      replacedTail(replacedLoop)
{
}

void WriteLog::rebuild(std::int32_t length, std::int32_t tailLength, std::uint64_t framesWritten)
{
    head.length = length;
    head.tailLength = tailLength;
    head.framesWritten = framesWritten;
    // For example, 10 writes into a loop of length 4 put the next write at slot 2.
    head.writeSlot = static_cast<std::int32_t>(framesWritten % static_cast<std::uint64_t>(length));
    head.tailWriteSlot =
        static_cast<std::int32_t>(framesWritten % static_cast<std::uint64_t>(tailLength));
    head.lengthReciprocal = tvrn::reciprocalOf(static_cast<std::uint32_t>(length));
    head.tailReciprocal = tvrn::reciprocalOf(static_cast<std::uint32_t>(tailLength));
    head.loggedWrites = 0;
}
