/*
 * Matches the update-mode entry against the byte sequence AccessCodeSequence gives for the access
 * code, keeping between calls only how many bytes have matched. Each Take either moves that count
 * on, or ends the entry as complete, refused at its first wrong byte, or given up because a new
 * write did not continue it. Every ending sets the count back to zero, so the next byte is judged
 * as the start of a new entry.
 */
#include "sim/server/UsbEntryStream.h"

#include <algorithm>

#include "sim/server/EntryChecks.h"

namespace sim::server {

UsbEntryStream::UsbEntryStream(AccessCode code) : m_code(code), m_expected(AccessCodeSequence(code)) {}

UsbEntryStream::Step UsbEntryStream::Take(std::span<const std::uint8_t> bytes, bool startsWrite)
{
    Step step;
    if (bytes.empty())
        return step;
    // m_matched is always below the entry's length here, since reaching that length resets it to
    // zero, so the index is in range.
    if (startsWrite && m_matched > 0 && bytes.front() != m_expected[m_matched]) {
        step.verdict = Step::Verdict::GivenUp;
        step.entryBytes = m_matched;
        step.reason = "the entry stopped after " + std::to_string(m_matched) + " of " +
                      std::to_string(m_expected.size()) + " bytes; the next write starts anew";
        m_matched = 0;
        return step;
    }
    const std::size_t room = m_expected.size() - m_matched;
    const auto expected = std::span(m_expected).subspan(m_matched, std::min(room, bytes.size()));
    const auto [wrong, unused] = std::ranges::mismatch(bytes.first(expected.size()), expected);
    const auto right = static_cast<std::size_t>(wrong - bytes.begin());
    if (right == expected.size()) {
        m_matched += right;
        step.consumed = right;
        if (m_matched == m_expected.size()) {
            step.verdict = Step::Verdict::Complete;
            step.entryBytes = m_matched;
            m_matched = 0;
        }
        return step;
    }
    // The reason is told from the entry so far and what this write brings,
    // as much of it as an entry holds: enough to tell access code B from a
    // damaged code A.
    std::vector<std::uint8_t> candidate(m_expected.begin(), m_expected.begin() + static_cast<std::ptrdiff_t>(m_matched));
    const auto brought = bytes.first(std::min(bytes.size(), room));
    candidate.insert(candidate.end(), brought.begin(), brought.end());
    step.verdict = Step::Verdict::Refused;
    // The wrong byte is consumed too: with 3 matched and a write whose second byte is wrong, right
    // is 1, consumed 2 and entryBytes 5.
    step.consumed = right + 1;
    step.entryBytes = m_matched + right + 1;
    step.reason = CheckAccessCodeStream(candidate, m_code).Error();
    m_matched = 0;
    return step;
}

} // namespace sim::server
