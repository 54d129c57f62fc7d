// What every benchmark program shares: a monotonic stopwatch, the process's
// resident memory (current and peak, with the peak reset just before the
// measured work), whole-file reads, a loop for work too short to time once,
// and the one line of JSON through which a
// program reports a run to the driver.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace bench {

class Stopwatch
{
public:
    Stopwatch() : m_start(std::chrono::steady_clock::now()) {}

    double seconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    }

private:
    std::chrono::steady_clock::time_point m_start;
};

// Resident memory from /proc/self/status, in KiB. resetPeak() makes VmHWM
// start again from the current resident size (Linux 4.0 and later), so the
// peak read afterwards belongs to the work done since; where the reset is
// refused the peak is the whole process's high-water mark, as getrusage has it.
class MemoryProbe
{
public:
    static bool resetPeak()
    {
        std::FILE* file = std::fopen("/proc/self/clear_refs", "w");
        if (file == nullptr) {
            return false;
        }
        const bool written = std::fputs("5", file) >= 0;
        return std::fclose(file) == 0 && written;
    }

    static std::uint64_t currentKiB() { return statusField("VmRSS:"); }

    static std::uint64_t peakKiB()
    {
        const std::uint64_t hwm = statusField("VmHWM:");
        if (hwm != 0) {
            return hwm;
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<std::uint64_t>(usage.ru_maxrss);
    }

private:
    static std::uint64_t statusField(const std::string& field)
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.compare(0, field.size(), field) == 0) {
                return std::strtoull(line.c_str() + field.size(), nullptr, 10);
            }
        }
        return 0;
    }
};

// Brackets the measured work: the memory before it, its peak and its time.
class Measurement
{
public:
    Measurement() : m_beforeKiB(MemoryProbe::currentKiB()), m_peakReset(MemoryProbe::resetPeak()) {}

    // Ends the measurement; later calls keep the first result.
    void stop()
    {
        if (m_seconds < 0) {
            m_seconds = m_stopwatch.seconds();
            m_peakKiB = MemoryProbe::peakKiB();
        }
    }

    double seconds() const { return m_seconds; }
    std::uint64_t beforeKiB() const { return m_beforeKiB; }
    std::uint64_t peakKiB() const { return m_peakKiB; }
    bool peakReset() const { return m_peakReset; }

private:
    std::uint64_t m_beforeKiB;
    bool m_peakReset;
    Stopwatch m_stopwatch;
    double m_seconds = -1;
    std::uint64_t m_peakKiB = 0;
};

// One JSON object on one line; values are numbers or plain strings.
class JsonLine
{
public:
    JsonLine& add(const std::string& key, double value)
    {
        std::ostringstream text;
        text.precision(9);
        text << value;
        return addRaw(key, text.str());
    }

    JsonLine& add(const std::string& key, std::uint64_t value) { return addRaw(key, std::to_string(value)); }

    JsonLine& add(const std::string& key, bool value) { return addRaw(key, value ? "true" : "false"); }

    JsonLine& add(const std::string& key, const std::string& value)
    {
        std::string quoted = "\"";
        for (const char c : value) {
            if (c == '"' || c == '\\') {
                quoted += '\\';
            }
            quoted += c;
        }
        return addRaw(key, quoted + "\"");
    }

    // The measurement of `repetitions` runs of the same work: "seconds" is
    // one run's time.
    JsonLine& add(const Measurement& measurement, std::uint64_t repetitions = 1)
    {
        if (repetitions > 1) {
            add("repetitions", repetitions).add("loop_seconds", measurement.seconds());
        }
        return add("seconds", measurement.seconds() / static_cast<double>(repetitions))
            .add("before_kib", measurement.beforeKiB())
            .add("peak_kib", measurement.peakKiB())
            .add("peak_reset", measurement.peakReset());
    }

    void print() const { std::printf("{%s}\n", m_body.c_str()); }

private:
    JsonLine& addRaw(const std::string& key, const std::string& value)
    {
        if (!m_body.empty()) {
            m_body += ", ";
        }
        m_body += "\"" + key + "\": " + value;
        return *this;
    }

    std::string m_body;
};

inline std::vector<unsigned char> readWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Calls step() again and again until it has run at least `minimumSteps`
// times and for at least `minimumSeconds`; gives the number of calls. For
// work too short to time once.
template <typename Step>
std::uint64_t repeatFor(double minimumSeconds, std::uint64_t minimumSteps, Step step)
{
    Stopwatch loop;
    std::uint64_t steps = 0;
    do {
        step();
        ++steps;
    } while (steps < minimumSteps || loop.seconds() < minimumSeconds);
    return steps;
}

// Reports a failed run to the driver and ends the program.
[[noreturn]] inline void fail(const std::string& why)
{
    JsonLine().add("error", why).print();
    std::exit(1);
}

} // namespace bench
