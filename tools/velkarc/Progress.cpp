#include "tools/velkarc/Progress.h"

#include "tools/velkarc/Output.h"
#include "tools/velkarc/ProcessStart.h"

#include <cinttypes>
#include <cstdio>

namespace velkarc {

namespace {

constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);

bool g_lineShown = false;

// "1.5 GiB", "340.2 MiB", "12 bytes".
std::string amountText(std::uint64_t bytes)
{
    const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024)
        return countOf(bytes, "byte", "bytes");
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

} // namespace

Progress::Progress(std::uint64_t entries, std::uint64_t bytes)
    : m_enabled(verbosity() != Verbosity::eQuiet && standardErrorIsTerminal())
    , m_entries(entries)
    , m_bytes(bytes)
    , m_start(Clock::now())
    , m_lastDrawn(m_start)
{
}

void clearProgressLine()
{
    if (!g_lineShown)
        return;
    std::fprintf(stderr, "\r\033[K");
    g_lineShown = false;
}

Progress::~Progress()
{
    finish();
}

void Progress::show(std::uint64_t entriesDone, std::uint64_t entries, std::uint64_t bytesDone, std::uint64_t bytes)
{
    m_entriesDone = entriesDone;
    m_entries = entries;
    m_bytesDone = bytesDone;
    m_bytes = bytes;
    update();
}

void Progress::finish()
{
    m_finished = true;
    clearProgressLine();
}

void Progress::addBytes(std::uint64_t count)
{
    m_bytesDone += count;
    update();
}

void Progress::entryDone()
{
    ++m_entriesDone;
    update();
}

void Progress::update()
{
    if (!m_enabled || m_finished)
        return;
    const Clock::time_point now = Clock::now();
    if (now - m_start < kQuietStart || now - m_lastDrawn < kRedrawEvery)
        return;
    g_lineShown = true;
    m_lastDrawn = now;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    const auto rate = static_cast<std::uint64_t>(static_cast<double>(m_bytesDone) / seconds);
    std::fprintf(stderr, "\r\033[K%" PRIu64 " of %s, %s of %s, %s/s", m_entriesDone,
                 countOf(m_entries, "entry", "entries").c_str(), amountText(m_bytesDone).c_str(),
                 amountText(m_bytes).c_str(), amountText(rate).c_str());
    std::fflush(stderr);
}

} // namespace velkarc
