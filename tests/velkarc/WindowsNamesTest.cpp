// The names that extraction refuses on Windows, checked on every platform.
#include "tools/velkarc/WindowsNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase
{
    const wchar_t* name;
    bool refused;
};

TEST(WindowsNames, RefusesWhatWindowsWouldTakeForSomethingElse)
{
    const NameCase cases[] = {
        {L"C:x", true},           // relative to the current folder of drive C
        {L"C:", true},            // the drive itself
        {L"report.txt:hidden", true}, // an alternate data stream
        {L"name::$DATA", true},
        {L"a\\b", true},          // a separator inside a name
        {L"CON", true},
        {L"con", true},
        {L"Nul.txt", true},       // a device also with an extension
        {L"aux.tar.gz", true},
        {L"PRN ", true},          // trailing space
        {L"COM1", true},
        {L"com9.log", true},
        {L"LPT1", true},
        {L"lpt5.x", true},
        {L"COM\u00B9", true},     // superscript one
        {L"CON .txt", true},      // spaces before the extension
        {L"name.", true},         // trailing dot, dropped by Windows
        {L"name ", true},
        {L"a<b", true},
        {L"a>b", true},
        {L"a\"b", true},
        {L"a|b", true},
        {L"a?b", true},
        {L"a*b", true},
        {L"tab\there", true},
        {L"CONSOLE", false},      // only the exact device names are reserved
        {L"COM0", false},
        {L"COM10", false},
        {L"LPT", false},
        {L"xCON", false},
        {L".hidden", false},
        {L"name.txt", false},
        {L" leading space", false},
        {L"\u00E9t\u00E9", false},
        {L"\U00010400", false},   // Deseret, beyond the BMP
    };
    for (const NameCase& c : cases) {
        const auto problem = velkarc::windowsNameProblem(c.name);
        EXPECT_EQ(problem.has_value(), c.refused) << "name #" << (&c - cases) << (problem ? ": " + *problem : "");
        if (problem) {
            EXPECT_FALSE(problem->empty());
        }
    }
}

} // namespace
