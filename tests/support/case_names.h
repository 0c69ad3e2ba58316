// Parameterised tests whose cases are structs with a `name`: each instance is
// called after its case ("Modes/ContentScaling.Maps.../letterbox_centre"),
// and the case prints as its name where a test reports its parameter, not as
// a dump of the struct's bytes. Give each case struct a PrintTo beside it:
//
//   void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }
//   INSTANTIATE_TEST_SUITE_P(Modes, ContentScaling, ::testing::ValuesIn(kScaleCases), KestroTest::CaseName());
//
// (The test framework finds PrintTo only in the case type's own namespace,
// so it cannot be written once here.)
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace KestroTest {

struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return std::string(info.param.name);
    }
};

} // namespace KestroTest
