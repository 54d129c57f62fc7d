// Progress of long work, on standard error: entries and bytes done and the
// rate, redrawn on one line. Shown only when standard error is a terminal,
// not with -q, and only once the work has lasted about a second, so that
// short commands and scripts never see it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace velkarc {

// Clears the progress line, if one is shown, before a message goes to
// standard error; the next update draws it again.
void clearProgressLine();

class Progress
{
public:
    // `entries` and `bytes`: the whole work, as far as it is known.
    Progress(std::uint64_t entries, std::uint64_t bytes);
    // Clears the line, when it was shown.
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void addBytes(std::uint64_t count);
    void entryDone();
    // Takes the counts as a report gives them whole (the library's, of an
    // open or a save).
    void show(std::uint64_t entriesDone, std::uint64_t entries, std::uint64_t bytesDone, std::uint64_t bytes);
    // Clears the line for good, before the command's summary.
    void finish();

private:
    void update();

    using Clock = std::chrono::steady_clock;
    bool m_enabled;
    bool m_finished = false;
    std::uint64_t m_entries;
    std::uint64_t m_bytes;
    std::uint64_t m_entriesDone = 0;
    std::uint64_t m_bytesDone = 0;
    Clock::time_point m_start;
    Clock::time_point m_lastDrawn;
};

} // namespace velkarc
