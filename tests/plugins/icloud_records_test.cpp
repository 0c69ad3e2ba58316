// The query predicates of plugin.iCloud's records: what matches, and
// predicates that are refused with an error rather than evaluated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KestroCloudRecords.h"

namespace {

using Kestro::CloudRecord;
using Kestro::CloudRecordValue;

std::string Repeat(const std::string& text, int count) {
    std::string result;
    for (int i = 0; i < count; ++i) result += text;
    return result;
}

struct PredicateCase {
    std::string predicate;
    bool matches;
    const char* error; // empty: none
};

TEST(CloudPredicateTest, MatchesOrNamesWhatIsWrong) {
    CloudRecord record;
    record.fields["score"].kind = CloudRecordValue::kNumber;
    record.fields["score"].number = 7;
    record.fields["name"].text = "Ada";
    std::vector<CloudRecordValue> arguments(1);
    arguments[0].text = "Ad";
    const PredicateCase cases[] = {
        {"TRUEPREDICATE", true, ""},
        {"score == 7 AND name BEGINSWITH %@", true, ""},
        {"NOT NOT (score > 3 || name = 'Bob')", true, ""},
        {"! score < 7", true, ""},
        {"score == %@ AND name == %@", false, "more %@ than query parameters"},
        {Repeat("(", 33) + "score == 7" + Repeat(")", 33), false, "predicate nested too deeply"},
        // A long run of NOT is as deep as a long run of parentheses: refused,
        // not recursed into until the stack is gone.
        {Repeat("!", 30) + "score == 7", true, ""},
        {Repeat("!", 32) + "score == 7", false, "predicate nested too deeply"},
        {Repeat("!", 1000000) + "score == 7", false, "predicate nested too deeply"},
        {Repeat("NOT ", 200000) + "score == 7", false, "predicate nested too deeply"},
    };
    for (const PredicateCase& c : cases) {
        bool matches = !c.matches;
        std::string error;
        const bool parsed = Kestro::EvaluateCloudPredicate(c.predicate, arguments, record, matches, error);
        const std::string shown = c.predicate.substr(0, 60);
        EXPECT_EQ(c.error, error) << shown;
        EXPECT_EQ(*c.error == '\0', parsed) << shown;
        if (parsed) {
            EXPECT_EQ(c.matches, matches) << shown;
        }
    }
}

} // namespace
