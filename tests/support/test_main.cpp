// The test binary's entry. Besides the framework's own flags it answers
// --kestro_list_test_files with a line "FILE<TAB>SUITE<TAB>TEST" for every
// test: the build groups the tests into processes by the file that holds them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

void ListTestFiles()
{
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const ::testing::TestInfo& test = *suite.GetTestInfo(j);
            std::printf("%s\t%s\t%s\n", test.file(), suite.name(), test.name());
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--kestro_list_test_files") == 0) {
        ListTestFiles();
        return 0;
    }
    return RUN_ALL_TESTS();
}
