// Table-driven tests: every case carries a `name`, which becomes both the
// test's suffix and what GoogleTest prints for the parameter, so that test
// names stay short and stable.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace enginewrite {

template <typename Case>
concept NamedCase = requires(const Case& c) { std::string(c.name); };

struct CaseName
{
    template <NamedCase Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};

} // namespace enginewrite

// Found by argument-dependent lookup for case types declared in a test
// file's anonymous namespace, which is this one.
namespace {

template <enginewrite::NamedCase Case>
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

} // namespace
